#include "run_log_follower.h"

#include <chrono>
#include <memory>

#include "platform/text_stores.h"

namespace morv::host {
namespace {

// The end of the log that is read: the call's own lines are there (the
// earlier calls the library keeps are a quarter of it).
constexpr size_t kMaxLog = 1 << 20;
constexpr auto kInterval = std::chrono::milliseconds(200);

}  // namespace

std::vector<std::string> RunLogFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  for (size_t i = 0; i <= end; ++i) {
    if (i == end || line[i] == '\t') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

RunLogFollower::RunLogFollower(platform::Env& env, std::string path, std::string since,
                               std::function<void(const RunLogEvent&)> tell)
    : env_(env), path_(std::move(path)), since_(std::move(since)), tell_(std::move(tell)) {
  stamp_before_ = WriteStamp();
}

uint64_t RunLogFollower::WriteStamp() {
  const size_t slash = path_.find_last_of("\\/");
  const std::string dir = path_.substr(0, slash + 1), name = path_.substr(slash + 1);
  std::vector<platform::DirEntry> entries;
  if (!env_.ListDirectory(dir, &entries).ok()) return 0;
  for (const platform::DirEntry& e : entries)
    if (platform::EqualsIgnoreCase(e.name, name)) return e.write_time;
  return 0;
}

RunLogFollower::~RunLogFollower() { Stop(); }

void RunLogFollower::Start() {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const bool last = stopping_;
      lock.unlock();
      Poll();
      lock.lock();
      if (last) return;
      wake_.wait_for(lock, kInterval, [this] { return stopping_; });
    }
  });
}

void RunLogFollower::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RunLogFollower::Poll() {
  // Unwritten since the call began: the log of an earlier call.
  if (stamp_before_ != 0 && WriteStamp() == stamp_before_) return;
  std::unique_ptr<platform::File> file;
  // Not there yet (the log is made with the first update applied), or being
  // replaced: the next look finds it.
  if (!env_.OpenFile(path_, platform::OpenMode::kRead, platform::Share::kAll, &file).ok()) return;
  uint64_t size = 0;
  bool read = file->Size(&size).ok();
  const uint64_t from = size > kMaxLog ? size - kMaxLog : 0;
  std::string text(static_cast<size_t>(size - from), '\0');
  size_t got = 0;
  read = read && file->Read(from, text.data(), text.size(), &got).ok();
  (void)file->Close();
  if (!read) return;
  text.resize(got);

  // The lines of the last call in the log, if it began during this one.
  std::vector<RunLogEvent> events;
  bool ours = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A line without its end is still being written.
    if (end == std::string::npos) break;
    const std::vector<std::string> f = RunLogFields(text.substr(start, end - start));
    start = end + 1;
    if (f.size() < 3) continue;
    if (f[1] == "UpdateDatabaseStructures") {
      ours = f[0] >= since_;
      events.clear();
      continue;
    }
    if (!ours) continue;
    std::string cause = f.size() > 4 ? f[4] : std::string();
    if (cause.rfind("cause: ", 0) == 0) cause.erase(0, 7);
    events.push_back({f[1], f[2], f.size() > 3 ? f[3] : std::string(), cause});
  }
  if (!ours) return;
  for (; told_ < events.size(); ++told_) tell_(events[told_]);
}

}  // namespace morv::host
