#include "xbase/table.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/coding.h"
#include "xbase/dbf_format.h"
#include "xbase/dbt_format.h"

namespace morv::xbase {

std::string MemoPathFor(const std::string& dbf_path) {
  size_t slash = dbf_path.find_last_of("\\/:");
  size_t dot = dbf_path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return dbf_path + ".dbt";
  }
  std::string ext = dbf_path.substr(dot + 1);
  bool upper = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
  return dbf_path.substr(0, dot + 1) + (upper ? "DBT" : "dbt");
}

std::string AliasFor(const std::string& dbf_path) {
  size_t slash = dbf_path.find_last_of("\\/:");
  std::string base = slash == std::string::npos ? dbf_path : dbf_path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  return platform::AsciiUppercase(base);
}

Status Table::Open(platform::Env& env, const std::string& dbf_path, const TableOptions& options,
                   std::unique_ptr<Table>* out) {
  if ((options.without_memo || options.salvage) && !options.read_only) {
    return Status::InvalidArgument(dbf_path, "a damaged table is opened for reading only");
  }
  std::unique_ptr<Table> t(new Table());
  t->env_ = &env;
  t->read_only_ = options.read_only;
  t->share_ = options.share;
  std::unique_ptr<platform::File> f;
  Status s;
  if (!options.read_only) {
    s = env.OpenFile(dbf_path, platform::OpenMode::kReadWrite, options.share, &f);
    if (s.code() == Status::Code::kAccessDenied) {
      t->read_only_ = true;
      s = env.OpenFile(dbf_path, platform::OpenMode::kRead, options.share, &f);
    }
  } else {
    s = env.OpenFile(dbf_path, platform::OpenMode::kRead, options.share, &f);
  }
  MORV_RETURN_IF_ERROR(s);
  uint64_t size = 0;
  s = f->Size(&size);
  if (!s.ok()) {
    (void)f->Close();
    return s;
  }
  t->dbf_ = std::make_unique<BufferedFile>(std::move(f), dbf_path, size);
  // From here on the destructor closes what is open.
  uint8_t first[kDbfHeaderSize] = {0};
  size_t got = 0;
  MORV_RETURN_IF_ERROR(t->dbf_->Read(0, first, sizeof first, &got));
  uint16_t hlen = got >= kDbfHeaderSize ? DecodeFixed16(first + kDbfOffHeaderLength) : 0;
  t->header_bytes_.assign(std::max<size_t>(hlen, got), 0);
  if (hlen > got && hlen <= size) {
    MORV_RETURN_IF_ERROR(t->dbf_->ReadExact(0, t->header_bytes_.data(), hlen));
  } else if (got != 0) {  // a 0-byte file leaves nothing to copy (and no buffer)
    std::memcpy(t->header_bytes_.data(), first, got);
  }
  t->schema_.alias = AliasFor(dbf_path);
  MORV_RETURN_IF_ERROR(DecodeDbfHeader(dbf_path, t->header_bytes_.data(), t->header_bytes_.size(),
                                       size, &t->header_, &t->schema_, options.salvage));
  t->header_bytes_.resize(t->header_.header_length);
  bool has_memo = false;
  for (const FieldInfo& fi : t->schema_.fields) has_memo |= fi.type == FieldType::kMemo;
  if (has_memo && !options.without_memo) {
    MemoKind kind = t->header_.memo;
    if (kind == MemoKind::kNone) {
      kind = (t->header_.version & 0x0F) == 3 ? MemoKind::kDbase3 : MemoKind::kDbase4;
    }
    MORV_RETURN_IF_ERROR(
        MemoFile::Open(env, MemoPathFor(dbf_path), kind,
                       t->read_only_ ? platform::OpenMode::kRead : platform::OpenMode::kReadWrite,
                       options.share, &t->memo_));
  }
  t->scratch_.resize(t->header_.record_length);
  *out = std::move(t);
  return Status::OK();
}

Table::~Table() { (void)Close(); }

namespace {

// The table's header only, read beside whoever has it open, damaged or not.
Status OpenHeader(platform::Env& env, const std::string& dbf_path, std::unique_ptr<Table>* table) {
  TableOptions options;
  options.share = platform::Share::kAll;
  options.read_only = true;
  options.without_memo = true;
  options.salvage = true;
  return Table::Open(env, dbf_path, options, table);
}

}  // namespace

