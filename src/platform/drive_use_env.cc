/*
 * Counts clusters in front of the real calls. A path becomes a key, the key finds its drive, and
 * KnownSize supplies the length already accounted for; Room may refuse a growth before the target
 * Env is called, and SetSize books the result into the drive's running total and peaks. Files
 * opened below a drive come back wrapped, so their writes and truncations return here through Grow
 * and Resize. The totals, peaks and size map share one mutex that is not recursive, so helpers
 * that run with it held go to the target directly and not through this object's own locking
 * methods.
 */
#include "platform/drive_use_env.h"

#include <algorithm>
#include <utility>

#include "platform/ascii.h"

namespace morv::platform {

// Books a change of length before making it, so a NoSpace refusal leaves the file untouched. Its
// calls into env_ take the mutex, so they must not be made by code that already holds it.
class DriveUseEnv::CountedFile : public FileWrapper {
 public:
  CountedFile(DriveUseEnv* env, std::unique_ptr<File> inner, std::string path, std::string key)
      : FileWrapper(std::move(inner)), env_(env), path_(std::move(path)), key_(std::move(key)) {}

  Status Write(uint64_t offset, const void* buf, size_t n) override {
    // An empty write does not lengthen the file, but Grow would book it up to `offset`: 0 bytes at
    // 9000 would count as 9000.
    if (n == 0) return inner().Write(offset, buf, n);
    MORV_RETURN_IF_ERROR(env_->Grow(path_, key_, offset + n));
    Status s = inner().Write(offset, buf, n);
    // The growth was booked in advance; a write that failed may have made all, part or none of it.
    if (!s.ok()) Recount();
    return s;
  }
  Status Truncate(uint64_t size) override {
    MORV_RETURN_IF_ERROR(env_->Resize(path_, key_, size));
    Status s = inner().Truncate(size);
    if (!s.ok()) Recount();
    return s;
  }

 private:
  // After a failed change the file is as long as it says.
  void Recount() {
    uint64_t size = 0;
    if (inner().Size(&size).ok()) (void)env_->Resize(path_, key_, size);
  }

  DriveUseEnv* env_;
  std::string path_, key_;
};

DriveUseEnv::DriveUseEnv(Env& target, std::vector<Drive> drives) : EnvWrapper(target) {
  for (Drive& d : drives) {
    DriveState s;
    s.prefix = Key(d.folder);
    if (s.prefix.empty() || s.prefix.back() != '\\') s.prefix += '\\';
    // Charged divides by the cluster, so 0 becomes 1 and sizes count to the exact byte.
    if (d.cluster == 0) d.cluster = 1;
    s.drive = std::move(d);
    drives_.push_back(std::move(s));
  }
  // The nearest folder first.
  std::stable_sort(drives_.begin(), drives_.end(), [](const DriveState& a, const DriveState& b) {
    // DriveOf takes the first match, and of the prefixes that match one key the longest is the
    // deepest folder. Equal prefixes keep the order given, so the first of them wins.
    return a.prefix.size() > b.prefix.size();
  });
}

std::string DriveUseEnv::Key(const std::string& path) {
  std::string k = path;
  for (char& c : k) c = c == '/' ? '\\' : AsciiUpper(c);
  return k;
}

DriveUseEnv::DriveState* DriveUseEnv::DriveOf(const std::string& key) {
  std::string dir = key;
  // The closing backslash lets a drive's own folder match its prefix, and keeps C:\DATA2 from
  // matching C:\DATA\.
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  for (DriveState& d : drives_)
    if (dir.compare(0, d.prefix.size(), d.prefix) == 0) return &d;
  return nullptr;
}

uint64_t DriveUseEnv::Charged(const DriveState& d, uint64_t bytes) const {
  const uint64_t c = d.drive.cluster;
  // Rounds up to whole clusters: with 4096, 5000 bytes give 9095 / 4096 = 2 clusters, 8192 bytes;
  // 0 bytes give 0.
  return (bytes + c - 1) / c * c;
}

std::vector<DriveUseEnv::Use> DriveUseEnv::uses() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Use> out;
  for (const DriveState& d : drives_) out.push_back({d.drive.name, d.now, d.peak, d.span_peak});
  return out;
}

DriveUseEnv::Use DriveUseEnv::use(const std::string& name) const {
  // No lock here: uses() takes it and returns a copy.
  for (const Use& u : uses())
    if (u.name == name) return u;
  return Use{name, 0, 0, 0};
}

void DriveUseEnv::ResetPeaks() {
  std::lock_guard<std::mutex> lock(mu_);
  // A peak does not start below zero, even when more was removed than added; StartSpan, in
  // contrast, takes a negative total as it is.
  for (DriveState& d : drives_) d.peak = d.span_peak = std::max<int64_t>(0, d.now);
}

void DriveUseEnv::StartSpan() {
  std::lock_guard<std::mutex> lock(mu_);
  for (DriveState& d : drives_) d.span_peak = d.now;
}

