// PowerCutModel (see power_cut.h): nodes for every file and folder a run
// touched, each with what would survive of it, and the plan that puts the
// survivors on the file system.
#include "platform/power_cut.h"

#include <memory>
#include <utility>

#include "platform/ascii.h"

namespace morv::platform {
namespace {

constexpr const char* kPlanHeader = "morv power cut 1\n";

std::string Trimmed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

std::string Child(const std::string& dir_path, const std::string& name) {
  return Trimmed(dir_path) + "\\" + name;
}

Status ReadWhole(Env& env, const std::string& path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, OpenMode::kRead, Share::kAll, &f));
  uint64_t size = 0;
  Status s = f->Size(&size);
  if (s.ok()) {
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    s = f->Read(0, bytes->data(), bytes->size(), &got);
    bytes->resize(got);
  }
  Status c = f->Close();
  return s.ok() ? c : s;
}

Status RemoveTree(Env& env, const std::string& path) {
  if (!env.DirectoryExists(path)) {
    Status s = env.RemoveFile(path);
    if (s.code() == Status::Code::kAccessDenied) {
      (void)env.SetAttributes(path, kAttrNormal);
      s = env.RemoveFile(path);
    }
    return s.IsNotFound() ? Status::OK() : s;
  }
  std::vector<DirEntry> entries;
  MORV_RETURN_IF_ERROR(env.ListDirectory(path, &entries));
  for (const DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    MORV_RETURN_IF_ERROR(RemoveTree(env, Child(path, e.name)));
  }
  return env.RemoveEmptyDirectory(path);
}

Status WriteWhole(Env& env, const std::string& path, const std::string& bytes) {
  if (env.DirectoryExists(path)) MORV_RETURN_IF_ERROR(RemoveTree(env, path));
  std::unique_ptr<File> f;
  Status s = env.OpenFile(path, OpenMode::kCreate, Share::kAll, &f);
  if (s.code() == Status::Code::kAccessDenied) {
    (void)env.SetAttributes(path, kAttrNormal);
    s = env.OpenFile(path, OpenMode::kCreate, Share::kAll, &f);
  }
  MORV_RETURN_IF_ERROR(s);
  s = f->Write(0, bytes.data(), bytes.size());
  Status c = f->Close();
  return s.ok() ? c : s;
}

}  // namespace

std::string PowerCutModel::Key(const std::string& path) {
  std::string k = Trimmed(path);
  std::string out;
  out.reserve(k.size());
  for (char c : k) {
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(AsciiUpper(c));
  }
  return out;
}