Status ReadDbfShape(platform::Env& env, const std::string& dbf_path, DbfShape* shape) {
  *shape = DbfShape();
  std::unique_ptr<Table> table;
  MORV_RETURN_IF_ERROR(OpenHeader(env, dbf_path, &table));
  shape->record_count = table->header().declared_record_count;
  shape->header_length = table->header().header_length;
  shape->record_length = table->header().record_length;
  shape->file_size = table->file_size();
  MORV_RETURN_IF_ERROR(table->Close());
  // The decoder made sure that records have a length.
  if (shape->file_size > shape->header_length)
    shape->records_in_file = (shape->file_size - shape->header_length) / shape->record_length;
  return Status::OK();
}

Status ReadMemoShape(platform::Env& env, const std::string& dbf_path, MemoShape* shape) {
  *shape = MemoShape();
  std::unique_ptr<Table> table;
  MORV_RETURN_IF_ERROR(OpenHeader(env, dbf_path, &table));
  std::vector<std::string> names;
  for (const FieldInfo& f : table->schema().fields)
    if (f.type == FieldType::kMemo) names.push_back(f.name);
  const MemoKind kind = table->header().memo;
  MORV_RETURN_IF_ERROR(table->Close());
  if (names.empty() || kind == MemoKind::kNone) return Status::OK();
  std::unique_ptr<MemoFile> memo;
  MORV_RETURN_IF_ERROR(MemoFile::Open(env, MemoPathFor(dbf_path), kind, platform::OpenMode::kRead,
                                      platform::Share::kAll, &memo));
  shape->block = memo->block_size();
  shape->overhead = kind == MemoKind::kDbase4 ? static_cast<uint32_t>(kDbt4RunHeader) : 2;
  shape->fields = static_cast<uint32_t>(names.size());
  shape->names = std::move(names);
  return memo->Close();
}

Status CheckRecordCount(const std::string& dbf_path, const DbfShape& shape) {
  if (shape.records_in_file == shape.record_count) return Status::OK();
  return Status::Corrupt(dbf_path, "the header counts " + std::to_string(shape.record_count) +
                                       " records, the file holds " +
                                       std::to_string(shape.records_in_file));
}

Status Table::CheckWritable() const {
  if (!dbf_) return Status::Internal("table", "used after close");
  if (read_only_) return Status::AccessDenied(dbf_->path(), "table is open for reading only");
  return Status::OK();
}

Status Table::ReadRecord(uint32_t recno, uint8_t* out) {
  if (!dbf_) return Status::Internal("table", "used after close");
  if (recno < 1 || recno > header_.record_count) {
    return Status::InvalidArgument(dbf_->path(), "no record " + std::to_string(recno) + " (" +
                                                     std::to_string(header_.record_count) +
                                                     " records)");
  }
  return dbf_->ReadExact(RecordOffset(recno), out, header_.record_length);
}

Status Table::WriteRecord(uint32_t recno, const uint8_t* record, const uint8_t* before) {
  MORV_RETURN_IF_ERROR(CheckWritable());
  if (recno < 1 || recno > header_.record_count) {
    return Status::InvalidArgument(dbf_->path(), "no record " + std::to_string(recno) + " (" +
                                                     std::to_string(header_.record_count) +
                                                     " records)");
  }
  bool tell = !observers_.empty() && !suspended_;
  if (tell && before == nullptr) {
    MORV_RETURN_IF_ERROR(ReadRecord(recno, scratch_.data()));
    before = scratch_.data();
  }
  std::vector<uint8_t> old;
  if (tell) old.assign(before, before + header_.record_length);
  MORV_RETURN_IF_ERROR(dbf_->Write(RecordOffset(recno), record, header_.record_length));
  modified_ = true;
  if (!observers_.empty() && suspended_) stale_ = true;
  if (tell) {
    RecordView b{&schema_, old.data(), recno};
    RecordView a{&schema_, record, recno};
    return TellObservers([&](RecordObserver* o) { return o->OnChange(b, a); });
  }
  return Status::OK();
}

