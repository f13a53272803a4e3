// PowerCutModel: what a power failure would leave of the files and folders a
// run has changed, the model of LevelDB's fault-injection Env extended to
// folders. FaultEnv feeds it every change it forwards (power-cut mode,
// fault_env.h); at a crash point it saves the durable picture, and
// ApplyPowerCut puts that picture on the file system once the process that
// made it has ended (its open files would stop the changes).
//
// The model, from the Env's own durability contract:
//  - a file keeps only the data of its last SyncFile: a file made since
//    is empty, one written since has its old bytes;
//  - with kFilesAndFolders, a folder keeps only the entries of its last
//    flush (SyncDirectory, a SyncFile of a file in it, a ReplaceFile in
//    it): a file made, renamed or removed since is as it was, and a folder
//    made since its parent's last flush is gone with what it holds;
//  - with kFileData, folder operations are durable at once.
// Files and folders the run never changed are not touched. Renames of
// folders are not modelled (the library makes none).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace morv::platform {

enum class PowerCut {
  kOff,
  kFileData,         // only unflushed file data is lost
  kFilesAndFolders,  // unflushed folder entries too
};

class PowerCutModel {
 public:
  PowerCutModel(Env& target, PowerCut mode) : target_(target), mode_(mode) {}

  // Before a change the Env forwards (called whatever its outcome), then
  // after it succeeded. `path2` is a rename's or copy's second path.
  void BeforeCreate(const std::string& path);  // open that may create or truncate, copy target
  void AfterCreate(const std::string& path);
  void BeforeWrite(const std::string& path);  // write or truncate of an open file
  void BeforeRemove(const std::string& path);
  void AfterRemove(const std::string& path);
  void BeforeMakeDirectory(const std::string& path);
  void AfterMakeDirectory(const std::string& path);
  void BeforeRename(const std::string& from, const std::string& to);
  void AfterRename(const std::string& from, const std::string& to);
  // A ReplaceFile: a rename made durable with its folder's entries.
  void AfterReplace(const std::string& from, const std::string& to);
  void AfterSyncFile(const std::string& path);
  void AfterSyncDirectory(const std::string& path);

  // Writes the durable picture of every changed path to `plan` (through the
  // target Env): the folders to remove or make and the files to write.
  Status Save(const std::string& plan);

 private:
  struct Entry {
    std::string name;  // as stored
    int node = -1;
  };
  struct Node {
    bool dir = false;
    bool data_dirty = false;  // file: `durable` holds its bytes at its last flush
    std::string durable;
    bool entries_dirty = false;  // folder: `entries` are those of its last flush
    std::map<std::string, Entry> entries;
  };
  struct Action {
    enum Kind { kRemove, kMakeDir, kWrite } kind;
    std::string path;
    int node = -1;
  };

  static std::string Key(const std::string& path);
  static std::string ParentKey(const std::string& key);
  int NodeAt(const std::string& key, const std::string& path);
  int NewNode(bool dir);
  void SnapshotData(const std::string& path);
  void SnapshotEntries(const std::string& dir_path);
  void Durable(const std::string& dir_key);
  bool Tracked(const std::string& key) const { return live_.count(key) != 0; }
  bool HasTrackedBelow(const std::string& key) const;
  Status Plan(int dir, const std::string& path, std::vector<Action>* actions);
  Status Content(int node, std::string* bytes);

  Env& target_;
  const PowerCut mode_;
  std::mutex mu_;
  std::vector<Node> nodes_;
  // Every path the run touched, upper-cased, with the node now there.
  std::map<std::string, int> live_;
  std::map<std::string, std::string> path_of_;  // key -> the path as given
};

// Puts the picture Save wrote on the file system: removes what did not
// survive, makes the folders, writes the files with their durable bytes.
Status ApplyPowerCut(Env& env, const std::string& plan);

}  // namespace morv::platform
