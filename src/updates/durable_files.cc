#include "updates/durable_files.h"

#include <memory>

namespace morv {
namespace {

// Puts the finished temporary file in the target's place, or removes it.
Status Commit(platform::Env& env, const std::string& temp, const std::string& to, Status s) {
  if (s.ok()) s = env.SyncFile(temp);
  if (s.ok()) s = env.ReplaceFile(temp, to);
  if (!s.ok()) (void)env.RemoveFile(temp);
  return s;
}

}  // namespace

std::string TemporaryNameFor(const std::string& path) { return path + ".tmp"; }

Status CopyFileWhole(platform::Env& env, const std::string& from, const std::string& to) {
  const std::string temp = TemporaryNameFor(to);
  return Commit(env, temp, to, env.CopyFileOver(from, temp));
}

bool SameFileContent(platform::Env& env, const std::string& a, const std::string& b) {
  std::unique_ptr<platform::File> fa, fb;
  uint64_t sa = 0, sb = 0;
  if (!env.OpenFile(a, platform::OpenMode::kRead, platform::Share::kAll, &fa).ok() ||
      !env.OpenFile(b, platform::OpenMode::kRead, platform::Share::kAll, &fb).ok() ||
      !fa->Size(&sa).ok() || !fb->Size(&sb).ok() || sa != sb)
    return false;
  constexpr size_t kBlock = 64 * 1024;
  std::string ba(kBlock, '\0'), bb(kBlock, '\0');
  for (uint64_t at = 0; at < sa; at += kBlock) {
    size_t ga = 0, gb = 0;
    if (!fa->Read(at, ba.data(), kBlock, &ga).ok() || !fb->Read(at, bb.data(), kBlock, &gb).ok() ||
        ga != gb || ga == 0 || ba.compare(0, ga, bb, 0, gb) != 0)
      return false;
  }
  return true;
}

Status WriteFileWhole(platform::Env& env, const std::string& path, std::string_view bytes) {
  const std::string temp = TemporaryNameFor(path);
  std::unique_ptr<platform::File> file;
  Status s = env.OpenFile(temp, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file);
  if (!s.ok()) return s;
  s = file->Write(0, bytes.data(), bytes.size());
  Status c = file->Close();
  if (s.ok()) s = c;
  return Commit(env, temp, path, s);
}

Status ReadSmallFile(platform::Env& env, const std::string& path, size_t limit,
                     std::string* bytes) {
  bytes->clear();
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file));
  uint64_t size = 0;
  Status s = file->Size(&size);
  if (s.ok() && size > limit)
    s = Status::Corrupt(path, std::to_string(size) + " bytes, more than such a file can hold");
  if (s.ok()) {
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    s = file->Read(0, bytes->data(), bytes->size(), &got);
    bytes->resize(got);
  }
  Status c = file->Close();
  return s.ok() ? c : s;
}

}  // namespace morv