// Every observer hears of a change even when one before it failed: the
// record is in the file either way, and each index that can keep up should.
// The first failure is the result.
Status Table::TellObservers(const std::function<Status(RecordObserver*)>& tell) {
  Status first = Status::OK();
  for (RecordObserver* o : observers_) {
    Status s = tell(o);
    if (first.ok() && !s.ok()) first = s;
  }
  return first;
}

Status Table::AppendRecord(const uint8_t* record, uint32_t* recno) {
  MORV_RETURN_IF_ERROR(CheckWritable());
  if (header_.record_count == 0xFFFFFFFFu) return Status::NoSpace(dbf_->path(), "table full");
  uint32_t n = header_.record_count + 1;
  uint64_t at = RecordOffset(n);
  MORV_RETURN_IF_ERROR(dbf_->Write(at, record, header_.record_length));
  const uint8_t end = kDbfFileEnd;
  MORV_RETURN_IF_ERROR(dbf_->Write(at + header_.record_length, &end, 1));
  header_.record_count = n;
  modified_ = true;
  *recno = n;
  if (!observers_.empty()) {
    if (suspended_) {
      stale_ = true;
    } else {
      RecordView v{&schema_, record, n};
      return TellObservers([&](RecordObserver* o) { return o->OnAppend(v); });
    }
  }
  return Status::OK();
}

Status Table::ForEachRecord(const std::function<Status(const RecordView&)>& visit) {
  if (!dbf_) return Status::Internal("table", "used after close");
  // A window's worth of records (or a little more) per read, straight
  // into one buffer: a read that large bypasses the window, so a scan costs
  // one system call per 256 KiB and no copy per record.
  const uint32_t rl = header_.record_length;
  const uint32_t per_chunk = static_cast<uint32_t>((BufferedFile::kWindowBytes + rl - 1) / rl);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[static_cast<size_t>(per_chunk) * rl]);
  for (uint32_t first = 1; first <= header_.record_count;) {
    uint32_t n = std::min(per_chunk, header_.record_count - first + 1);
    MORV_RETURN_IF_ERROR(
        dbf_->ReadExact(RecordOffset(first), chunk.get(), static_cast<size_t>(n) * rl));
    for (uint32_t i = 0; i < n; ++i) {
      RecordView v{&schema_, chunk.get() + static_cast<size_t>(i) * rl, first + i};
      MORV_RETURN_IF_ERROR(visit(v));
    }
    first += n;
  }
  return Status::OK();
}

Status Table::Pack() {
  MORV_RETURN_IF_ERROR(CheckWritable());
  MORV_RETURN_IF_ERROR(dbf_->Flush());
  dbf_->Invalidate();
  const uint32_t rl = header_.record_length;
  const uint32_t per_chunk =
      std::max<uint32_t>(1, static_cast<uint32_t>(BufferedFile::kWindowBytes / rl));
  std::vector<uint8_t> in(static_cast<size_t>(per_chunk) * rl);
  std::vector<uint8_t> out(in.size());
  platform::File* raw = dbf_->raw();
  uint32_t kept = 0;
  for (uint32_t first = 1; first <= header_.record_count; first += per_chunk) {
    uint32_t n = std::min(per_chunk, header_.record_count - first + 1);
    size_t bytes = static_cast<size_t>(n) * rl;
    size_t got = 0;
    MORV_RETURN_IF_ERROR(raw->Read(RecordOffset(first), in.data(), bytes, &got));
    if (got != bytes) return Status::Corrupt(dbf_->path(), "table shorter than its record count");
    size_t w = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* r = in.data() + static_cast<size_t>(i) * rl;
      if (r[0] == kDbfDeleted) continue;
      std::memcpy(out.data() + w, r, rl);
      w += rl;
    }
    if (w != 0) MORV_RETURN_IF_ERROR(raw->Write(RecordOffset(kept + 1), out.data(), w));
    kept += static_cast<uint32_t>(w / rl);
  }
  bool changed = kept != header_.record_count;
  header_.record_count = kept;
  uint64_t end = RecordOffset(kept + 1);
  const uint8_t eof = kDbfFileEnd;
  MORV_RETURN_IF_ERROR(raw->Write(end, &eof, 1));
  MORV_RETURN_IF_ERROR(dbf_->Truncate(end + 1));
  modified_ = true;
  MORV_RETURN_IF_ERROR(WriteHeader());
  MORV_RETURN_IF_ERROR(dbf_->Flush());
  if (changed && !observers_.empty()) {
    if (suspended_) {
      stale_ = true;
    } else {
      for (RecordObserver* o : observers_) MORV_RETURN_IF_ERROR(o->OnRenumbered());
    }
  }
  return Status::OK();
}

