/*
 * Passes file-system calls on to a target Env and makes a chosen one fail. Env calls and calls on
 * opened files both ask Hit first or, for a close, afterwards, so one running count covers them
 * all in the order they happen. OpenFile wraps the target's file in a FaultFile, which reports
 * back to the same StepFaultEnv; that object must therefore outlive the files it opened. An
 * injected fault normally replaces the real call, but a copy and a close still do some work.
 */
#include "step_fault_env.h"

namespace morv::testing {
namespace {

Status Injected(uint32_t op, const std::string& path) {
  return Status::IoError(path, std::string("injected fault in ") + platform::FaultOpName(op));
}

class FaultFile : public platform::File {
 public:
  FaultFile(StepFaultEnv& env, std::string path, std::unique_ptr<platform::File> file)
      : env_(env), path_(std::move(path)), file_(std::move(file)) {
    // Paired with the destructor, not with Close: a file that was closed but is still held counts
    // as open.
    ++env_.open_files;
  }
  ~FaultFile() override { --env_.open_files; }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    if (env_.Hit(platform::kFaultRead, path_)) return Injected(platform::kFaultRead, path_);
    return file_->Read(offset, buf, n, got);
  }
  Status Write(uint64_t offset, const void* buf, size_t n) override {
    if (env_.Hit(platform::kFaultWrite, path_)) return Injected(platform::kFaultWrite, path_);
    return file_->Write(offset, buf, n);
  }
  Status Size(uint64_t* size) override {
    if (env_.Hit(platform::kFaultSize, path_)) return Injected(platform::kFaultSize, path_);
    return file_->Size(size);
  }
  Status Truncate(uint64_t size) override {
    if (env_.Hit(platform::kFaultTruncate, path_)) {
      return Injected(platform::kFaultTruncate, path_);
    }
    return file_->Truncate(size);
  }
  Status Flush() override {
    if (env_.Hit(platform::kFaultFlush, path_)) return Injected(platform::kFaultFlush, path_);
    return file_->Flush();
  }
  Status LockRange(uint64_t offset, uint64_t length) override {
    if (env_.Hit(platform::kFaultLock, path_)) return Injected(platform::kFaultLock, path_);
    return file_->LockRange(offset, length);
  }
  Status UnlockRange(uint64_t offset, uint64_t length) override {
    return file_->UnlockRange(offset, length);
  }
  // The handle is released whatever is reported, as an operating system
  // does when a close fails.
  Status Close() override {
    Status s = file_->Close();
    // The inner close has already run, so an injected fault hides its status, even if that was an
    // error too.
    if (env_.Hit(platform::kFaultClose, path_)) return Injected(platform::kFaultClose, path_);
    return s;
  }

 private:
  StepFaultEnv& env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
};

}  // namespace

// Counts the call before deciding, so fail_at is 1-based: with fail_at = 3, two calls pass, the
// third fails and the fourth passes again. The predicate is asked only while nothing has fired, so
// it causes one fault at most, and a countdown fault that came earlier silences it.
bool StepFaultEnv::Hit(uint32_t op, const std::string& path) {
  ++count;
  const bool hit =
      (fail_at != 0 && count == fail_at) || (fired == 0 && fail_if && fail_if(op, path));
  if (hit) {
    ++fired;
    fired_op = platform::FaultOpName(op);
    fired_path = path;
  }
  return hit;
}

Status StepFaultEnv::OpenFile(const std::string& path, platform::OpenMode mode,
                              platform::Share share, std::unique_ptr<platform::File>* file) {
  // Tested before the target is touched, so a failed kCreate neither creates nor empties the file.
  if (Hit(platform::kFaultOpen, path)) return Injected(platform::kFaultOpen, path);
  std::unique_ptr<platform::File> inner;
  // A genuine error from the target is returned as it is, without raising fired, and leaves *file
  // unset by this function.
  MORV_RETURN_IF_ERROR(target().OpenFile(path, mode, share, &inner));
  *file = std::make_unique<FaultFile>(*this, path, std::move(inner));
  return Status::OK();
}
Status StepFaultEnv::GetAttributes(const std::string& path, uint32_t* attributes) {
  if (Hit(platform::kFaultAttributes, path)) return Injected(platform::kFaultAttributes, path);
  return target().GetAttributes(path, attributes);
}
Status StepFaultEnv::SetAttributes(const std::string& path, uint32_t attributes) {
  if (Hit(platform::kFaultSetAttributes, path)) {
    return Injected(platform::kFaultSetAttributes, path);
  }
  return target().SetAttributes(path, attributes);
}
bool StepFaultEnv::FileExists(const std::string& path) {
  // A bool cannot carry an error, so the injected fault looks to the caller like a missing file.
  if (Hit(platform::kFaultExists, path)) return false;
  return target().FileExists(path);
}
bool StepFaultEnv::DirectoryExists(const std::string& path) {
  if (Hit(platform::kFaultExists, path)) return false;
  return target().DirectoryExists(path);
}
Status StepFaultEnv::MakeDirectory(const std::string& path) {
  if (Hit(platform::kFaultMakeDirectory, path)) {
    return Injected(platform::kFaultMakeDirectory, path);
  }
  return target().MakeDirectory(path);
}
Status StepFaultEnv::RemoveEmptyDirectory(const std::string& path) {
  if (Hit(platform::kFaultRemoveDirectory, path)) {
    return Injected(platform::kFaultRemoveDirectory, path);
  }
  return target().RemoveEmptyDirectory(path);
}
// A failed copy leaves the first half of the source in the target, as a copy
// broken off by a full disk does.
Status StepFaultEnv::CopyFileOver(const std::string& from, const std::string& to) {
  // The half copy below calls the target directly and so does not advance count; the whole copy is
  // one step of the countdown.
  if (!Hit(platform::kFaultCopy, to)) return target().CopyFileOver(from, to);
  std::unique_ptr<platform::File> in, out;
  uint64_t size = 0;
  // The target is created last, so a source that cannot be opened or measured leaves an existing
  // target file untouched.
  if (target().OpenFile(from, platform::OpenMode::kRead, platform::Share::kAll, &in).ok() &&
      in->Size(&size).ok() &&
      target().OpenFile(to, platform::OpenMode::kCreate, platform::Share::kAll, &out).ok()) {
    // The division rounds down: a 5-byte source leaves 2 bytes, and a source of 0 or 1 byte leaves
    // an empty target.
    std::string half(static_cast<size_t>(size / 2), '\0');
    size_t got = 0;
    if (in->Read(0, half.data(), half.size(), &got).ok()) (void)out->Write(0, half.data(), got);
    (void)out->Close();
  }
  // The pointer is null when opening the source failed.
  if (in) (void)in->Close();
  return Injected(platform::kFaultCopy, to);
}
Status StepFaultEnv::Rename(const std::string& from, const std::string& to) {
  // The old name is what fail_if sees; a predicate looking for the new name does not match.
  if (Hit(platform::kFaultRename, from)) return Injected(platform::kFaultRename, from);
  return target().Rename(from, to);
}
Status StepFaultEnv::RemoveFile(const std::string& path) {
  if (Hit(platform::kFaultRemove, path)) return Injected(platform::kFaultRemove, path);
  return target().RemoveFile(path);
}
Status StepFaultEnv::ListDirectory(const std::string& directory,
                                   std::vector<platform::DirEntry>* entries) {
  if (Hit(platform::kFaultList, directory)) return Injected(platform::kFaultList, directory);
  return target().ListDirectory(directory, entries);
}

}  // namespace morv::testing
