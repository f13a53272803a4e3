// morv.log: a short account of the last update call that applied or failed
// an update, so that the cause of a failure reaches someone although the
// host only sees MORV_ERR's fixed texts. Written to BackupDirectory +
// "morv.log" through the Env as the run goes: the file is made (replacing
// the one before) when the first update is applied or fails, with the lines
// kept until then, and each later line is written as it comes, so the log
// can be followed while the call runs (morvhost shows it as progress) and a
// run that never ends still leaves its account up to its last update. A
// call with nothing to do (no update to run, or every update not needed)
// leaves it alone, so that repeating a finished call changes no file.
//
// One line per event, fields separated by tabs, TIME the local time as
// "YYYY-MM-DD HH:MM:SS":
//
//   TIME  UpdateDatabaseStructures  installed 2.16.0.100  updates 0177 to 0203
//   TIME  Update0177  applied
//   TIME  Update0178  not needed
//   TIME  Update0179  failed  Update0179- Unable to copy clone table files.  cause: CAUSE
//   TIME  Update0177  roll-back step failed  (empty)  cause: CAUSE
//   TIME  Update0177  rolled back
//   TIME  end  succeeded | failed
//
// A CAUSE names the step's path and the platform's or the engine's error
// ("not known" when the failing step left none). Tabs and line breaks inside
// a message or cause are written as blanks. tools/morvhost reads the file to
// print the causes after a call of the real DLL.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "platform/env.h"
#include "updates/progress.h"
#include "updates/version.h"

namespace morv {

inline constexpr const char* kRunLogName = "morv.log";

class RunLog {
 public:
  explicit RunLog(platform::Env& env) : env_(env) {}

  // The call's first line: the installed version and the first and last
  // update the run covers; the log goes to backup_directory + "morv.log".
  void Begin(const TFileVersion& installed, int first, int last,
             const std::string& backup_directory);
  // Keeps a line for each outcome (not needed, applied, failed, roll-back
  // step failed, rolled back), writes it once the run is eventful, and
  // passes every report on to the progress sink. A line that cannot be
  // written is left to Write, which writes the whole log again.
  void Report(const UpdateProgress& progress);
  // True once an update was applied or failed: then the run writes the log.
  bool Eventful() const { return eventful_; }
  // The log so far, ended by the call's outcome.
  std::string Text(bool succeeded) const;
  // Ends the log with the call's outcome and closes it; when writing as the
  // run went failed, writes it whole, replacing what is there.
  Status Write(bool succeeded);

 private:
  // The time and the fields, separated by tabs, with the line's end.
  std::string Line(std::initializer_list<std::string> fields) const;
  void Keep(const std::string& line);

  platform::Env& env_;
  std::string path_;
  std::string text_;
  bool eventful_ = false;
  // The open log while the run writes it as it goes; written_ bytes of
  // text_ are in it. failed_: a write failed, the rest waits for Write.
  std::unique_ptr<platform::File> file_;
  size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace morv