Status Table::LockRecord(uint32_t recno) {
  if (!dbf_) return Status::Internal("table", "used after close");
  if (HoldsLock(recno)) return Status::OK();
  MORV_RETURN_IF_ERROR(dbf_->raw()->LockRange(kDbfRecordLockBase - recno, 1));
  locks_.insert(recno);
  return Status::OK();
}

Status Table::LockEveryRecord() {
  if (!dbf_) return Status::Internal("table", "used after close");
  if (HoldsAnyLock()) return Status::Internal(path(), "a record lock is held already");
  const uint32_t n = header_.record_count;
  if (n == 0) return Status::OK();
  MORV_RETURN_IF_ERROR(dbf_->raw()->LockRange(kDbfRecordLockBase - n, n));
  range_records_ = n;
  return Status::OK();
}

bool Table::HoldsLock(uint32_t recno) const {
  return (recno >= 1 && recno <= range_records_) || locks_.count(recno) != 0;
}

Status Table::UnlockAll() {
  Status first;
  if (!dbf_) {
    locks_.clear();
    range_records_ = 0;
    return first;
  }
  if (range_records_ != 0) {
    first = dbf_->raw()->UnlockRange(kDbfRecordLockBase - range_records_, range_records_);
    range_records_ = 0;
  }
  for (uint32_t r : locks_) {
    Status s = dbf_->raw()->UnlockRange(kDbfRecordLockBase - r, 1);
    if (first.ok() && !s.ok()) first = s;
  }
  locks_.clear();
  return first;
}

void Table::AddObserver(RecordObserver* observer) { observers_.push_back(observer); }

void Table::RemoveObserver(RecordObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Table::SetProductionIndexFlag(bool on) {
  header_.production_index = on;
  header_bytes_[kDbfOffProductionIndex] = on ? 1 : 0;
  header_dirty_ = true;
}

void Table::SetFieldIndexFlag(size_t field, bool on) {
  size_t at = kDbfHeaderSize + field * kDbfDescriptorSize + kFieldOffIndexFlag;
  if (field >= schema_.fields.size() || at >= header_bytes_.size()) return;
  header_bytes_[at] = on ? 1 : 0;
  if (field < header_.field_index_flags.size()) header_.field_index_flags[field] = on ? 1 : 0;
  header_dirty_ = true;
}

Status Table::WriteHeader() {
  if (modified_) {
    platform::LocalTime now = env_->Now();
    header_.year = now.year;
    header_.month = now.month;
    header_.day = now.day;
  }
  PutDbfCountAndDate(header_bytes_.data(), header_.record_count, header_.year, header_.month,
                     header_.day);
  MORV_RETURN_IF_ERROR(dbf_->Write(0, header_bytes_.data(), kDbfHeaderSize));
  if (header_dirty_) {
    MORV_RETURN_IF_ERROR(dbf_->Write(0, header_bytes_.data(), header_bytes_.size()));
  }
  modified_ = false;
  header_dirty_ = false;
  return Status::OK();
}

Status Table::Flush() {
  if (!dbf_) return Status::OK();
  Status s;
  if (!read_only_ && (modified_ || header_dirty_)) s = WriteHeader();
  if (s.ok()) s = dbf_->Flush();
  if (memo_) {
    Status m = read_only_ ? Status::OK() : memo_->Flush();
    if (s.ok()) s = m;
  }
  return s;
}

Status Table::Close() {
  if (!dbf_) return Status::OK();
  Status s = Flush();
  Status u = UnlockAll();
  if (s.ok()) s = u;
  if (memo_) {
    Status m = memo_->Close();
    if (s.ok()) s = m;
    memo_.reset();
  }
  Status c = dbf_->Close();
  if (s.ok()) s = c;
  dbf_.reset();
  return s;
}

}  // namespace morv::xbase