// Looks at the disk the first time a key is asked for and answers from the map afterwards. Storing
// the size leaves the drive's total alone, which is how bytes present at the start stay out of the
// count.
uint64_t DriveUseEnv::KnownSize(const std::string& path, const std::string& key) {
  auto it = sizes_.find(key);
  if (it != sizes_.end()) return it->second;
  uint64_t size = 0;
  std::unique_ptr<File> f;
  // Opened through the target, since this object's OpenFile would lock mu_ again.
  if (target().OpenFile(path, OpenMode::kRead, Share::kAll, &f).ok()) {
    if (!f->Size(&size).ok()) size = 0;
    (void)f->Close();
  }
  sizes_[key] = size;
  return size;
}

Status DriveUseEnv::Room(const std::string& path, const std::string& key, uint64_t bytes) {
  DriveState* d = DriveOf(key);
  if (d == nullptr || d->drive.capacity == 0) return Status::OK();
  // Signed, because a shrinking file gives a negative difference. Growth inside a cluster already
  // charged gives 0 and passes even on a full drive.
  const int64_t more = static_cast<int64_t>(Charged(*d, bytes)) -
                       static_cast<int64_t>(Charged(*d, KnownSize(path, key)));
  if (more > 0 && d->now + more > static_cast<int64_t>(d->drive.capacity))
    return Status::NoSpace(path, "no room left on " + d->drive.name);
  return Status::OK();
}

void DriveUseEnv::SetSize(const std::string& key, uint64_t bytes) {
  DriveState* d = DriveOf(key);
  if (d == nullptr) return;
  // A key not yet in the map enters as 0, and its whole size would then count as added. Callers
  // therefore call KnownSize first for a file that may already exist.
  uint64_t& known = sizes_[key];
  d->now += static_cast<int64_t>(Charged(*d, bytes)) - static_cast<int64_t>(Charged(*d, known));
  known = bytes;
  d->peak = std::max(d->peak, d->now);
  d->span_peak = std::max(d->span_peak, d->now);
}

void DriveUseEnv::AddFolder(const std::string& key, int delta) {
  DriveState* d = DriveOf(key);
  if (d == nullptr) return;
  d->now += delta * static_cast<int64_t>(d->drive.cluster);
  d->peak = std::max(d->peak, d->now);
  d->span_peak = std::max(d->span_peak, d->now);
}

Status DriveUseEnv::Grow(const std::string& path, const std::string& key, uint64_t at_least) {
  std::lock_guard<std::mutex> lock(mu_);
  // Overwriting inside the known length costs nothing and does not shorten the count: a write
  // ending at 6000 in a file of 10000 changes nothing.
  if (at_least <= KnownSize(path, key)) return Status::OK();
  // Check and booking happen under one lock, so two writers cannot both be granted the last free
  // cluster.
  MORV_RETURN_IF_ERROR(Room(path, key, at_least));
  SetSize(key, at_least);
  return Status::OK();
}

Status DriveUseEnv::Resize(const std::string& path, const std::string& key, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  MORV_RETURN_IF_ERROR(Room(path, key, bytes));
  SetSize(key, bytes);
  return Status::OK();
}

Status DriveUseEnv::Wrap(const std::string& path, std::unique_ptr<File>* file) {
  const std::string key = Key(path);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (DriveOf(key) == nullptr) return Status::OK();
    // The size as the open left it (a create truncates).
    uint64_t size = 0;
    if ((*file)->Size(&size).ok()) {
      (void)KnownSize(path, key);
      // For a file just emptied by a create this is 0, and the clusters noted before the open are
      // given back.
      SetSize(key, size);
    }
  }
  *file = std::make_unique<CountedFile>(this, std::move(*file), path, key);
  return Status::OK();
}

Status DriveUseEnv::OpenFile(const std::string& path, OpenMode mode, Share share,
                             std::unique_ptr<File>* file) {
  {
    // The size before a create empties it, so that its room is given back.
    std::lock_guard<std::mutex> lock(mu_);
    const std::string key = Key(path);
    if (DriveOf(key) != nullptr) (void)KnownSize(path, key);
  }
  // The lock is released by now, because Wrap takes it again.
  MORV_RETURN_IF_ERROR(target().OpenFile(path, mode, share, file));
  return Wrap(path, file);
}

Status DriveUseEnv::OpenLockFile(const std::string& path, std::unique_ptr<File>* file) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string key = Key(path);
    // Must come before the open: while a lock file is held every other open of it is Busy, so
    // KnownSize could not read its length.
    if (DriveOf(key) != nullptr) (void)KnownSize(path, key);
  }
  MORV_RETURN_IF_ERROR(target().OpenLockFile(path, file));
  return Wrap(path, file);
}

