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
// Order, so that at every moment what is on disk tells the truth:
//  1. the marker is written before the first journal, and removed after
//     the journal: a journal never exists without its marker;
//  2. a marker of this workstation without a journal is left from a call
//     that had finished its work: it is removed;
//  3. a journal is removed only once every table it names is in place.
//
// Text form, lines ended by LF, fields separated by tabs:
//   morv journal 1
//   run	STAMP	COMPUTER	INSTALLDIR	DATADIR
//   running	NUMBER
//   update	NUMBER
//   table	BACKUPDIR	LIVEDIR	TABLE	RULE       (RestoreTableFiles)
//   claim	BACKUPDIR	LIVEDIR	TABLE	RULE       (RestoreClaimTableFiles)
//   remove	PATH
//   end
// RULE is "none", "required" or "present". The marker:
//   morv run 1
//   STAMP	COMPUTER	INSTALLDIR	NUMBER
#pragma once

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

struct Journal {
  RunIdentity run;
  std::string data_directory;
  int running = 0;
  std::vector<JournalEntry> entries;  // in the order applied
};

struct RunMarker {
  RunIdentity run;
  int running = 0;
};

std::string FormatJournal(const Journal& journal);
// False, with *why, for a text that is not a whole journal.
bool ParseJournal(std::string_view text, Journal* journal, std::string* why);
std::string FormatRunMarker(const RunMarker& marker);
bool ParseRunMarker(std::string_view text, RunMarker* marker, std::string* why);

// Reads a journal or marker; NotFound when there is none, Corrupt when it
// cannot be understood.
Status ReadJournal(platform::Env& env, const std::string& path, Journal* journal);
Status ReadRunMarker(platform::Env& env, const std::string& path, RunMarker* marker);
// Writes one whole (temporary file, flushed, renamed over).
Status WriteJournal(platform::Env& env, const std::string& path, const Journal& journal);
Status WriteRunMarker(platform::Env& env, const std::string& path, const RunMarker& marker);

}  // namespace morv
