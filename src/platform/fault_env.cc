// FaultEnv (see fault_env.h): the countdown, and the File wrapper that puts
// open files under the same countdown.
#include "platform/fault_env.h"

#include <utility>

#include "platform/ascii.h"

namespace morv::platform {

// Wraps an open file of the target Env so that its operations pass through FaultEnv::Check before
// they reach the real file. It holds env_ by reference and uses it even in the destructor, so the
// FaultEnv must outlive the files it hands out.
class FaultFile : public File {
 public:
  FaultFile(FaultEnv& env, std::unique_ptr<File> target, std::string path)
      : env_(env), target_(std::move(target)), path_(std::move(path)) {}
  ~FaultFile() override { env_.FileGone(); }

  // *got is zeroed before the check, so an injected fault reports no bytes read instead of leaving
  // the caller's old value.
  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    MORV_RETURN_IF_ERROR(env_.Check(kFaultRead, path_));
    return target_->Read(offset, buf, n, got);
  }
  // Unlike the other operations, a failed write may still change the file, so the fault is held in
  // a variable and not returned at once.
  Status Write(uint64_t offset, const void* buf, size_t n) override {
    Status fault = env_.Check(kFaultWrite, path_);
    // The power-cut model must hear of the write while the old contents are still there, and also
    // on a fault, because the partial write below can change the file too.
    if (env_.power_cut_) env_.power_cut_->BeforeWrite(path_);
    if (!fault.ok()) {
      // With partial effects on, a failing write leaves its first half behind: 5 bytes asked for
      // puts 2 in the file, and 1 byte puts none. The result of this write is dropped, since the
      // caller gets the fault either way.
      if (env_.partial_effects()) (void)target_->Write(offset, buf, n / 2);
      return fault;
    }
    return target_->Write(offset, buf, n);
  }
  Status Size(uint64_t* size) override {
    MORV_RETURN_IF_ERROR(env_.Check(kFaultSize, path_));
    return target_->Size(size);
  }
  Status Truncate(uint64_t size) override {
    MORV_RETURN_IF_ERROR(env_.Check(kFaultTruncate, path_));
    // A faulted truncate has already returned without touching the file, so the model is told only
    // of one that is about to happen.
    if (env_.power_cut_) env_.power_cut_->BeforeWrite(path_);
    return target_->Truncate(size);
  }
  Status Flush() override {
    MORV_RETURN_IF_ERROR(env_.Check(kFaultFlush, path_));
    return target_->Flush();
  }
  Status LockRange(uint64_t offset, uint64_t length) override {
    MORV_RETURN_IF_ERROR(env_.Check(kFaultLock, path_));
    return target_->LockRange(offset, length);
  }
  Status UnlockRange(uint64_t offset, uint64_t length) override {
    // Unlocking shares the kFaultLock bit with locking. With unlock_can_fail set, a lock and
    // unlock pair counts as two calls; without it, unlocking is neither counted nor failed.
    if (env_.options_.unlock_can_fail) MORV_RETURN_IF_ERROR(env_.Check(kFaultLock, path_));
    return target_->UnlockRange(offset, length);
  }
  // A close that fails still closes, as CloseHandle does; only the first
  // Close counts.
  Status Close() override {
    if (closed_) return Status::OK();
    closed_ = true;
    // The check comes first but does not stop the close, so the target's handle is released even
    // on a fault. If both fail, the injected fault is the one returned.
    Status fault = env_.Check(kFaultClose, path_);
    Status s = target_->Close();
    return fault.ok() ? s : fault;
  }

 private:
  FaultEnv& env_;
  std::unique_ptr<File> target_;
  std::string path_;
  bool closed_ = false;
};

// Gives the text used in last_fault() and in the injected Status message. The results are string
// literals, so the caller never frees them.
const char* FaultOpName(uint32_t op) {
  switch (op) {
    case kFaultOpen:
      return "open";
    case kFaultRead:
      return "read";
    case kFaultWrite:
      return "write";
    case kFaultTruncate:
      return "truncate";
    case kFaultFlush:
      return "flush";
    case kFaultLock:
      return "lock";
    case kFaultSize:
      return "size";
    case kFaultClose:
      return "close";
    case kFaultAttributes:
      return "get attributes";
    case kFaultSetAttributes:
      return "set attributes";
    case kFaultMakeDirectory:
      return "make directory";
    case kFaultRemoveDirectory:
      return "remove directory";
    case kFaultCopy:
      return "copy";
    case kFaultRename:
      return "rename";
    case kFaultRemove:
      return "remove";
    case kFaultList:
      return "list directory";
    case kFaultShortPath:
      return "short path";
    case kFaultRegistry:
      return "registry";
    case kFaultIni:
      return "ini";
    case kFaultVersion:
      return "version";
    case kFaultExists:
      return "exists";
    case kFaultLockFile:
      return "open lock file";
    case kFaultReplace:
      return "replace";
    case kFaultSync:
      return "sync";
    case kFaultVolume:
      return "volume space";
    case kFaultComputerName:
      return "computer name";
    case kFaultSyncDirectory:
      return "sync directory";
    // Reached for a value with no case of its own, such as several op bits combined.
    default:
      return "operation";
  }
}