Status DriveUseEnv::MakeDirectory(const std::string& path) {
  std::string key = Key(path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  std::lock_guard<std::mutex> lock(mu_);
  DriveState* d = DriveOf(key);
  // Room works on file sizes, so the check for a folder's one cluster is made here.
  if (d != nullptr && d->drive.capacity != 0 &&
      d->now + static_cast<int64_t>(d->drive.cluster) > static_cast<int64_t>(d->drive.capacity))
    return Status::NoSpace(path, "no room left on " + d->drive.name);
  MORV_RETURN_IF_ERROR(target().MakeDirectory(path));
  AddFolder(key, 1);
  return Status::OK();
}

Status DriveUseEnv::RemoveEmptyDirectory(const std::string& path) {
  std::string key = Key(path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  std::lock_guard<std::mutex> lock(mu_);
  MORV_RETURN_IF_ERROR(target().RemoveEmptyDirectory(path));
  // Removing a folder that was there from the start takes the total below where it began.
  AddFolder(key, -1);
  return Status::OK();
}

Status DriveUseEnv::CopyFileOver(const std::string& from, const std::string& to) {
  const std::string key = Key(to);
  std::lock_guard<std::mutex> lock(mu_);
  // Only the target's drive matters, as a copy takes nothing from the source's.
  if (DriveOf(key) == nullptr) return target().CopyFileOver(from, to);
  const uint64_t bytes = KnownSize(from, Key(from));
  (void)KnownSize(to, key);
  MORV_RETURN_IF_ERROR(Room(to, key, bytes));
  Status s = target().CopyFileOver(from, to);
  if (s.ok()) {
    SetSize(key, bytes);
    return s;
  }
  // A copy broken off leaves what it wrote.
  uint64_t left = 0;
  std::unique_ptr<File> f;
  if (target().OpenFile(to, OpenMode::kRead, Share::kAll, &f).ok()) {
    if (!f->Size(&left).ok()) left = 0;
    (void)f->Close();
  }
  SetSize(key, left);
  return s;
}

Status DriveUseEnv::Rename(const std::string& from, const std::string& to) {
  const std::string from_key = Key(from), to_key = Key(to);
  std::lock_guard<std::mutex> lock(mu_);
  if (DriveOf(from_key) == nullptr && DriveOf(to_key) == nullptr) return target().Rename(from, to);
  uint32_t attributes = 0;
  const bool file =
      target().GetAttributes(from, &attributes).ok() && (attributes & kAttrDirectory) == 0;
  const uint64_t bytes = file ? KnownSize(from, from_key) : 0;
  if (file) MORV_RETURN_IF_ERROR(Room(to, to_key, bytes));
  MORV_RETURN_IF_ERROR(target().Rename(from, to));
  if (file) {
    // The source is released before the target is charged, so a move within one drive does not
    // count the file twice and raise the peak.
    SetSize(from_key, 0);
    sizes_[to_key] = 0;
    SetSize(to_key, bytes);
  }
  return Status::OK();
}

Status DriveUseEnv::ReplaceFile(const std::string& from, const std::string& to) {
  return Replaced(from, to, [&] { return target().ReplaceFile(from, to); });
}

Status DriveUseEnv::RenameOver(const std::string& from, const std::string& to) {
  return Replaced(from, to, [&] { return target().RenameOver(from, to); });
}

Status DriveUseEnv::Replaced(const std::string& from, const std::string& to,
                             const std::function<Status()>& replace) {
  const std::string from_key = Key(from), to_key = Key(to);
  std::lock_guard<std::mutex> lock(mu_);
  if (DriveOf(from_key) == nullptr && DriveOf(to_key) == nullptr) return replace();
  // Both sizes are read while both files still exist. Room is not asked, since ReplaceFile and
  // RenameOver work within one folder and bring no new bytes to the drive.
  const uint64_t bytes = KnownSize(from, from_key);
  (void)KnownSize(to, to_key);
  MORV_RETURN_IF_ERROR(replace());
  SetSize(from_key, 0);
  SetSize(to_key, bytes);
  return Status::OK();
}

Status DriveUseEnv::RemoveFile(const std::string& path) {
  const std::string key = Key(path);
  std::lock_guard<std::mutex> lock(mu_);
  if (DriveOf(key) == nullptr) return target().RemoveFile(path);
  (void)KnownSize(path, key);
  MORV_RETURN_IF_ERROR(target().RemoveFile(path));
  // The key stays in the map with 0, so a file made again under this name counts from nothing.
  SetSize(key, 0);
  return Status::OK();
}

Status DriveUseEnv::GetVolumeSpace(const std::string& path, VolumeSpace* space) {
  const std::string key = Key(path);
  std::lock_guard<std::mutex> lock(mu_);
  const DriveState* d = DriveOf(key);
  if (d == nullptr) return target().GetVolumeSpace(path, space);
  if (d->drive.capacity == 0) {
    MORV_RETURN_IF_ERROR(target().GetVolumeSpace(path, space));
  } else {
    // Only an existing path has a volume.
    uint32_t attributes = 0;
    MORV_RETURN_IF_ERROR(target().GetAttributes(path, &attributes));
    const int64_t left = static_cast<int64_t>(d->drive.capacity) - d->now;
    // The field is unsigned, so a total above the capacity must show as 0 free and not wrap to a
    // huge number.
    space->free_bytes = left > 0 ? static_cast<uint64_t>(left) : 0;
    space->total_bytes = d->drive.capacity;
  }
  // Replaces the real volume's name and cluster in both cases, so drives made from one file system
  // look like separate volumes.
  space->volume = d->drive.name;
  space->cluster_bytes = d->drive.cluster;
  return Status::OK();
}

}  // namespace morv::platform
