// RepairDbfHeader: reconciles the first 12 bytes of a .dbf with the file's
// size, working on the raw file.
//
//   off size field
//     0    4 carried along unchanged (version byte, date of last update)
//     4    4 record count, uint32 LE
//     8    2 header length, uint16 LE
//    10    2 record length, uint16 LE
//
// The size the header implies is count * record length + header length + 1
// (the last byte is the end-of-file marker 0x1A), computed in signed 32-bit
// arithmetic as the application does: when that overflows, only header
// length + 1 is expected. A difference of whole records (possibly plus the
// missing marker, which is then appended) is a wrong record count; a small
// unaligned tail (at most 3 percent) is garbage after the last record.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/maintenance.h"
#include "xbase/dbf_format.h"

namespace morv {
namespace {

constexpr uint8_t kEndOfFile = xbase::kDbfFileEnd;
constexpr size_t kHeaderBytes = 12;

// count * record length + header length + 1 in int32, or header length + 1
// when the product or a sum leaves the int32 range.
int64_t ExpectedSize(uint32_t count, uint16_t header_length, uint16_t record_length) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const int64_t fallback = int64_t{header_length} + 1;
  const int64_t product = int64_t{count} * record_length;
  if (product > kMax) return fallback;
  if (product + header_length > kMax) return fallback;
  if (product + header_length + 1 > kMax) return fallback;
  return product + header_length + 1;
}

// One pass of the repair. With `write` false nothing is written: the pass
// goes on as if each change had been made, and `findings` (when given) tells
// what is wrong and what the repair does or would do about it.
class Repair {
 public:
  Repair(const std::string& path, platform::File& file, bool write,
         std::vector<std::string>* findings)
      : path_(path), file_(file), write_(write), findings_(findings) {}

  // OK when the file agrees with its header or was made to; otherwise why
  // not (a file error, or a header the repair cannot act on).
  Status Run() {
    uint64_t raw_size = 0;
    MORV_RETURN_IF_ERROR(file_.Size(&raw_size));
    if (raw_size <= kHeaderBytes) return Status::OK();
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_.Read(0, header_, kHeaderBytes, &got));
    if (got < kHeaderBytes) return Status::OK();
    if (raw_size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2))
      return Status::Corrupt(path_, "the file is too large for its header");
    int64_t size = static_cast<int64_t>(raw_size);

    const uint32_t count = xbase::DbfRecordCount(header_);
    const uint16_t header_length = xbase::DbfHeaderLength(header_);
    const uint16_t record_length = xbase::DbfRecordLength(header_);
    if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      return Refuse("record count " + std::to_string(count) +
                    " in the header is out of range; the repair leaves the file as it is");
    }
    const int64_t expected = ExpectedSize(count, header_length, record_length);
    if (expected == size) return Status::OK();

    // Record count repair.
    if (record_length == 0) {
      return Refuse("record length 0 in the header and a size of " + std::to_string(size) +
                    " bytes; the repair leaves the file as it is");
    }
    int64_t d = std::llabs(expected - size);
    if (d % record_length != 0 && (d - 1) % record_length == 0) {
      uint8_t last = 0;
      MORV_RETURN_IF_ERROR(ReadByte(size - 1, &last));
      if (last != kEndOfFile) {
        Note("the end-of-file marker 0x1A is missing; the repair appends it");
        if (write_) MORV_RETURN_IF_ERROR(file_.Write(static_cast<uint64_t>(size), &kEndOfFile, 1));
        size += 1;
        d = std::llabs(expected - size);
      }
    }
    if (d % record_length == 0) {
      const int64_t new_count = (size - header_length - 1) / record_length;
      if (new_count < 0 || new_count > std::numeric_limits<int32_t>::max()) {
        return Refuse("the file is too short for its header; the repair leaves it as it is");
      }
      if (new_count != count) {
        Note("the header says " + std::to_string(count) + " records, the file holds " +
             std::to_string(new_count) + "; the repair sets the count to " +
             std::to_string(new_count));
      }
      xbase::PutDbfRecordCount(header_, static_cast<uint32_t>(new_count));
      return write_ ? file_.Write(0, header_, kHeaderBytes) : Status::OK();
    }

    // Tail repair.
    const int64_t surplus = size - expected;
    if (surplus <= 0 || surplus % record_length == 0) {
      Note("the file is " + std::to_string(-surplus) +
           " bytes shorter than its header says, not by whole records; the repair leaves it "
           "as it is");
      return Status::OK();
    }
    uint8_t marker = 0;
    MORV_RETURN_IF_ERROR(ReadByte(expected - 1, &marker));
    if (marker == kEndOfFile) {
      Note(std::to_string(surplus) +
           " bytes after the end-of-file marker; the repair cuts them off");
      return Cut(expected);
    }
    // The percentage of garbage, as the application computes it.
    const double percent = 100.0 / (static_cast<double>(expected) / static_cast<double>(surplus));
    if (percent <= 3.0) {
      Note(std::to_string(surplus) +
           " bytes of garbage after the last record; the repair writes the end-of-file "
           "marker and cuts them off");
      if (write_)
        MORV_RETURN_IF_ERROR(file_.Write(static_cast<uint64_t>(expected - 1), &kEndOfFile, 1));
      return Cut(expected);
    }
    Note(std::to_string(surplus) + " bytes more than the header says (more than 3 percent of " +
         std::to_string(expected) + "); the repair leaves the file as it is");
    return Status::OK();
  }

 private:
  Status ReadByte(int64_t offset, uint8_t* byte) {
    size_t got = 0;
    MORV_RETURN_IF_ERROR(file_.Read(static_cast<uint64_t>(offset), byte, 1, &got));
    if (got != 1) return Status::IoError(path_, "byte " + std::to_string(offset) + " not read");
    return Status::OK();
  }
  Status Cut(int64_t length) {
    return write_ ? file_.Truncate(static_cast<uint64_t>(length)) : Status::OK();
  }
  void Note(const std::string& finding) {
    if (findings_ != nullptr) findings_->push_back(finding);
  }
  // A header the repair cannot act on: noted, and the repair's failure.
  Status Refuse(const std::string& finding) {
    Note(finding);
    return Status::Corrupt(path_, finding);
  }

  const std::string& path_;
  platform::File& file_;
  const bool write_;
  std::vector<std::string>* findings_;
  uint8_t header_[kHeaderBytes] = {};
};

}  // namespace

Status RepairDbfHeader(platform::Env& env, const std::string& dbf_path) {
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(
      env.OpenFile(dbf_path, platform::OpenMode::kReadWrite, platform::Share::kDenyWrite, &file));
  const Status repaired = Repair(dbf_path, *file, true, nullptr).Run();
  const Status closed = file->Close();
  return repaired.ok() ? closed : repaired;
}

Status CheckDbfHeader(platform::Env& env, const std::string& dbf_path,
                      std::vector<std::string>* findings) {
  findings->clear();
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(
      env.OpenFile(dbf_path, platform::OpenMode::kRead, platform::Share::kAll, &file));
  const Status read = Repair(dbf_path, *file, false, findings).Run();
  Status closed = file->Close();
  // A header the repair would refuse is a finding, not a failure to look.
  if (!read.ok() && findings->empty()) return read;
  return closed;
}

}  // namespace morv
