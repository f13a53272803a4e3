#include "scratch.h"

#include <memory>
#include <vector>

#include "platform/ascii.h"

namespace morv::testing {
namespace {

std::string Slash(std::string p) {
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

void Walk(platform::Env& env, const std::string& dir, const std::string& rel, Snapshot* out) {
  std::vector<platform::DirEntry> entries;
  if (!env.ListDirectory(dir, &entries).ok()) return;
  for (const auto& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    const std::string p = Slash(dir) + e.name;
    if (e.is_directory()) {
      Walk(env, p, rel + platform::AsciiLowercase(e.name) + "\\", out);
      continue;
    }
    std::unique_ptr<platform::File> f;
    std::string bytes;
    if (env.OpenFile(p, platform::OpenMode::kRead, platform::Share::kAll, &f).ok()) {
      uint64_t size = 0;
      (void)f->Size(&size);
      bytes.resize(static_cast<size_t>(size));
      size_t got = 0;
      (void)f->Read(0, bytes.data(), bytes.size(), &got);
      bytes.resize(got);
      (void)f->Close();
    } else {
      bytes = "<unreadable>";
    }
    (*out)[rel + platform::AsciiLowercase(e.name)] = bytes;
  }
}

}  // namespace

std::string ScratchDirectory(platform::Env& env, const std::string& name) {
  return ScratchFolder(env, "restructure", name);
}

Snapshot TakeSnapshot(platform::Env& env, const std::string& directory) {
  Snapshot s;
  Walk(env, directory, "", &s);
  return s;
}

void WriteSnapshot(platform::Env& env, const std::string& directory, const Snapshot& snapshot) {
  for (const auto& [rel, bytes] : snapshot) {
    const std::string path = Slash(directory) + rel;
    (void)MakeFolders(env, path.substr(0, path.find_last_of('\\')));
    std::unique_ptr<platform::File> f;
    if (!env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f).ok()) continue;
    (void)f->Write(0, bytes.data(), bytes.size());
    (void)f->Close();
  }
}

}  // namespace morv::testing