std::string PowerCutModel::ParentKey(const std::string& key) {
  const size_t cut = key.find_last_of('\\');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

int PowerCutModel::NewNode(bool dir) {
  nodes_.push_back(Node());
  nodes_.back().dir = dir;
  return static_cast<int>(nodes_.size() - 1);
}

int PowerCutModel::NodeAt(const std::string& key, const std::string& path) {
  auto it = live_.find(key);
  if (it != live_.end()) return it->second;
  const int id = NewNode(target_.DirectoryExists(path));
  live_[key] = id;
  path_of_[key] = Trimmed(path);
  return id;
}

void PowerCutModel::SnapshotData(const std::string& path) {
  const std::string key = Key(path);
  if (!Tracked(key) && !target_.FileExists(path)) return;
  Node& n = nodes_[NodeAt(key, path)];
  if (n.dir || n.data_dirty) return;
  if (!ReadWhole(target_, path, &n.durable).ok()) n.durable.clear();
  n.data_dirty = true;
}

void PowerCutModel::SnapshotEntries(const std::string& dir_path) {
  if (mode_ != PowerCut::kFilesAndFolders) return;
  const std::string key = Key(dir_path);
  if (!Tracked(key) && !target_.DirectoryExists(dir_path)) return;
  const int id = NodeAt(key, dir_path);
  if (!nodes_[id].dir || nodes_[id].entries_dirty) return;
  std::vector<DirEntry> listed;
  if (!target_.ListDirectory(dir_path, &listed).ok()) return;
  std::map<std::string, Entry> entries;
  for (const DirEntry& e : listed) {
    if (e.name == "." || e.name == "..") continue;
    const std::string child = Child(path_of_[key], e.name);
    entries[Key(e.name)] = Entry{e.name, NodeAt(Key(child), child)};
  }
  nodes_[id].entries = std::move(entries);
  nodes_[id].entries_dirty = true;
}

void PowerCutModel::Durable(const std::string& dir_key) {
  auto it = live_.find(dir_key);
  if (it == live_.end() || !nodes_[it->second].dir) return;
  nodes_[it->second].entries_dirty = false;
  nodes_[it->second].entries.clear();
}

bool PowerCutModel::HasTrackedBelow(const std::string& key) const {
  auto it = live_.lower_bound(key + "\\");
  return it != live_.end() && it->first.compare(0, key.size() + 1, key + "\\") == 0;
}

void PowerCutModel::BeforeCreate(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  if (Tracked(Key(path)) || target_.FileExists(path))
    SnapshotData(path);
  else
    SnapshotEntries(ParentKey(Trimmed(path)));
}

void PowerCutModel::AfterCreate(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string key = Key(path);
  if (Tracked(key)) return;
  const int id = NewNode(false);
  nodes_[id].data_dirty = true;  // never flushed: empty
  live_[key] = id;
  path_of_[key] = Trimmed(path);
}

void PowerCutModel::BeforeWrite(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  SnapshotData(path);
}

void PowerCutModel::BeforeRemove(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  if (mode_ != PowerCut::kFilesAndFolders) return;
  SnapshotEntries(ParentKey(Trimmed(path)));
  const std::string key = Key(path);
  if (!Tracked(key)) return;
  if (nodes_[live_[key]].dir)
    SnapshotEntries(path);
  else
    SnapshotData(path);
}

void PowerCutModel::AfterRemove(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string key = Key(path);
  live_.erase(key);
  path_of_.erase(key);
}

void PowerCutModel::BeforeMakeDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  SnapshotEntries(ParentKey(Trimmed(path)));
}

void PowerCutModel::AfterMakeDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string key = Key(path);
  const int id = NewNode(true);
  // Nothing in it has been made durable yet.
  nodes_[id].entries_dirty = mode_ == PowerCut::kFilesAndFolders;
  live_[key] = id;
  path_of_[key] = Trimmed(path);
}

void PowerCutModel::BeforeRename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  SnapshotEntries(ParentKey(Trimmed(from)));
  SnapshotEntries(ParentKey(Trimmed(to)));
  if (target_.FileExists(from) || target_.DirectoryExists(from)) (void)NodeAt(Key(from), from);
}

void PowerCutModel::AfterRename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string fk = Key(from), tk = Key(to);
  if (fk == tk) return;
  std::vector<std::pair<std::string, int>> moved;
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->first == fk || it->first.compare(0, fk.size() + 1, fk + "\\") == 0) {
      moved.emplace_back(tk + it->first.substr(fk.size()), it->second);
      path_of_.erase(it->first);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  const std::string tp = Trimmed(to);
  for (const auto& [key, id] : moved) {
    live_[key] = id;
    path_of_[key] = tp + key.substr(tk.size());
  }
}

void PowerCutModel::AfterReplace(const std::string& from, const std::string& to) {
  AfterRename(from, to);
  std::lock_guard<std::mutex> g(mu_);
  Durable(ParentKey(Key(to)));
}

void PowerCutModel::AfterSyncFile(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string key = Key(path);
  auto it = live_.find(key);
  if (it != live_.end() && !nodes_[it->second].dir) {
    nodes_[it->second].data_dirty = false;
    nodes_[it->second].durable.clear();
  }
  Durable(ParentKey(key));
}

void PowerCutModel::AfterSyncDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  Durable(Key(path));
}

Status PowerCutModel::Content(int node, std::string* bytes) {
  if (nodes_[node].data_dirty) {
    *bytes = nodes_[node].durable;
    return Status::OK();
  }
  for (const auto& [key, id] : live_)
    if (id == node) return ReadWhole(target_, path_of_[key], bytes);
  bytes->clear();
  return Status::OK();
}