FaultEnv::FaultEnv(Env& target, FaultOptions options) : EnvWrapper(target), options_(options) {
  // power_cut_ stays null when the mode is off, and the null test is how the rest of the class
  // asks whether a model is running. The model gets the target, not this wrapper, so its own calls
  // on it are not counted or failed.
  if (options_.power_cut != PowerCut::kOff)
    power_cut_ = std::make_unique<PowerCutModel>(target, options_.power_cut);
}

FaultEnv::~FaultEnv() = default;

Status FaultEnv::SavePowerCut(const std::string& plan) {
  if (!power_cut_) return Status::Unsupported(plan, "not in power-cut mode");
  return power_cut_->Save(plan);
}

void FaultEnv::set_flush_ignored(std::function<bool(uint32_t op, const std::string& path)> pick) {
  std::lock_guard<std::mutex> g(mu_);
  flush_ignored_ = std::move(pick);
}

// Tells whether a sync should count as durable for the power-cut model; with no picker set, it
// does. The picker runs with mu_ held, so it must not call back into this FaultEnv's locking
// methods.
bool FaultEnv::FlushCounts(uint32_t op, const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  return !flush_ignored_ || !flush_ignored_(op, path);
}

// Arms the countdown over operations in mask, starting from 1, and replaces any FailIf picker.
// With n = 3 the third matching call fails and the fourth passes, or fails as well if persistent.
// With n = 0 nothing fails but calls are still counted, which gives the number of points worth
// failing. The path filter, fault code and last fault are kept.
void FaultEnv::FailNth(uint64_t n, uint32_t mask, bool persistent) {
  std::lock_guard<std::mutex> g(mu_);
  fail_at_ = n;
  pick_ = nullptr;
  mask_ = mask;
  persistent_ = persistent;
  calls_ = 0;
  fired_ = 0;
}

void FaultEnv::set_partial_effects(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  partial_ = on;
}

bool FaultEnv::partial_effects() const {
  std::lock_guard<std::mutex> g(mu_);
  return partial_;
}

void FaultEnv::set_fault_action(std::function<void(uint32_t, const std::string&)> action) {
  std::lock_guard<std::mutex> g(mu_);
  action_ = std::move(action);
}

void FaultEnv::set_call_observer(std::function<void(uint64_t, uint32_t, const std::string&)> o) {
  std::lock_guard<std::mutex> g(mu_);
  observer_ = std::move(o);
}

// Arms a picker in place of the countdown: the first call in mask for which it returns true fails,
// and later ones pass until the next arming. The picker runs under mu_, so it must not use this
// Env.
void FaultEnv::FailIf(std::function<bool(uint32_t op, const std::string& path)> pick,
                      uint32_t mask) {
  std::lock_guard<std::mutex> g(mu_);
  fail_at_ = 0;
  pick_ = std::move(pick);
  mask_ = mask;
  persistent_ = false;
  calls_ = 0;
  fired_ = 0;
}

// Leaves mask_ and both counters alone, so matching calls go on being counted and faults_fired()
// can still be read afterwards.
void FaultEnv::Disarm() {
  std::lock_guard<std::mutex> g(mu_);
  fail_at_ = 0;
  pick_ = nullptr;
}

// The filter outlives FailNth, FailIf and Disarm; it changes only through this method.
void FaultEnv::SetPathFilter(std::string substring) {
  std::lock_guard<std::mutex> g(mu_);
  filter_ = std::move(substring);
}

void FaultEnv::set_fault_code(Status::Code code) {
  std::lock_guard<std::mutex> g(mu_);
  code_ = code;
}

// Counts calls that passed both the mask and the path filter since the last FailNth or FailIf,
// failed ones included.
uint64_t FaultEnv::calls() const {
  std::lock_guard<std::mutex> g(mu_);
  return calls_;
}

