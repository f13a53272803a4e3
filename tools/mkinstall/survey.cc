#include "survey.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/directories.h"
#include "engine/engine.h"
#include "engine/handles.h"
#include "platform/ascii.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::mkinstall {
namespace {

bool EndsWithDbf(const std::string& name) {
  return name.size() > 4 && platform::AsciiLowercase(name.substr(name.size() - 4)) == ".dbf";
}

std::vector<std::string> SortedNames(std::vector<platform::DirEntry> entries, bool directories) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory() == directories) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  return s;
}

}  // namespace

Status ListInstallationTables(platform::Env& env, const std::string& data_directory,
                              std::vector<TableRef>* tables) {
  tables->clear();
  const std::string data = AppendTrailingBackslash(data_directory);
  auto add_folder = [&](const std::string& entry) -> Status {
    std::vector<platform::DirEntry> list;
    MORV_RETURN_IF_ERROR(env.ListDirectory(data + entry, &list));
    for (const auto& name : SortedNames(list, false)) {
      if (EndsWithDbf(name))
        tables->push_back({entry, platform::AsciiLowercase(name.substr(0, name.size() - 4))});
    }
    return Status::OK();
  };
  MORV_RETURN_IF_ERROR(add_folder(""));
  for (const char* archive : {"archub92", "arch1500"}) {
    if (!env.DirectoryExists(data + archive)) continue;
    std::vector<platform::DirEntry> list;
    MORV_RETURN_IF_ERROR(env.ListDirectory(data + archive, &list));
    for (const auto& name : SortedNames(list, true)) {
      MORV_RETURN_IF_ERROR(add_folder(std::string(archive) + "\\" + name + "\\"));
    }
  }
  return Status::OK();
}

Status ReadTableInfo(platform::Env& env, const std::string& directory, const std::string& table,
                     TableInfo* info) {
  *info = TableInfo();
  const std::string base = AppendTrailingBackslash(directory) + table;
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(env, base + ".dbf", options, &t));
  for (const auto& f : t->schema().fields) {
    info->fields.push_back({f.name, f.letter(), f.length, f.decimals});
  }
  info->records = static_cast<long>(t->record_count());
  Status s = t->ForEachRecord([&](const xbase::RecordView& r) {
    if (!r.deleted()) ++info->live;
    return Status::OK();
  });
  info->has_memo_file = env.FileExists(base + ".dbt");
  if (s.ok() && env.FileExists(base + ".mdx")) {
    std::unique_ptr<xbase::mdx::MdxFile> mdx;
    s = xbase::mdx::MdxFile::Open(env, base + ".mdx", t->schema(), false, &mdx);
    if (s.ok()) {
      for (int i = 0; i < mdx->tag_count(); ++i) info->tags.push_back(mdx->tag(i).name());
      s = mdx->Check(*t, &info->index_problems);
      Status c = mdx->Close();
      if (s.ok()) s = c;
    } else {
      info->index_problems.push_back(s.ToString());
      s = Status::OK();
    }
  }
  Status c = t->Close();
  return s.ok() ? c : s;
}

Status ForEachLiveRecord(
    platform::Env& env, const std::string& directory, const std::string& table,
    const std::function<void(const std::map<std::string, std::string>&)>& visit) {
  using namespace engine;
  EngineContext context(env, TableAccess::kShared);
  const std::string path = AppendTrailingBackslash(directory) + table + ".dbf";
  OpenTable t(context.get());
  MORV_RETURN_IF_ERROR(t.Open(path));
  DATA4* d = t.data();
  std::map<std::string, std::string> values;
  int rc = d4top(d);
  while (rc == r4success) {
    if (!d4deleted(d)) {
      values.clear();
      for (int j = 1; j <= d4numFields(d); ++j) {
        FIELD4* f = d4fieldJ(d, j);
        const xbase::FieldType type = xbase::FieldTypeOf(f4type(f));
        std::string v;
        if (type == xbase::FieldType::kMemo) {
          v.assign(f4memoStr(f), f4memoLen(f));
        } else if (xbase::IsNumberType(type)) {
          std::string raw = TrimRight(f4str(f));
          while (!raw.empty() && raw.front() == ' ') raw.erase(0, 1);
          if (!raw.empty()) {
            char b[64];
            std::snprintf(b, sizeof b, "%.6f", std::strtod(raw.c_str(), nullptr));
            v = b;
          }
        } else {
          v = TrimRight(f4str(f));
        }
        values[f4name(f)] = v;
      }
      visit(values);
    }
    rc = d4skip(d, 1);
  }
  if (rc != r4eof) return t.Error("record walk ended with " + std::to_string(rc));
  return t.Close();
}

