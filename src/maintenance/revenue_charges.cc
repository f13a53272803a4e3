// The revenue charge dump: BackupRevenueCodeChargeData writes one line
// "code|charge" CR LF per live revcode record with a non-zero charge, in
// BY_CODE order, to PrivateDirectory + "revupdmp.txt"; the restore writes
// the charge of every line whose code has four characters back into the
// record whose code is exactly that (not a longer code beginning with it),
// each record locked while it is changed. The restore reads the dump twice:
// first to check that every charge it would write fits REV_CHGS (a charge too
// wide for the field would be stored as "*****"), then to write them; one
// that does not fit fails the restore before any record changes.
//
// Both stream: the backup writes the lines to "revupdmp.tmp" and renames it
// into place once the scan has succeeded (a failed backup leaves no dump);
// the restore reads the dump a block at a time. Memory stays bounded by the
// block size whatever the table's size.
//
// A revcode table without the BY_CODE tag or the REV_CODE / REV_CHGS fields
// fails with the operation's own message ("Unable to back up/restore Revenue
// Codes charges data."), as does a dump that cannot be written or read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/call_error.h"
#include "engine/engine.h"
#include "maintenance/charge_text.h"
#include "maintenance/engine_context.h"
#include "maintenance/maintenance.h"
#include "platform/stored_name.h"

namespace morv {
namespace {

constexpr const char* kDumpName = "revupdmp.txt";
constexpr const char* kDumpTempName = "revupdmp.tmp";
constexpr const char* kBackupFailed = "Unable to back up Revenue Codes charges data.";
constexpr const char* kRestoreFailed = "Unable to restore Revenue Codes charges data.";
constexpr const char* kOpenFailed = "Unable to open Revenue Codes reference file.";
constexpr size_t kBlock = 64 * 1024;
// Longer lines cannot hold a code and a charge; they are kept only up to here.
constexpr size_t kMaxLine = 1024;

// revcode.dbf with revcode.mdx, closed (index first, table unlocked) and the
// engine's pending error cleared when it goes out of scope.
class RevcodeTable {
 public:
  RevcodeTable(engine::CODE4* c4, const Directories& dirs) : c4_(c4) {
    if (c4_ == nullptr) return;
    table_ = engine::d4open(c4_, (dirs.DataDirectory + "revcode.dbf").c_str());
    if (table_ != nullptr)
      index_ = engine::i4open(table_, (dirs.DataDirectory + "revcode.mdx").c_str());
  }
  ~RevcodeTable() {
    if (index_ != nullptr) engine::i4close(index_);
    if (table_ != nullptr) {
      engine::d4unlock(table_);
      engine::d4close(table_);
    }
    if (c4_ != nullptr) engine::code4errorCode(c4_, 0);
  }
  RevcodeTable(const RevcodeTable&) = delete;
  RevcodeTable& operator=(const RevcodeTable&) = delete;

  bool opened() const { return table_ != nullptr && index_ != nullptr; }
  engine::DATA4* table() const { return table_; }

  // Selects BY_CODE; false when the index lacks it.
  bool SelectByCode() {
    engine::TAG4* tag = engine::d4tag(table_, "BY_CODE");
    if (tag == nullptr) return false;
    return engine::d4tagSelectP(table_, tag) >= 0;
  }

 private:
  engine::CODE4* c4_;
  engine::DATA4* table_ = nullptr;
  engine::INDEX4* index_ = nullptr;
};

// Appends bytes to a file through a fixed buffer.
class BufferedWriter {
 public:
  explicit BufferedWriter(platform::File& file) : file_(file) { buffer_.reserve(kBlock); }
  bool Append(const std::string& text) {
    buffer_ += text;
    return buffer_.size() < kBlock || Flush();
  }
  bool Flush() {
    if (buffer_.empty()) return true;
    if (!file_.Write(offset_, buffer_.data(), buffer_.size()).ok()) return false;
    offset_ += buffer_.size();
    buffer_.clear();
    return true;
  }