uint64_t FaultEnv::faults_fired() const {
  std::lock_guard<std::mutex> g(mu_);
  return fired_;
}

// Returns a copy in the form "write some/path". Arming again does not clear it, so faults_fired()
// is what tells whether it belongs to the current run.
std::string FaultEnv::last_fault() const {
  std::lock_guard<std::mutex> g(mu_);
  return last_fault_;
}

uint32_t FaultEnv::last_fault_op() const {
  std::lock_guard<std::mutex> g(mu_);
  return last_fault_op_;
}

int FaultEnv::open_files() const {
  std::lock_guard<std::mutex> g(mu_);
  return open_files_;
}

void FaultEnv::FileGone() {
  std::lock_guard<std::mutex> g(mu_);
  --open_files_;
}

// The single gate for faults: filters the call, counts it, decides, records, and returns either OK
// or the injected Status. It performs no file operation itself, so callers choose what a failed
// one leaves behind. path2 is used only for the filter; the callbacks, last_fault_ and the message
// see path alone.
Status FaultEnv::Check(uint32_t op, const std::string& path, const std::string& path2) {
  std::unique_lock<std::mutex> g(mu_);
  // Before the first FailNth the mask is empty: nothing counts or fails.
  if ((mask_ & op) == 0) return Status::OK();
  // An operation on two paths takes part if either of them matches the filter.
  if (!ContainsIgnoreCase(path, filter_) && (path2.empty() || !ContainsIgnoreCase(path2, filter_)))
    return Status::OK();
  ++calls_;
  if (observer_) {
    // The observer is copied and called unlocked, so it may use this Env or replace itself while
    // running. The arming is read again after relocking, so an observer that calls Disarm also
    // stops a fault on this very call.
    auto observer = observer_;
    const uint64_t n = calls_;
    g.unlock();
    observer(n, op, path);
    g.lock();
  }
  // With fail_at_ = 3, calls 1 and 2 pass and 3 fails; 4 onwards fail only if persistent_ is set.
  // FailNth clears pick_ and FailIf zeroes fail_at_, so just one of the two conditions can be
  // armed at a time.
  const bool counted_down =
      fail_at_ != 0 && (calls_ == fail_at_ || (calls_ > fail_at_ && persistent_));
  const bool picked = pick_ && fired_ == 0 && pick_(op, path);
  if (!counted_down && !picked) return Status::OK();
  // Recorded before the action runs, so the action can already read faults_fired() and
  // last_fault().
  ++fired_;
  last_fault_ = std::string(FaultOpName(op)) + " " + path;
  last_fault_op_ = op;
  Status fault(code_, path + ": injected fault (" + FaultOpName(op) + ")");
  if (action_) {
    // Called unlocked: the action may use this Env.
    auto action = action_;
    g.unlock();
    action(op, path);
  }
  return fault;
}

Status FaultEnv::OpenFile(const std::string& path, OpenMode mode, Share share,
                          std::unique_ptr<File>* file) {
  return Open(path, mode, share, false, file);
}

Status FaultEnv::OpenRegularFile(const std::string& path, OpenMode mode, Share share,
                                 std::unique_ptr<File>* file) {
  return Open(path, mode, share, true, file);
}

// Shared body of OpenFile and OpenRegularFile, which differ only in the target call. *file is set
// only on success; after a fault or a failed open it is null.
Status FaultEnv::Open(const std::string& path, OpenMode mode, Share share, bool regular,
                      std::unique_ptr<File>* file) {
  file->reset();
  MORV_RETURN_IF_ERROR(Check(kFaultOpen, path));
  const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
  // Creating can wipe an existing file, so the model is told before the target acts, and told
  // again only once the open has succeeded. Modes that do not create are not reported here; their
  // later writes are, through FaultFile.
  if (power_cut_ && creates) power_cut_->BeforeCreate(path);
  std::unique_ptr<File> inner;
  MORV_RETURN_IF_ERROR(regular ? target().OpenRegularFile(path, mode, share, &inner)
                               : target().OpenFile(path, mode, share, &inner));
  if (power_cut_ && creates) power_cut_->AfterCreate(path);
  *file = std::make_unique<FaultFile>(*this, std::move(inner), path);
  std::lock_guard<std::mutex> g(mu_);
  ++open_files_;
  return Status::OK();
}

Status FaultEnv::GetAttributes(const std::string& path, uint32_t* attributes) {
  MORV_RETURN_IF_ERROR(Check(kFaultAttributes, path));
  return target().GetAttributes(path, attributes);
}