Status StampFile(platform::Env& env, const std::string& path, FileStamp* stamp) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  uint64_t h = 1469598103934665603ull;
  std::vector<char> buf(1 << 16);
  uint64_t offset = 0;
  Status s;
  for (;;) {
    size_t got = 0;
    s = f->Read(offset, buf.data(), buf.size(), &got);
    if (!s.ok() || got == 0) break;
    for (size_t i = 0; i < got; ++i)
      h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    offset += got;
  }
  Status c = f->Close();
  MORV_RETURN_IF_ERROR(s);
  MORV_RETURN_IF_ERROR(c);
  stamp->size = offset;
  stamp->hash = h;
  return Status::OK();
}

namespace {

Status StampFolder(platform::Env& env, const std::string& root, const std::string& rel,
                   TreeStamp* stamp) {
  std::vector<platform::DirEntry> list;
  MORV_RETURN_IF_ERROR(env.ListDirectory(root + rel, &list));
  for (const auto& e : list) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      (*stamp)[rel + e.name + "\\"] = FileStamp();
      MORV_RETURN_IF_ERROR(StampFolder(env, root, rel + e.name + "\\", stamp));
      continue;
    }
    FileStamp st;
    MORV_RETURN_IF_ERROR(StampFile(env, root + rel + e.name, &st));
    (*stamp)[rel + e.name] = st;
  }
  return Status::OK();
}

}  // namespace

Status StampTree(platform::Env& env, const std::string& root, TreeStamp* stamp) {
  stamp->clear();
  return StampFolder(env, AppendTrailingBackslash(root), "", stamp);
}

std::vector<std::string> TreeDifferences(const TreeStamp& a, const TreeStamp& b) {
  std::vector<std::string> out;
  for (const auto& [path, st] : a) {
    auto it = b.find(path);
    if (it == b.end() || !(it->second == st)) out.push_back(path);
  }
  for (const auto& [path, st] : b) {
    if (a.count(path) == 0) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Status CopyTree(platform::Env& env, const std::string& from, const std::string& to) {
  const std::string src = AppendTrailingBackslash(from), dst = AppendTrailingBackslash(to);
  MORV_RETURN_IF_ERROR(ForceDirectoryPath(env, dst));
  std::vector<platform::DirEntry> list;
  MORV_RETURN_IF_ERROR(env.ListDirectory(src, &list));
  for (const auto& e : list) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      MORV_RETURN_IF_ERROR(CopyTree(env, src + e.name, dst + e.name));
    } else {
      MORV_RETURN_IF_ERROR(env.CopyFileOver(src + e.name, dst + e.name));
    }
  }
  return Status::OK();
}

Status RemoveTree(platform::Env& env, const std::string& root) {
  const std::string dir = AppendTrailingBackslash(root);
  if (!env.DirectoryExists(dir)) return Status::OK();
  std::vector<platform::DirEntry> list;
  MORV_RETURN_IF_ERROR(env.ListDirectory(dir, &list));
  for (const auto& e : list) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory()) {
      MORV_RETURN_IF_ERROR(RemoveTree(env, dir + e.name));
    } else {
      MORV_RETURN_IF_ERROR(env.RemoveFile(dir + e.name));
    }
  }
  return env.RemoveEmptyDirectory(dir);
}

}  // namespace morv::mkinstall