 private:
  platform::File& file_;
  std::string buffer_;
  uint64_t offset_ = 0;
};

// Splits a file into lines at CR, LF or CR LF, a block at a time.
class LineReader {
 public:
  explicit LineReader(platform::File& file) : file_(file) {}

  // Next line into *line (without its break); false at the end of the file
  // or on a read error (then failed() is true).
  bool Next(std::string* line) {
    line->clear();
    bool have_chars = false;
    for (;;) {
      if (pos_ == buffer_.size()) {
        if (at_end_ || !Fill()) return have_chars;
        if (pos_ == buffer_.size()) return have_chars;
      }
      const char c = buffer_[pos_++];
      if (skip_lf_) {
        skip_lf_ = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        skip_lf_ = c == '\r';
        return true;
      }
      have_chars = true;
      if (line->size() < kMaxLine) {
        *line += c;
      } else {
        overlong_ = true;
      }
    }
  }
  // The last line returned was cut at kMaxLine.
  bool overlong() {
    const bool was = overlong_;
    overlong_ = false;
    return was;
  }
  bool failed() const { return failed_; }

 private:
  bool Fill() {
    buffer_.resize(kBlock);
    size_t got = 0;
    if (!file_.Read(offset_, buffer_.data(), buffer_.size(), &got).ok()) {
      failed_ = true;
      at_end_ = true;
      buffer_.clear();
      pos_ = 0;
      return false;
    }
    buffer_.resize(got);
    pos_ = 0;
    offset_ += got;
    if (got == 0) at_end_ = true;
    return got != 0;
  }

  platform::File& file_;
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool at_end_ = false;
  bool skip_lf_ = false;
  bool overlong_ = false;
  bool failed_ = false;
};

// The positioning scan of the backup, writing each line as it goes: the
// code as the field holds it (its whole width, so that a code shorter than
// the field finds its record again) and the charge as it is stored. Two
// records of one code with different charges cannot both be restored (a
// restore writes one record per code): the backup refuses them rather than
// keep one. Returns false with CallErrorText set.
bool WriteChargeLines(engine::DATA4* table, const std::string& dbf, BufferedWriter& out) {
  int rc = engine::d4top(table);
  std::string last_code, last_charge;
  long last_record = 0;
  if (rc == engine::r4success || rc == engine::r4eof) {
    engine::FIELD4* code_field = engine::d4field(table, "REV_CODE");
    engine::FIELD4* charge_field = engine::d4field(table, "REV_CHGS");
    if (code_field == nullptr || charge_field == nullptr) {
      CallErrorCause() = dbf + " lacks REV_CODE or REV_CHGS";
      return FailWith(kBackupFailed);
    }
    while (rc == engine::r4success) {
      if (engine::d4deleted(table) == 0) {
        const std::string code = engine::f4str(code_field);
        double charge = 0;
        if (engine::f4double2(charge_field, &charge) < 0) return FailWith(kBackupFailed);
        if (charge != 0) {
          const long record = engine::d4recNoLow(table);
          for (char c : code) {
            if (static_cast<unsigned char>(c) < 32) {
              CallErrorCause() = dbf + " record " + std::to_string(record) +
                                 ": the code holds a control character, which a dump line "
                                 "cannot carry";
              return FailWith(kBackupFailed);
            }
          }
          std::string text = ChargeTextOfField(engine::f4str(charge_field));
          if (text.empty()) text = FormatCharge(charge);
          if (code == last_code) {
            if (text != last_charge) {
              CallErrorCause() = dbf + " records " + std::to_string(last_record) + " and " +
                                 std::to_string(record) + " have the same code " + code +
                                 " with different charges (" + last_charge + ", " + text +
                                 "); a restore can write only one";
              return FailWith(kBackupFailed);
            }
          } else if (!out.Append(code + "|" + text + "\r\n")) {
            return FailWith(kBackupFailed);
          }
          last_code = code;
          last_charge = text;
          last_record = record;
        }
      }
      rc = engine::d4skip(table, 1);
    }
  }
  if (rc != engine::r4success && rc != engine::r4eof) return FailWith(kBackupFailed);
  return out.Flush() || FailWith(kBackupFailed);
}

// The blank-padded field text holds exactly `code`.
bool HasExactlyCode(std::string_view field_text, std::string_view code) {
  return field_text.substr(0, code.size()) == code &&
         field_text.find_first_not_of(' ', code.size()) == std::string_view::npos;
}

// The dump read against revcode, BY_CODE selected.
class DumpReader {
 public:
  DumpReader(engine::CODE4* c4, engine::DATA4* table, engine::FIELD4* code_field,
             engine::FIELD4* charge_field, platform::File& file, const std::string& path)
      : c4_(c4), table_(table), code_field_(code_field), file_(file), path_(path) {
    fields_.code_width = engine::f4len(code_field);
    fields_.charge_width = engine::f4len(charge_field);
    fields_.charge_decimals = engine::f4decimals(charge_field);
  }

