// Table: one open .dbf (with its .dbt when the table has memo fields),
// read and written by record number.
//
// Contract:
//  - Open checks the whole header (dbf_format.h); afterwards no read or
//    write goes outside [0, header length + record count * record length]
//    except the append of the next record and the 0x1A after the last one.
//  - Writes are buffered (BufferedFile); they reach the file on Flush,
//    Close, Pack, or when the buffer has to move. Flush also writes the
//    record count and, when anything changed, the date of last update.
//  - Every append, change and pack is told to the registered observers
//    before the call returns, unless observers are suspended: then the table
//    only remembers that they are stale (an index rebuild must follow).
//  - Record locks are byte-range locks on the .dbf at the dBASE IV offsets
//    (byte 4026531838 - n for record n), released by UnlockAll or Close.
//    LockEveryRecord takes the bytes of records 1..count in one range.
//  - Memory is bounded: a few records and two 256 KiB buffers, whatever the
//    table's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/buffered_file.h"
#include "xbase/dbf_format.h"
#include "xbase/memo_file.h"
#include "xbase/record.h"

namespace morv::xbase {

struct TableOptions {
  // Deny other writers (others may still read). kAll lets others write too.
  platform::Share share = platform::Share::kDenyWrite;
  // Open for reading only. When false and the file may not be written
  // (read-only attribute), the table is opened for reading and every write
  // fails with AccessDenied.
  bool read_only = false;
  // Reading a damaged table as far as it goes (only with read_only):
  // without_memo opens a table with memo fields without its .dbt (memo()
  // is null, memo texts cannot be read); salvage accepts a header whose
  // record count goes past the end of the file and reads the whole records
  // there are (record_count() counts those, header().declared_record_count
  // keeps what the header says).
  bool without_memo = false;
  bool salvage = false;
};

inline constexpr uint64_t kDbfRecordLockBase = 4026531838ull;

class Table final : public RecordSource {
 public:
  static Status Open(platform::Env& env, const std::string& dbf_path, const TableOptions& options,
                     std::unique_ptr<Table>* out);
  ~Table() override;

  const Schema& schema() const override { return schema_; }
  uint32_t record_count() const override { return header_.record_count; }
  Status ForEachRecord(const std::function<Status(const RecordView&)>& visit) override;

  const std::string& path() const { return dbf_->path(); }
  const DbfHeader& header() const { return header_; }
  uint64_t file_size() const { return dbf_->size(); }
  bool read_only() const { return read_only_; }
  // The memo file, or null when the table has no memo field.
  MemoFile* memo() { return memo_.get(); }

  // Copies record recno (1..count) into out (record_length bytes).
  Status ReadRecord(uint32_t recno, uint8_t* out);
  // Replaces record recno. before (may be null) is the record as it was, for
  // the observers; when null it is read back first if an observer needs it.
  Status WriteRecord(uint32_t recno, const uint8_t* record, const uint8_t* before = nullptr);
  // Appends record as record count + 1; *recno tells its number.
  Status AppendRecord(const uint8_t* record, uint32_t* recno);
  // Removes the records marked deleted, renumbering the rest, and shortens
  // the file. Memo blocks of removed records stay in the .dbt, unused.
  Status Pack();

  // Locks record recno's byte; OK at once when this table holds it already
  // (alone or in the range of every record). Busy when another holds it.
  Status LockRecord(uint32_t recno);
  // Locks the bytes of every record the table holds (1..record count) in
  // one range, as one call. Only while no record lock is held; Busy when
  // another handle holds any of those bytes.
  Status LockEveryRecord();
  // Whether this table holds record recno's lock (alone or in the range).
  bool HoldsLock(uint32_t recno) const;
  bool HoldsAnyLock() const { return range_records_ != 0 || !locks_.empty(); }
  // Whether the range of every record is the only lock held, and holds recno.
  bool RangeLockCovers(uint32_t recno) const {
    return recno >= 1 && recno <= range_records_ && locks_.empty();
  }
  Status UnlockAll();
  // The share mode the table was opened with.
  platform::Share share() const { return share_; }

  void AddObserver(RecordObserver* observer);
  void RemoveObserver(RecordObserver* observer);
  void SetObserversSuspended(bool suspended) { suspended_ = suspended; }
  bool observers_suspended() const { return suspended_; }
  // True when a change was made while observers were suspended.
  bool observers_stale() const { return stale_; }
  void ClearObserversStale() { stale_ = false; }

  // Header flags kept in step with the production index (written on Flush).
  void SetProductionIndexFlag(bool on);
  void SetFieldIndexFlag(size_t field, bool on);

  Status Flush();
  Status Close();

 private:
  Table() = default;
  uint64_t RecordOffset(uint32_t recno) const {
    return header_.header_length + static_cast<uint64_t>(recno - 1) * header_.record_length;
  }
  Status CheckWritable() const;
  Status WriteHeader();
  Status TellObservers(const std::function<Status(RecordObserver*)>& tell);

  platform::Env* env_ = nullptr;
  std::unique_ptr<BufferedFile> dbf_;
  std::unique_ptr<MemoFile> memo_;
  DbfHeader header_;
  std::vector<uint8_t> header_bytes_;  // the header as read (kept byte for byte)
  Schema schema_;
  bool read_only_ = false;
  bool modified_ = false;      // records changed since the last header write
  bool header_dirty_ = false;  // header bytes to be written
  std::vector<RecordObserver*> observers_;
  bool suspended_ = false;
  bool stale_ = false;
  std::set<uint32_t> locks_;
  uint32_t range_records_ = 0;  // records 1..range_records_ locked as one range
  platform::Share share_ = platform::Share::kAll;
  std::vector<uint8_t> scratch_;
};

// A .dbf's header as Table::Open decodes and checks it (a record count past
// the end of the file accepted, the memo file not opened), with what the
// file's size says.
struct DbfShape {
  uint32_t record_count = 0;  // as the header states it
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint64_t file_size = 0;
  uint64_t records_in_file = 0;  // whole records after the header
};
Status ReadDbfShape(platform::Env& env, const std::string& dbf_path, DbfShape* shape);
// Corrupt, "the header counts N records, the file holds M", when the two
// differ: every reader trusts the count, so records past a short count are
// invisible and a count past the end fails part of the way.
Status CheckRecordCount(const std::string& dbf_path, const DbfShape& shape);

// What a memo text of a table takes in its .dbt: whole blocks of `block`
// bytes for the text and `overhead` bytes more (the dBASE IV run header,
// the dBASE III end mark); with the memo fields a record has. All 0 (no
// names) for a table without memo fields. Not OK when the .dbf header does not decode
// or, with memo fields, the .dbt cannot be read.
struct MemoShape {
  uint32_t block = 0;
  uint32_t overhead = 0;
  uint32_t fields = 0;
  std::vector<std::string> names;  // of the memo fields, upper case
};
Status ReadMemoShape(platform::Env& env, const std::string& dbf_path, MemoShape* shape);

// "C:\DATA\BSCLAIM.DBF" -> "C:\DATA\BSCLAIM.DBT" (the extension's letter
// case follows the table's; ".dbt" appended when there is no extension).
std::string MemoPathFor(const std::string& dbf_path);
// "C:\DATA\bsclaim.dbf" -> "BSCLAIM".
std::string AliasFor(const std::string& dbf_path);

}  // namespace morv::xbase
