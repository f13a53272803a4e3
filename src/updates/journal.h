// The update journal and the run marker: what lets a call that was killed,
// or whose roll-back could not finish, be rolled back by the next call.
//
// The journal, BackupDirectory + "morv.jnl", lists every update of the call
// that has passed its point of no return, in the order applied, each with
// the steps that put its tables back: restore a table from its backup
// directory (single-table or claim-directory form), or remove a file the
// update added. It is rewritten whole (durably, through a temporary file)
// before each point of no return, after the backups it names have been
// flushed to disk, and removed when the call ends with every table in place.
//
// The marker, DataDirectory + "morv.run", lives beside the tables (the
// backups live on the workstation): it names the computer, its
// InstallDirectory and the update running, so that a call from another
// workstation finds an interrupted run and leaves the tables alone.
//
// Order, so that every state a kill or a power failure can leave tells the
// truth (each write is whole and durable, each removal made durable):
//  1. before the first point of no return: the journal with no update,
//     then the marker, then the journal with the update;
//  2. before each later one: the marker naming it, then the journal;
//  3. when every table is in place (updated or put back): the journal
//     with its completion record ("done"), then the marker is removed,
//     then the journal.
// So: a journal that is done, or names no update, is a finished call
// (removed, never rolled back); a journal naming updates with its marker is
// an interrupted call (rolled back); a marker without a journal, or a
// journal naming updates without its marker, only a hand can make (refused,
// run_journal.h).
//
// Text form, lines ended by LF, fields separated by tabs:
//   morv journal 2
//   run	STAMP	COMPUTER	INSTALLDIR	DATADIR
//   running	NUMBER
//   update	NUMBER
//   table	BACKUPDIR	LIVEDIR	TABLE	RULE       (RestoreTableFiles)
//   claim	BACKUPDIR	LIVEDIR	TABLE	RULE       (RestoreClaimTableFiles)
//   remove	PATH
//   state	PATH	SIZE	HASH   (a content the call may have left live file PATH with)
//   done
//   end
// RULE is "none", "required" or "present"; HASH is 16 hexadecimal digits
// (fingerprint.h). The marker:
//   morv run 1
//   STAMP	COMPUTER	INSTALLDIR	NUMBER
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "updates/memo_rule.h"

namespace morv {

inline constexpr const char* kJournalName = "morv.jnl";
inline constexpr const char* kRunMarkerName = "morv.run";

struct RestoreStep {
  enum class Kind { kTable, kClaimTable, kRemove };
  Kind kind = Kind::kTable;
  std::string backup;  // kTable, kClaimTable: the backup directory
  std::string live;    // kTable, kClaimTable: the live directory; kRemove: the file
  std::string table;
  MemoRule rule = MemoRule::NoMemo;
};

struct JournalEntry {
  int number = 0;
  std::vector<RestoreStep> steps;  // in the order they are done
};

// Which call, on which workstation.
struct RunIdentity {
  std::string stamp;  // the local time the call started, "YYYY-MM-DD HH:MM:SS"
  std::string computer;
  std::string install_directory;
  // Same computer and InstallDirectory (both without regard to case).
  bool SameWorkstation(const RunIdentity& other) const;
};

// One content a live file may have been left with: before the update that
// replaced it (its backup), after it (the filled table), or as an added file.
struct FileState {
  std::string path;
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileState& o) const {
    return size == o.size && hash == o.hash && path == o.path;
  }
};

struct Journal {
  RunIdentity run;
  std::string data_directory;
  int running = 0;
  std::vector<JournalEntry> entries;  // in the order applied
  // Every content the call may have left a live file with, for the files
  // the entries put back or remove.
  std::vector<FileState> states;
  // The completion record: every table is in place.
  bool done = false;
};

struct RunMarker {
  RunIdentity run;
  int running = 0;
};

std::string FormatJournal(const Journal& journal);
// Corrupt, saying where, for a text that is not a whole journal.
[[nodiscard]] Status ParseJournal(std::string_view text, Journal* journal);
std::string FormatRunMarker(const RunMarker& marker);
[[nodiscard]] Status ParseRunMarker(std::string_view text, RunMarker* marker);

// Reads a journal or marker (only a regular file: a link, FIFO or device is
// refused); NotFound when there is none, Corrupt when it cannot be
// understood.
[[nodiscard]] Status ReadJournal(platform::Env& env, const std::string& path, Journal* journal);
[[nodiscard]] Status ReadRunMarker(platform::Env& env, const std::string& path, RunMarker* marker);
// Writes one whole (temporary file, flushed, renamed over).
[[nodiscard]] Status WriteJournal(platform::Env& env, const std::string& path,
                                  const Journal& journal);
[[nodiscard]] Status WriteRunMarker(platform::Env& env, const std::string& path,
                                    const RunMarker& marker);

}  // namespace morv