// The actions that make the folder at `path` hold what survives of folder
// node `dir`: remove what its last flush did not hold, then every entry.
Status PowerCutModel::Plan(int dir, const std::string& path, std::vector<Action>* actions) {
  const std::string key = Key(path);
  const bool live_here = Tracked(key) && live_[key] == dir;
  std::map<std::string, Entry> entries;
  std::vector<DirEntry> listed;
  if (live_here) {
    Status s = target_.ListDirectory(path, &listed);
    if (!s.ok() && !s.IsNotFound()) return s;
  }
  if (nodes_[dir].entries_dirty) {
    entries = nodes_[dir].entries;
    for (const DirEntry& e : listed)
      if (e.name != "." && e.name != ".." && entries.count(Key(e.name)) == 0)
        actions->push_back({Action::kRemove, Child(path, e.name), -1});
  } else {
    // Its live entries are durable; only the ones the run touched matter.
    for (const DirEntry& e : listed) {
      if (e.name == "." || e.name == "..") continue;
      const std::string ck = Key(Child(path, e.name));
      if (Tracked(ck)) entries[Key(e.name)] = Entry{e.name, live_[ck]};
    }
  }
  for (const auto& [k, entry] : entries) {
    const std::string cp = Child(path, entry.name);
    const std::string ck = Key(cp);
    const Node& c = nodes_[entry.node];
    const bool match = live_here && Tracked(ck) && live_[ck] == entry.node;
    if (!c.dir) {
      if (!match || c.data_dirty) actions->push_back({Action::kWrite, cp, entry.node});
      continue;
    }
    if (match && !c.entries_dirty && !HasTrackedBelow(ck)) continue;
    if (!match) {
      actions->push_back({Action::kRemove, cp, -1});
      actions->push_back({Action::kMakeDir, cp, -1});
    }
    MORV_RETURN_IF_ERROR(Plan(entry.node, cp, actions));
  }
  return Status::OK();
}

Status PowerCutModel::Save(const std::string& plan) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<Action> actions;
  for (const auto& [key, id] : live_) {
    const std::string parent = ParentKey(key);
    if (mode_ == PowerCut::kFilesAndFolders && Tracked(parent)) continue;
    const Node& n = nodes_[id];
    if (!n.dir) {
      if (n.data_dirty) actions.push_back({Action::kWrite, path_of_[key], id});
    } else if (mode_ == PowerCut::kFilesAndFolders) {
      MORV_RETURN_IF_ERROR(Plan(id, path_of_[key], &actions));
    }
  }
  std::string out = kPlanHeader;
  for (const Action& a : actions) {
    switch (a.kind) {
      case Action::kRemove:
        out += "remove\t" + a.path + "\n";
        break;
      case Action::kMakeDir:
        out += "mkdir\t" + a.path + "\n";
        break;
      case Action::kWrite: {
        std::string bytes;
        MORV_RETURN_IF_ERROR(Content(a.node, &bytes));
        out += "write\t" + a.path + "\t" + std::to_string(bytes.size()) + "\n" + bytes + "\n";
        break;
      }
    }
  }
  return WriteWhole(target_, plan, out);
}

Status ApplyPowerCut(Env& env, const std::string& plan) {
  std::string text;
  MORV_RETURN_IF_ERROR(ReadWhole(env, plan, &text));
  const std::string header = kPlanHeader;
  if (text.compare(0, header.size(), header) != 0)
    return Status::Corrupt(plan, "not a power cut plan");
  size_t pos = header.size();
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return Status::Corrupt(plan, "a line does not end");
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return Status::Corrupt(plan, line);
    const std::string kind = line.substr(0, tab);
    std::string path = line.substr(tab + 1);
    if (kind == "remove") {
      MORV_RETURN_IF_ERROR(RemoveTree(env, path));
    } else if (kind == "mkdir") {
      Status s = env.MakeDirectory(path);
      if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
    } else if (kind == "write") {
      const size_t tab2 = path.find('\t');
      if (tab2 == std::string::npos) return Status::Corrupt(plan, line);
      const size_t size = std::stoul(path.substr(tab2 + 1));
      path.resize(tab2);
      if (pos + size + 1 > text.size()) return Status::Corrupt(plan, "a file is cut short");
      MORV_RETURN_IF_ERROR(WriteWhole(env, path, text.substr(pos, size)));
      pos += size + 1;
    } else {
      return Status::Corrupt(plan, line);
    }
  }
  return Status::OK();
}

}  // namespace morv::platform
