// morv.log: the account of the update calls that did something, so that the
// cause of a failure reaches someone although the host only sees MORV_ERR's
// fixed texts, and so that what a call found and rolled back stays readable
// after later calls. BackupDirectory + "morv.log", written through the Env.
//
// A call's lines go to the end of the log, after the earlier calls' (a call
// cut short may have left its last line unended: the new call starts on a
// line of its own). They are kept from the call's start until the first
// event (an update applied or failed, a roll-back of an interrupted call),
// then written, and each later line as it comes, so the log can be followed
// while the call runs (morvhost shows it as progress) and a call that never
// ends leaves its account up to its last event. A call with nothing to do
// leaves the log alone, so that repeating a finished call changes no file.
//
// Size: before a call writes its first line, the earlier calls are cut to
// at most kRunLogHistory bytes, oldest calls first and always whole (the
// calls kept are written over the file's start, and the file cut after
// them). A call writes a line or
// two per update: 3.7 KB for the whole catalogue, twice that with a
// recovery of as many updates. So some seventy of the longest calls stay,
// and the log is small enough for the readers that take it whole (morvhost,
// a text editor at the practice).
//
// One line per event, fields separated by tabs, TIME the local time as
// "YYYY-MM-DD HH:MM:SS"; a call:
//
//   TIME  UpdateDatabaseStructures  installed 2.16.0.100  computer WS1  morv 1.0.0
//   TIME  recovery  started  2 updates  call of STAMP on COMPUTER
//   TIME  Update0178  rolled back
//   TIME  Update0177  roll-back step failed  (empty)  cause: CAUSE
//   TIME  Update0177  not rolled back  1 step failed
//   TIME  recovery  ended  1 step failed, kept in the journal | every table put back
//   TIME  updates  0177 to 0203
//   TIME  Update0177  applied
//   TIME  Update0178  not needed
//   TIME  Update0179  failed  Update0179- Unable to copy clone table files.  cause: CAUSE
//   TIME  roll-back  started  1 update
//   TIME  Update0177  rolled back
//   TIME  roll-back  ended  every table put back
//   TIME  end  succeeded | failed
//
// The first line starts every call ("installed unknown" when the version
// could not be read, "computer unknown" likewise). The recovery lines come
// only when the call found an interrupted call's journal; the "updates"
// line only when the version table gives updates to run; the update lines
// between "recovery started" and "recovery ended" are the recovery's. A
// CAUSE names the step's path and the platform's or the engine's error ("not
// known" when the failing step left none). Tabs and line breaks inside a
// field are written as blanks. tools/morvhost reads the log to show the
// progress and to print the causes after a call of the real DLL.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/env.h"
#include "updates/progress.h"

namespace morv {

inline constexpr const char* kRunLogName = "morv.log";
// The earlier calls kept when a call begins to write (see above).
inline constexpr size_t kRunLogHistory = 256 * 1024;

class RunLog {
 public:
  explicit RunLog(platform::Env& env) : env_(env) {}

  // The call's first line, with the installed version ("" when it is not
  // known) and this computer; the log is backup_directory + "morv.log". A
  // log never begun writes no file.
  void Begin(const std::string& installed, const std::string& backup_directory);
  // The updates the run covers, from the first to the last.
  void BeginUpdates(int first, int last);
  // Keeps a line for each outcome (not needed, applied, failed, roll-back
  // started, step failed, rolled back or not, ended), writes it once the
  // call is eventful, and passes every report on to the progress sink. A
  // line that cannot be written is left to Write, which writes the whole log
  // again.
  void Report(const UpdateProgress& progress);
  // True once an update was applied or failed, or a roll-back began: then
  // the call writes the log.
  bool Eventful() const { return eventful_; }
  // This call's lines so far, ended by the call's outcome.
  std::string Text(bool succeeded) const;
  // Ends the call's lines with its outcome and closes the log; when writing
  // as the call went failed, writes the log whole again: the earlier calls
  // kept and this one. Nothing when the call was not eventful.
  [[nodiscard]] Status Write(bool succeeded);

 private:
  // The time and the fields, separated by tabs, with the line's end.
  std::string Line(std::initializer_list<std::string> fields) const;
  void Keep(const std::string& line);
  // Opens the log (file_) for this call's lines after the earlier calls,
  // which it cuts to kRunLogHistory; sets base_.
  [[nodiscard]] Status Open();

  platform::Env& env_;
  std::string path_;
  std::string text_;  // this call's lines
  bool eventful_ = false;
  // Where this call's lines begin in the file: the earlier calls end there.
  uint64_t base_ = 0;
  // The open log while the call writes it as it goes; written_ bytes of
  // text_ are in it. failed_: a write failed (the file was cut back to
  // base_), the rest waits for Write.
  std::unique_ptr<platform::File> file_;
  size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace morv
