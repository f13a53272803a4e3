// Whole-file operations on a table's file set (".dbf", ".dbt", ".mdx" in one
// directory): clearing a directory of a table, copying a table between
// directories, restoring a backup, and the register by which the backup kept
// for roll-back always holds the table as it was before the current update
// call, however many updates of that call replace it.
//
// Backup directory layout: D + table.* is the state the next update will
// replace; D + "original\" + table.* (when its ".dbf" is there) is the state
// from before the first update of the call that replaced the table. The
// ".dbf" in "original\" is what marks that copy as present, so the set is
// copied there (not moved) with the ".dbf" last: until then the plain set is
// whole and is what a restore takes.
//
// Copies into live directories (the copy back, every restore) go through a
// temporary file renamed over the target once complete and flushed
// (durable_files.h): a kill or a full disk leaves the old file or
// the new one, never part of either.
//
// Every operation returns OK when done, else why: the step ("copying A to
// B", "deleting P") and the platform's error (common/failure.h). Directory
// arguments may lack the trailing "\".
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "updates/memo_rule.h"

namespace morv {

// Which backups were taken during the current call: keys are the upper-cased
// backup directory (with "\") followed by the table name. Lives exactly as
// long as one update call; entries are never removed.
class BackedUpTableRegister {
 public:
  bool Contains(const std::string& directory, const std::string& table) const;
  void Add(const std::string& directory, const std::string& table);
  size_t size() const { return keys_.size(); }

 private:
  static std::string Key(const std::string& directory, const std::string& table);
  std::unordered_set<std::string> keys_;
};

// Leaves `directory` without the table's files. With `register_` given (only
// on backup directories) the register rule comes first: the first backup of
// the table in this directory during the call discards "original\" copies
// left by an earlier call; a later one keeps a copy of the plain backup in
// "original\" unless "original\" already holds the table. False when a file
// could not be deleted, a stale "original\" copy could not be discarded, or
// the plain backup could not be copied (then what was copied is removed; a
// removal that fails as well is named in the cause), the plain backup left
// as it was.
[[nodiscard]] Status ClearTableFiles(platform::Env& env, const std::string& directory,
                                     const std::string& table, MemoRule rule,
                                     BackedUpTableRegister* register_);

// Copies ".dbf", the ".dbt" (MemoRequired: always; MemoIfPresent: when the
// source has one) and ".mdx" from source to target, overwriting. Stops at the
// first copy that fails; files already copied stay. Creates no directory.
[[nodiscard]] Status CopyTableFiles(platform::Env& env, const std::string& source,
                                    const std::string& target, const std::string& table,
                                    MemoRule rule);

// CopyTableFiles for a live target: each file whole or not at all.
[[nodiscard]] Status CopyTableFilesWhole(platform::Env& env, const std::string& source,
                                         const std::string& target, const std::string& table,
                                         MemoRule rule);

// Flushes to disk the files a restore from `backup` would take (the
// "original\" copy when there is one, else the plain backup): after it, a
// power failure still finds them. Parts that are not there are skipped.
[[nodiscard]] Status SyncRestoreSource(platform::Env& env, const std::string& backup,
                                       const std::string& table, MemoRule rule);

// Copies the pre-call backup of a table (B + "original\" when it holds the
// ".dbf", else B) over the live files. A MemoIfPresent table whose backup has
// no ".dbt" had none before the call, so a live ".dbt" is removed.
//
// Single-table form: every step is attempted; the result is why each step
// that failed did (empty when the restore is complete). When it cannot be
// told whether "original\" holds the table, B is used and that is reported.
[[nodiscard]] std::vector<Status> RestoreTableFiles(platform::Env& env, const std::string& backup,
                                                    const std::string& live,
                                                    const std::string& table, MemoRule rule);
// Claim-directory form: the first failing step is the result. A backup
// without the table's ".dbf" is a failure too: the journal names only the
// directories an update backed up, so a missing copy is one that was lost,
// and taking it for "not backed up" would leave the table half updated.
[[nodiscard]] Status RestoreClaimTableFiles(platform::Env& env, const std::string& backup,
                                            const std::string& live, const std::string& table,
                                            MemoRule rule);

// OK when both the table's ".dbf" and ".mdx" exist in the directory, else
// NotFound naming the file missing (or why it could not be told).
[[nodiscard]] Status TableFilesPresent(platform::Env& env, const std::string& directory,
                                       const std::string& table);

// What is at a path, telling "nothing there" apart from "could not tell":
// code that skips or deletes on absence must not act on a failed look.
// `why`, when given, receives the error behind kUnknown.
enum class PathState { kFile, kDirectory, kMissing, kUnknown };
PathState StatPath(platform::Env& env, const std::string& path, Status* why = nullptr);

}  // namespace morv