Status FaultEnv::SetAttributes(const std::string& path, uint32_t attributes) {
  MORV_RETURN_IF_ERROR(Check(kFaultSetAttributes, path));
  return target().SetAttributes(path, attributes);
}

// There is no Status to carry a fault, so an injected one looks like a missing file.
// DirectoryExists does the same under the same op bit.
bool FaultEnv::FileExists(const std::string& path) {
  if (!Check(kFaultExists, path).ok()) return false;
  return target().FileExists(path);
}

bool FaultEnv::DirectoryExists(const std::string& path) {
  if (!Check(kFaultExists, path).ok()) return false;
  return target().DirectoryExists(path);
}

Status FaultEnv::MakeDirectory(const std::string& path) {
  MORV_RETURN_IF_ERROR(Check(kFaultMakeDirectory, path));
  // With a model running, the change is bracketed: the Before call sees the old state, and the
  // After call is skipped if the target fails. Removing and renaming follow the same pattern.
  if (!power_cut_) return target().MakeDirectory(path);
  power_cut_->BeforeMakeDirectory(path);
  MORV_RETURN_IF_ERROR(target().MakeDirectory(path));
  power_cut_->AfterMakeDirectory(path);
  return Status::OK();
}

Status FaultEnv::RemoveEmptyDirectory(const std::string& path) {
  MORV_RETURN_IF_ERROR(Check(kFaultRemoveDirectory, path));
  if (!power_cut_) return target().RemoveEmptyDirectory(path);
  power_cut_->BeforeRemove(path);
  MORV_RETURN_IF_ERROR(target().RemoveEmptyDirectory(path));
  power_cut_->AfterRemove(path);
  return Status::OK();
}

// The destination is passed as the main path, so it is the one named in a fault, while the filter
// can match either. As with Write, the fault is kept rather than returned, because a failed copy
// may leave a torn destination.
Status FaultEnv::CopyFileOver(const std::string& from, const std::string& to) {
  Status fault = Check(kFaultCopy, to, from);
  if (power_cut_) power_cut_->BeforeCreate(to);
  if (fault.ok()) {
    MORV_RETURN_IF_ERROR(target().CopyFileOver(from, to));
    if (power_cut_) power_cut_->AfterCreate(to);
    return Status::OK();
  }
  if (options_.torn_copy || partial_effects()) {
    // The first half of the source, as a copy cut short by a full disk; best
    // effort: the fault is the result whatever happens here.
    std::unique_ptr<File> in, out;
    uint64_t size = 0;
    // The source is opened and measured first, so if that fails the destination is left untouched.
    // These calls go straight to the target and do not advance the countdown.
    if (target().OpenFile(from, OpenMode::kRead, Share::kAll, &in).ok() && in->Size(&size).ok() &&
        target().OpenFile(to, OpenMode::kCreate, Share::kAll, &out).ok()) {
      // Rounds down: a 7-byte source leaves a 3-byte destination.
      std::string half(static_cast<size_t>(size / 2), '\0');
      size_t got = 0;
      // The destination exists as soon as it is opened, so the model learns of it before the bytes
      // are written.
      if (power_cut_) power_cut_->AfterCreate(to);
      if (in->Read(0, half.data(), half.size(), &got).ok()) (void)out->Write(0, half.data(), got);
      (void)out->Close();
    }
    // The source may be open even when its size or the destination's open failed, so it is closed
    // outside the block above.
    if (in) (void)in->Close();
  }
  return fault;
}

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
  MORV_RETURN_IF_ERROR(Check(kFaultRename, from, to));
  if (!power_cut_) return target().Rename(from, to);
  power_cut_->BeforeRename(from, to);
  MORV_RETURN_IF_ERROR(target().Rename(from, to));
  power_cut_->AfterRename(from, to);
  return Status::OK();
}

Status FaultEnv::RemoveFile(const std::string& path) {
  MORV_RETURN_IF_ERROR(Check(kFaultRemove, path));
  if (!power_cut_) return target().RemoveFile(path);
  power_cut_->BeforeRemove(path);
  MORV_RETURN_IF_ERROR(target().RemoveFile(path));
  power_cut_->AfterRemove(path);
  return Status::OK();
}

Status FaultEnv::ListDirectory(const std::string& directory, std::vector<DirEntry>* entries) {
  // Cleared before the check, so a fault leaves an empty list and not entries from an earlier
  // call.
  entries->clear();
  MORV_RETURN_IF_ERROR(Check(kFaultList, directory));
  return target().ListDirectory(directory, entries);
}

