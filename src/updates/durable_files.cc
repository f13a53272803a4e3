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

namespace {

Status WriteWhole(platform::Env& env, const std::string& path, std::string_view bytes,
                  bool regular) {
  const std::string temp = TemporaryNameFor(path);
  std::unique_ptr<platform::File> file;
  Status s =
      regular ? env.OpenRegularFile(temp, platform::OpenMode::kCreate, platform::Share::kDenyWrite,
                                    &file)
              : env.OpenFile(temp, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file);
  if (!s.ok()) return s;
  s = file->Write(0, bytes.data(), bytes.size());
  Status c = file->Close();
  if (s.ok()) s = c;
  return Commit(env, temp, path, s);
}

Status ReadSmall(platform::Env& env, const std::string& path, size_t limit, std::string* bytes,
                 bool regular) {
  bytes->clear();
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(
      regular ? env.OpenRegularFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file)
              : env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file));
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

}  // namespace

Status WriteFileWhole(platform::Env& env, const std::string& path, std::string_view bytes) {
  return WriteWhole(env, path, bytes, false);
}

Status WriteRegularFileWhole(platform::Env& env, const std::string& path, std::string_view bytes) {
  return WriteWhole(env, path, bytes, true);
}

Status ReadSmallFile(platform::Env& env, const std::string& path, size_t limit,
                     std::string* bytes) {
  return ReadSmall(env, path, limit, bytes, false);
}

Status ReadSmallRegularFile(platform::Env& env, const std::string& path, size_t limit,
                            std::string* bytes) {
  return ReadSmall(env, path, limit, bytes, true);
}

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

Status RemoveFileDurably(platform::Env& env, const std::string& path) {
  Status s = env.RemoveFile(path);
  if (s.IsNotFound()) return Status::OK();
  MORV_RETURN_IF_ERROR(s);
  // Without it a power failure can bring the file back.
  return env.SyncDirectory(FolderOf(path));
}

}  // namespace morv
