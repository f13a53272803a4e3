#include "updates/run_log.h"

#include <cstdio>
#include <memory>

#include "common/directories.h"

namespace morv {
namespace {

std::string Number(int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return digits;
}

std::string UpdateName(int number) { return "Update" + Number(number); }

std::string Cause(const std::string& cause) {
  return "cause: " + (cause.empty() ? std::string("not known") : cause);
}

// A field never holds the separators of the file.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

}  // namespace

std::string RunLog::Line(std::initializer_list<std::string> fields) const {
  const platform::LocalTime t = env_.Now();
  char time[32];
  std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string line = time;
  for (const std::string& f : fields) line += "\t" + Field(f);
  return line + "\r\n";
}

void RunLog::Begin(const TFileVersion& installed, int first, int last,
                   const std::string& backup_directory) {
  path_ = AppendTrailingBackslash(backup_directory) + kRunLogName;
  text_ = Line({"UpdateDatabaseStructures", "installed " + installed.ToText(),
                "updates " + Number(first) + " to " + Number(last)});
  eventful_ = false;
  file_.reset();
  written_ = 0;
  failed_ = false;
}

void RunLog::Keep(const std::string& line) {
  text_ += line;
  if (!eventful_ || failed_) return;
  if (file_ == nullptr) {
    if (!env_.OpenFile(path_, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file_)
             .ok()) {
      file_.reset();
      failed_ = true;
      return;
    }
    written_ = 0;
  }
  if (!file_->Write(written_, text_.data() + written_, text_.size() - written_).ok()) {
    (void)file_->Close();  // Write reports the failure when it writes the log again
    file_.reset();
    failed_ = true;
    return;
  }
  written_ = text_.size();
}

void RunLog::Report(const UpdateProgress& p) {
  switch (p.step) {
    case UpdateProgress::Step::kNotNeeded:
      Keep(Line({UpdateName(p.number), "not needed"}));
      break;
    case UpdateProgress::Step::kApplied:
      eventful_ = true;
      Keep(Line({UpdateName(p.number), "applied"}));
      break;
    case UpdateProgress::Step::kFailed:
      eventful_ = true;
      Keep(Line({UpdateName(p.number), "failed", p.message, Cause(p.cause)}));
      break;
    case UpdateProgress::Step::kRestoreFailed:
      Keep(Line({UpdateName(p.number), "roll-back step failed", "", Cause(p.cause)}));
      break;
    case UpdateProgress::Step::kRestored:
      Keep(Line({UpdateName(p.number), "rolled back"}));
      break;
    default:
      break;
  }
  ReportUpdateProgress(p);
}

std::string RunLog::Text(bool succeeded) const {
  return text_ + Line({"end", succeeded ? "succeeded" : "failed"});
}

Status RunLog::Write(bool succeeded) {
  const std::string text = Text(succeeded);
  if (file_ != nullptr && !failed_) {
    Status s = file_->Write(written_, text.data() + written_, text.size() - written_);
    Status closed = file_->Close();
    file_.reset();
    if (s.ok() && closed.ok()) return Status::OK();
  }
  file_.reset();
  std::unique_ptr<platform::File> file;
  Status s = env_.OpenFile(path_, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file);
  if (!s.ok()) return s;
  s = file->Write(0, text.data(), text.size());
  Status closed = file->Close();
  return s.ok() ? closed : s;
}

}  // namespace morv