Status FaultEnv::ShortPathName(const std::string& path, std::string* short_path) {
  MORV_RETURN_IF_ERROR(Check(kFaultShortPath, path));
  return target().ShortPathName(path, short_path);
}

Status FaultEnv::OpenLockFile(const std::string& path, std::unique_ptr<File>* file) {
  file->reset();
  MORV_RETURN_IF_ERROR(Check(kFaultLockFile, path));
  // There is no open mode to look at, so opening a lock file is always reported to the model as a
  // possible create.
  if (power_cut_) power_cut_->BeforeCreate(path);
  std::unique_ptr<File> inner;
  MORV_RETURN_IF_ERROR(target().OpenLockFile(path, &inner));
  if (power_cut_) power_cut_->AfterCreate(path);
  *file = std::make_unique<FaultFile>(*this, std::move(inner), path);
  return Status::OK();
}

Status FaultEnv::ReplaceFile(const std::string& from, const std::string& to) {
  MORV_RETURN_IF_ERROR(Check(kFaultReplace, from, to));
  if (!power_cut_) return target().ReplaceFile(from, to);
  power_cut_->BeforeRename(from, to);
  MORV_RETURN_IF_ERROR(target().ReplaceFile(from, to));
  // A replace normally counts as durable. If the picker says its flush is ignored, the model
  // records it as a plain rename, while the caller still gets OK. The picker is given the
  // destination, whereas Check above was given the source as main path.
  if (FlushCounts(kFaultReplace, to))
    power_cut_->AfterReplace(from, to);
  else
    power_cut_->AfterRename(from, to);
  return Status::OK();
}

Status FaultEnv::SyncFile(const std::string& path) {
  MORV_RETURN_IF_ERROR(Check(kFaultSync, path));
  MORV_RETURN_IF_ERROR(target().SyncFile(path));
  // The model hears of the sync only after the target succeeded. When the picker ignores it, the
  // caller still sees OK, as with a disk that reports a flush it did not do.
  if (power_cut_ && FlushCounts(kFaultSync, path)) power_cut_->AfterSyncFile(path);
  return Status::OK();
}

Status FaultEnv::SyncDirectory(const std::string& path) {
  MORV_RETURN_IF_ERROR(Check(kFaultSyncDirectory, path));
  MORV_RETURN_IF_ERROR(target().SyncDirectory(path));
  if (power_cut_ && FlushCounts(kFaultSyncDirectory, path)) power_cut_->AfterSyncDirectory(path);
  return Status::OK();
}

Status FaultEnv::GetVolumeSpace(const std::string& path, VolumeSpace* space) {
  MORV_RETURN_IF_ERROR(Check(kFaultVolume, path));
  return target().GetVolumeSpace(path, space);
}

Status FaultEnv::ComputerName(std::string* name) {
  MORV_RETURN_IF_ERROR(Check(kFaultComputerName, ""));
  return target().ComputerName(name);
}

// The key stands in for the path, so the path filter and the callbacks work on registry keys.
// Creating, reading and writing share one op bit and therefore one countdown; value names are not
// seen by Check.
Status FaultEnv::RegistryCreateKey(const std::string& key) {
  MORV_RETURN_IF_ERROR(Check(kFaultRegistry, key));
  return target().RegistryCreateKey(key);
}

Status FaultEnv::RegistryReadString(const std::string& key, const std::string& name,
                                    std::string* value) {
  MORV_RETURN_IF_ERROR(Check(kFaultRegistry, key));
  return target().RegistryReadString(key, name, value);
}

Status FaultEnv::RegistryWriteString(const std::string& key, const std::string& name,
                                     const std::string& value) {
  MORV_RETURN_IF_ERROR(Check(kFaultRegistry, key));
  return target().RegistryWriteString(key, name, value);
}

Status FaultEnv::GetIniSectionKeys(const std::string& ini_path, const std::string& section,
                                   std::vector<std::string>* keys) {
  // Emptied first, so no keys from an earlier call survive a fault. The fault is matched by the
  // ini file's path; the section plays no part.
  keys->clear();
  MORV_RETURN_IF_ERROR(Check(kFaultIni, ini_path));
  return target().GetIniSectionKeys(ini_path, section, keys);
}

Status FaultEnv::ReadFileVersion(const std::string& path, FixedFileVersion* version) {
  MORV_RETURN_IF_ERROR(Check(kFaultVersion, path));
  return target().ReadFileVersion(path, version);
}

}  // namespace morv::platform