  // Reads the dump from its start and calls apply(stored charge) with the
  // record of the line's code current, for every line that changes a
  // charge (not 0, a record with exactly that code). Every line is read
  // strictly (ParseChargeLine): the first that is not a valid line, a
  // charge the field cannot hold exactly (StoredCharge), or a second line
  // for a code a line before already set, ends the walk with e4data and the
  // cause naming the line. The first result of apply other than 0 ends the
  // walk and is returned; so is an engine error of a seek, a read error of
  // the dump, or an error left pending by a record read after its seek.
  template <typename Apply>
  int ForEach(Apply apply) {
    int r = engine::r4success;
    LineReader lines(file_);
    std::string line;
    std::string why;
    uint64_t number = 0;
    // The line that set each record's charge: two for one code would leave
    // only the last one's charge.
    std::unordered_map<long, uint64_t> set_by;
    while (lines.Next(&line)) {
      ++number;
      ChargeLine parsed;
      if (lines.overlong()) {
        why = "it is longer than " + std::to_string(kMaxLine) + " characters";
        return BadLine(number, why);
      }
      if (!ParseChargeLine(line, fields_, number == 1, &parsed, &why)) return BadLine(number, why);
      if (parsed.zero()) continue;
      // A seek also succeeds on a longer code that begins with this one;
      // only the record with exactly this code counts. An engine error is no
      // missing code: it ends the walk.
      const int found = engine::d4seek(table_, parsed.code.c_str());
      if (found < 0) return found;
      if (found != engine::r4success || !HasExactlyCode(engine::f4str(code_field_), parsed.code))
        continue;
      const auto [at, added] = set_by.emplace(engine::d4recNoLow(table_), number);
      if (!added)
        return BadLine(number, "a second charge for code " + parsed.code + " (line " +
                                   std::to_string(at->second) + " has one)");
      std::string stored;
      if (!StoredCharge(parsed, fields_, &stored, &why)) return BadLine(number, why);
      r = apply(stored);
      if (r != 0) return r;
    }
    if (lines.failed()) {
      CallErrorCause() = path_ + ": cannot be read";
      return engine::e4read;
    }
    // A record that could not be read after its seek left its error pending,
    // and its code may have been passed over as not found.
    if (const int pending = engine::error4code(c4_); pending < 0) return pending;
    return r;
  }

 private:
  int BadLine(uint64_t number, const std::string& why) {
    CallErrorCause() = path_ + " line " + std::to_string(number) + ": " + why;
    return engine::e4data;
  }

