#include "updates/run_log.h"

#include <cstdio>
#include <memory>

#include "common/directories.h"
#include "common/messages.h"
#include "morv_version.h"

namespace morv {
namespace {

constexpr const char* kStartName = "UpdateDatabaseStructures";

std::string UpdateName(int number) { return "Update" + msg::UpdateNumber(number); }

std::string Cause(const std::string& cause) {
  return "cause: " + (cause.empty() ? std::string("not known") : cause);
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A field never holds the separators of the file.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

// Where the first whole call in `tail` begins: the first line, after the
// first line's end (the tail may begin inside a line), whose second field
// is the start line's; tail.size() when there is none.
size_t FirstCallStart(const std::string& tail) {
  const std::string mark = std::string("\t") + kStartName + "\t";
  for (size_t end = tail.find('\n'); end != std::string::npos; end = tail.find('\n', end + 1)) {
    const size_t line = end + 1;
    const size_t tab = tail.find('\t', line);
    const size_t next = tail.find('\n', line);
    if (tab != std::string::npos && tab < next && tail.compare(tab, mark.size(), mark) == 0)
      return line;
  }
  return tail.size();
}

Status ReadAt(platform::File& file, uint64_t offset, std::string* text) {
  size_t done = 0;
  while (done < text->size()) {
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file.Read(offset + done, text->data() + done, text->size() - done, &got));
    if (got == 0) break;
    done += got;
  }
  text->resize(done);
  return Status::OK();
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

void RunLog::Begin(const std::string& installed, const std::string& backup_directory) {
  path_ = AppendTrailingBackslash(backup_directory) + kRunLogName;
  std::string computer;
  if (!env_.ComputerName(&computer).ok() || computer.empty()) computer = "unknown";
  text_ = Line({kStartName, "installed " + (installed.empty() ? "unknown" : installed),
                "computer " + computer, std::string("morv ") + MORV_VERSION_TEXT});
  eventful_ = false;
  file_.reset();
  base_ = 0;
  written_ = 0;
  failed_ = false;
}

void RunLog::BeginUpdates(int first, int last) {
  Keep(Line({"updates", msg::UpdateNumber(first) + " to " + msg::UpdateNumber(last)}));
}

Status RunLog::Open() {
  file_.reset();
  std::unique_ptr<platform::File> file;
  Status s = env_.OpenRegularFile(path_, platform::OpenMode::kReadWrite,
                                  platform::Share::kDenyWrite, &file);
  if (s.IsNotFound()) {
    MORV_RETURN_IF_ERROR(env_.OpenRegularFile(path_, platform::OpenMode::kCreate,
                                              platform::Share::kDenyWrite, &file_));
    base_ = 0;
    return Status::OK();
  }
  MORV_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  MORV_RETURN_IF_ERROR(file->Size(&size));
  const uint64_t from = size > kRunLogHistory ? size - kRunLogHistory : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  MORV_RETURN_IF_ERROR(ReadAt(*file, from, &tail));
  if (from == 0) {
    // Whole: this call's lines follow, on a line of their own.
    base_ = tail.size();
    if (!tail.empty() && tail.back() != '\n') {
      MORV_RETURN_IF_ERROR(file->Write(base_, "\r\n", 2));
      base_ += 2;
    }
    file_ = std::move(file);
    return Status::OK();
  }
  // Too long: the newest whole calls that fit stay, written over the file
  // in place (a rename over it would fail while a reader has it open).
  std::string kept = tail.substr(FirstCallStart(tail));
  if (!kept.empty() && kept.back() != '\n') kept += "\r\n";
  MORV_RETURN_IF_ERROR(file->Write(0, kept.data(), kept.size()));
  MORV_RETURN_IF_ERROR(file->Truncate(kept.size()));
  base_ = kept.size();
  file_ = std::move(file);
  return Status::OK();
}

void RunLog::Keep(const std::string& line) {
  text_ += line;
  if (!eventful_ || failed_ || path_.empty()) return;
  if (file_ == nullptr) {
    if (!Open().ok()) {
      file_.reset();
      failed_ = true;
      return;
    }
    written_ = 0;
  }
  if (!file_->Write(base_ + written_, text_.data() + written_, text_.size() - written_).ok()) {
    // Write writes this call's lines again after the earlier calls.
    (void)file_->Truncate(base_);
    (void)file_->Close();
    file_.reset();
    failed_ = true;
    return;
  }
  written_ = text_.size();
}

void RunLog::Report(const UpdateProgress& p) {
  const std::string name = UpdateName(p.number);
  const char* roll_back = p.recovery ? "recovery" : "roll-back";
  switch (p.step) {
    case UpdateProgress::Step::kNotNeeded:
      Keep(Line({name, "not needed"}));
      break;
    case UpdateProgress::Step::kApplied:
      eventful_ = true;
      Keep(Line({name, "applied"}));
      break;
    case UpdateProgress::Step::kFailed:
      eventful_ = true;
      Keep(Line({name, "failed", p.message, Cause(p.cause)}));
      break;
    case UpdateProgress::Step::kRollBackStarted:
      eventful_ = true;
      if (p.recovery)
        Keep(Line({roll_back, "started", Counted(p.count, "update", "updates"), p.message}));
      else
        Keep(Line({roll_back, "started", Counted(p.count, "update", "updates")}));
      break;
    case UpdateProgress::Step::kRestoreFailed:
      Keep(Line({name, "roll-back step failed", "", Cause(p.cause)}));
      break;
    case UpdateProgress::Step::kRestored:
      Keep(Line({name, "rolled back"}));
      break;
    case UpdateProgress::Step::kNotRestored:
      Keep(Line({name, "not rolled back", Counted(p.count, "step failed", "steps failed")}));
      break;
    case UpdateProgress::Step::kRollBackEnded:
      Keep(Line({roll_back, "ended",
                 p.count == 0
                     ? std::string("every table put back")
                     : Counted(p.count, "step failed", "steps failed") + ", kept in the journal"}));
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
  if (path_.empty() || !eventful_) return Status::OK();
  const std::string text = Text(succeeded);
  if (file_ != nullptr && !failed_) {
    Status s = file_->Write(base_ + written_, text.data() + written_, text.size() - written_);
    if (!s.ok()) (void)file_->Truncate(base_);
    Status closed = file_->Close();
    file_.reset();
    // Written, and closed or not: writing it again would only repeat it.
    if (s.ok()) return closed;
  }
  file_.reset();
  // Again from the start: the earlier calls, then this call's lines whole.
  MORV_RETURN_IF_ERROR(Open());
  Status s = file_->Write(base_, text.data(), text.size());
  Status closed = file_->Close();
  file_.reset();
  return s.ok() ? closed : s;
}

}  // namespace morv
