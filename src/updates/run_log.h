// morv.log: a short account of the last update call that applied or failed
// an update, so that the cause of a failure reaches someone although the
// host only sees MORV_ERR's fixed texts. Written to BackupDirectory +
// "morv.log" through the Env when the run ends, replacing the one before. A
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
  // update the run covers.
  void Begin(const TFileVersion& installed, int first, int last);
  // Keeps a line for each outcome (not needed, applied, failed, roll-back
  // step failed, rolled back) and passes every report on to the progress
  // sink.
  void Report(const UpdateProgress& progress);
  // True once an update was applied or failed: then the run writes the log.
  bool Eventful() const { return eventful_; }
  // The log so far, ended by the call's outcome.
  std::string Text(bool succeeded) const;
  // Writes BackupDirectory + "morv.log", replacing what was there.
  Status Write(const std::string& backup_directory, bool succeeded);

 private:
  // The time and the fields, separated by tabs, with the line's end.
  std::string Line(std::initializer_list<std::string> fields) const;

  platform::Env& env_;
  std::string text_;
  bool eventful_ = false;
};

}  // namespace morv