  engine::CODE4* c4_;
  engine::DATA4* table_;
  engine::FIELD4* code_field_;
  platform::File& file_;
  const std::string& path_;
  ChargeFields fields_;
};

// Opens revcode with BY_CODE and reads the dump: the check alone when
// `write` is false, else the check and then the writing. False with
// CallErrorText set.
bool RestoreCharges(platform::Env& env, const Directories& dirs, bool write) {
  const std::string dump = dirs.PrivateDirectory + kDumpName;
  std::unique_ptr<platform::File> file;
  Status opened = env.OpenFile(dump, platform::OpenMode::kRead, platform::Share::kAll, &file);
  if (!opened.ok()) {
    CallErrorCause() = opened.ToString();
    return FailWith(kRestoreFailed);
  }
  bool ok = true;
  {
    MaintenanceContext context(env);
    RevcodeTable revcode(context.get(), dirs);
    if (!revcode.opened()) {
      ok = FailWith(kOpenFailed);
    } else if (!revcode.SelectByCode()) {
      CallErrorCause() = dirs.DataDirectory + "revcode.mdx has no tag BY_CODE";
      ok = FailWith(kRestoreFailed);
    } else {
      engine::DATA4* table = revcode.table();
      int r = engine::d4top(table);
      if (r == engine::r4success || r == engine::r4eof) {
        engine::FIELD4* charge_field = engine::d4field(table, "REV_CHGS");
        engine::FIELD4* code_field = engine::d4field(table, "REV_CODE");
        if (charge_field == nullptr || code_field == nullptr) {
          CallErrorCause() = dirs.DataDirectory + "revcode.dbf lacks REV_CODE or REV_CHGS";
          r = engine::e4fieldName;
        } else {
          DumpReader reader(context.get(), table, code_field, charge_field, *file, dump);
          // Every line is checked before the first record changes.
          r = reader.ForEach([](const std::string&) { return 0; });
          if (write && (r == engine::r4success || r == engine::r4eof)) {
            r = reader.ForEach([&](const std::string& stored) {
              const int locked = engine::d4lockInternal(
                  table, static_cast<unsigned long>(engine::d4recNoLow(table)), 1, 1);
              if (locked != 0) return locked;
              // The text as the field stores it: exact, nothing rounded.
              engine::f4assign(charge_field, stored.c_str());
              return engine::d4unlock(table);
            });
          }
        }
      }
      if (r != engine::r4success && r != engine::r4eof) ok = FailWith(kRestoreFailed);
    }
  }
  if (!file->Close().ok() && ok) ok = FailWith(kRestoreFailed);
  return ok;
}

}  // namespace

bool BackupRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs) {
  // A dump written again keeps the name the old one had (when the folder
  // cannot be listed, the dump's own name serves).
  std::string dump = dirs.PrivateDirectory + kDumpName;
  if (!platform::StoredName(env, dump, &dump).ok()) dump = dirs.PrivateDirectory + kDumpName;
  const std::string temp = dirs.PrivateDirectory + kDumpTempName;
  if (env.FileExists(dump)) {
    (void)env.RemoveFile(dump);
    if (env.FileExists(dump)) {
      return FailWith("Unable to delete temporary Revenue Code charge data file.");
    }
  }

  bool written = false;
  {
    MaintenanceContext context(env);
    RevcodeTable revcode(context.get(), dirs);
    if (!revcode.opened()) return FailWith(kOpenFailed);
    if (!revcode.SelectByCode()) return FailWith(kBackupFailed);

    std::unique_ptr<platform::File> file;
    if (!env.OpenFile(temp, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file).ok()) {
      return FailWith(kBackupFailed);
    }
    BufferedWriter out(*file);
    written = WriteChargeLines(revcode.table(), dirs.DataDirectory + "revcode.dbf", out);
    if (!file->Close().ok() && written) written = FailWith(kBackupFailed);
  }
  if (written && !env.Rename(temp, dump).ok()) written = FailWith(kBackupFailed);
  if (!written) (void)env.RemoveFile(temp);
  return written;
}

bool RestoreRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs) {
  if (!env.FileExists(dirs.PrivateDirectory + kDumpName)) return true;
  return RestoreCharges(env, dirs, true);
}

Status CheckRevenueChargeDump(platform::Env& env, const Directories& dirs) {
  const std::string dump = dirs.PrivateDirectory + kDumpName;
  if (!env.FileExists(dump)) return Status::OK();
  // The call's texts are the export's; the check leaves them as they were.
  const std::string text = CallErrorText(), cause = CallErrorCause();
  CallErrorText().clear();
  CallErrorCause().clear();
  Status s;
  if (!RestoreCharges(env, dirs, false))
    s = Status::InvalidArgument(CallErrorText(), CallErrorCause());
  CallErrorText() = text;
  CallErrorCause() = cause;
  return s;
}

}  // namespace morv
