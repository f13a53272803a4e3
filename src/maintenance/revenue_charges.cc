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

#include "common/failure.h"
#include "common/messages.h"
#include "engine/engine.h"
#include "engine/handles.h"
#include "maintenance/charge_text.h"
#include "maintenance/maintenance.h"
#include "platform/stored_name.h"

namespace morv {
namespace {

constexpr const char* kDumpName = "revupdmp.txt";
constexpr const char* kDumpTempName = "revupdmp.tmp";
constexpr size_t kBlock = 64 * 1024;
// Longer lines cannot hold a code and a charge; they are kept only up to here.
constexpr size_t kMaxLine = 1024;

// revcode.dbf with revcode.mdx (closed, index first and the table unlocked,
// when the OpenTable goes).
Status OpenRevcode(const Directories& dirs, engine::OpenTable* revcode) {
  MORV_RETURN_IF_ERROR(revcode->Open(dirs.DataDirectory + "revcode.dbf"));
  return revcode->OpenIndex(dirs.DataDirectory + "revcode.mdx");
}

// Selects BY_CODE; NotFound when the index lacks it.
Status SelectByCode(engine::OpenTable& revcode) {
  engine::TAG4* tag = engine::d4tag(revcode.data(), "BY_CODE");
  if (tag == nullptr) return Status::NotFound(revcode.path(), "no tag BY_CODE");
  if (engine::d4tagSelectP(revcode.data(), tag) < 0) return revcode.Error("selecting BY_CODE");
  return Status::OK();
}

// Appends bytes to a file through a fixed buffer.
class BufferedWriter {
 public:
  BufferedWriter(platform::File& file, const std::string& path) : file_(file), path_(path) {
    buffer_.reserve(kBlock);
  }
  [[nodiscard]] Status Append(const std::string& text) {
    buffer_ += text;
    return buffer_.size() < kBlock ? Status::OK() : Flush();
  }
  [[nodiscard]] Status Flush() {
    if (buffer_.empty()) return Status::OK();
    if (Status s = file_.Write(offset_, buffer_.data(), buffer_.size()); !s.ok())
      return StepFailed("writing " + path_, s);
    offset_ += buffer_.size();
    buffer_.clear();
    return Status::OK();
  }

 private:
  platform::File& file_;
  const std::string& path_;
  std::string buffer_;
  uint64_t offset_ = 0;
};

// Splits a file into lines at CR, LF or CR LF, a block at a time.
class LineReader {
 public:
  LineReader(platform::File& file, const std::string& path) : file_(file), path_(path) {}

  // Next line into *line (without its break), *got false at the end of the
  // file; not OK on a read error.
  [[nodiscard]] Status Next(std::string* line, bool* got) {
    line->clear();
    *got = false;
    for (;;) {
      if (pos_ == buffer_.size()) {
        if (at_end_) return Status::OK();
        MORV_RETURN_IF_ERROR(Fill());
        if (pos_ == buffer_.size()) return Status::OK();
      }
      const char c = buffer_[pos_++];
      if (skip_lf_) {
        skip_lf_ = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        skip_lf_ = c == '\r';
        *got = true;
        return Status::OK();
      }
      *got = true;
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

 private:
  Status Fill() {
    buffer_.resize(kBlock);
    size_t got = 0;
    if (Status s = file_.Read(offset_, buffer_.data(), buffer_.size(), &got); !s.ok()) {
      at_end_ = true;
      buffer_.clear();
      pos_ = 0;
      return StepFailed("reading " + path_, s);
    }
    buffer_.resize(got);
    pos_ = 0;
    offset_ += got;
    if (got == 0) at_end_ = true;
    return Status::OK();
  }

  platform::File& file_;
  const std::string& path_;
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool at_end_ = false;
  bool skip_lf_ = false;
  bool overlong_ = false;
};

// The positioning scan of the backup, writing each line as it goes: the
// code as the field holds it (its whole width, so that a code shorter than
// the field finds its record again) and the charge as it is stored. Two
// records of one code with different charges cannot both be restored (a
// restore writes one record per code): the backup refuses them rather than
// keep one.
Status WriteChargeLines(engine::OpenTable& revcode, BufferedWriter& out) {
  engine::DATA4* table = revcode.data();
  int rc = engine::d4top(table);
  std::string last_code, last_charge;
  long last_record = 0;
  if (rc == engine::r4success || rc == engine::r4eof) {
    engine::FIELD4* code_field = engine::d4field(table, "REV_CODE");
    engine::FIELD4* charge_field = engine::d4field(table, "REV_CHGS");
    if (code_field == nullptr || charge_field == nullptr)
      return revcode.Error("lacks REV_CODE or REV_CHGS");
    while (rc == engine::r4success) {
      if (engine::d4deleted(table) == 0) {
        const std::string code = engine::f4str(code_field);
        double charge = 0;
        if (engine::f4double2(charge_field, &charge) < 0)
          return revcode.Error("reading the charge of " + code);
        if (charge != 0) {
          const long record = engine::d4recNoLow(table);
          const std::string at = revcode.path() + " record " + std::to_string(record);
          for (char c : code) {
            if (static_cast<unsigned char>(c) < 32)
              return Status::InvalidArgument(
                  at, "the code holds a control character, which a dump line cannot carry");
          }
          std::string text = ChargeTextOfField(engine::f4str(charge_field));
          if (text.empty()) text = FormatCharge(charge);
          if (code == last_code) {
            if (text != last_charge)
              return Status::InvalidArgument(revcode.path() + " records " +
                                             std::to_string(last_record) + " and " +
                                             std::to_string(record) + " have the same code " +
                                             code + " with different charges (" + last_charge +
                                             ", " + text + "); a restore can write only one");
          } else {
            MORV_RETURN_IF_ERROR(out.Append(code + "|" + text + "\r\n"));
          }
          last_code = code;
          last_charge = text;
          last_record = record;
        }
      }
      rc = engine::d4skip(table, 1);
    }
  }
  if (rc != engine::r4success && rc != engine::r4eof) return revcode.Error("reading its records");
  return out.Flush();
}

// The blank-padded field text holds exactly `code`.
bool HasExactlyCode(std::string_view field_text, std::string_view code) {
  return field_text.substr(0, code.size()) == code &&
         field_text.find_first_not_of(' ', code.size()) == std::string_view::npos;
}

// Reads the dump from its start and calls apply(stored charge) with the
// record of the line's code current, for every line that changes a charge
// (not 0, a record with exactly that code). Every line is read strictly
// (ParseChargeLine): the first that is not a valid line, a charge the field
// cannot hold exactly (StoredCharge), or a second line for a code a line
// before already set, ends the walk, InvalidArgument naming the line. The
// first failure of apply ends the walk and is returned; so is an engine
// error of a seek, a read error of the dump, or an error left pending by a
// record read after its seek.
template <typename Apply>
Status ForEachChargeLine(engine::OpenTable& revcode, engine::FIELD4* code_field,
                         const ChargeFields& fields, platform::File& file, const std::string& dump,
                         Apply apply) {
  LineReader lines(file, dump);
  std::string line;
  uint64_t number = 0;
  auto bad_line = [&](const std::string& why) {
    return Status::InvalidArgument(dump + " line " + std::to_string(number), why);
  };
  // The line that set each record's charge: two for one code would leave
  // only the last one's charge.
  std::unordered_map<long, uint64_t> set_by;
  for (bool got = true;;) {
    MORV_RETURN_IF_ERROR(lines.Next(&line, &got));
    if (!got) break;
    ++number;
    if (lines.overlong())
      return bad_line("it is longer than " + std::to_string(kMaxLine) + " characters");
    ChargeLine parsed;
    if (Status s = ParseChargeLine(line, fields, number == 1, &parsed); !s.ok())
      return bad_line(s.message());
    if (parsed.zero()) continue;
    // A seek also succeeds on a longer code that begins with this one; only
    // the record with exactly this code counts. An engine error is no
    // missing code: it ends the walk.
    const int found = engine::d4seek(revcode.data(), parsed.code.c_str());
    if (found < 0) return revcode.Error("seeking code " + parsed.code);
    if (found != engine::r4success || !HasExactlyCode(engine::f4str(code_field), parsed.code))
      continue;
    const auto [at, added] = set_by.emplace(engine::d4recNoLow(revcode.data()), number);
    if (!added)
      return bad_line("a second charge for code " + parsed.code + " (line " +
                      std::to_string(at->second) + " has one)");
    std::string stored;
    if (Status s = StoredCharge(parsed, fields, &stored); !s.ok()) return bad_line(s.message());
    MORV_RETURN_IF_ERROR(apply(stored));
  }
  // A record that could not be read after its seek left its error pending,
  // and its code may have been passed over as not found.
  return engine::TakeError(revcode.code(), revcode.path() + ": reading the records sought");
}

// Every line is checked before the first record changes; then, when
// `write`, written, each record locked while it changes.
Status RestoreCharges(engine::OpenTable& revcode, platform::File& file, const std::string& dump,
                      bool write) {
  engine::DATA4* table = revcode.data();
  const int top = engine::d4top(table);
  if (top != engine::r4success && top != engine::r4eof) return revcode.Error("reading its records");
  engine::FIELD4* charge_field = engine::d4field(table, "REV_CHGS");
  engine::FIELD4* code_field = engine::d4field(table, "REV_CODE");
  if (charge_field == nullptr || code_field == nullptr)
    return revcode.Error("lacks REV_CODE or REV_CHGS");
  ChargeFields fields;
  fields.code_width = engine::f4len(code_field);
  fields.charge_width = engine::f4len(charge_field);
  fields.charge_decimals = engine::f4decimals(charge_field);
  MORV_RETURN_IF_ERROR(ForEachChargeLine(revcode, code_field, fields, file, dump,
                                         [](const std::string&) { return Status::OK(); }));
  if (!write) return Status::OK();
  return ForEachChargeLine(revcode, code_field, fields, file, dump, [&](const std::string& stored) {
    const long rec = engine::d4recNoLow(table);
    const int locked = engine::d4lockInternal(table, static_cast<unsigned long>(rec), 1, 1);
    if (locked == engine::r4locked)
      return Status::Busy(revcode.path(),
                          "record " + std::to_string(rec) + " is locked by another");
    if (locked != 0) return revcode.Error("locking record " + std::to_string(rec));
    // The text as the field stores it: exact, nothing rounded.
    engine::f4assign(charge_field, stored.c_str());
    if (engine::d4unlock(table) != 0) return revcode.Error("writing record " + std::to_string(rec));
    return Status::OK();
  });
}

// Opens revcode with BY_CODE and reads the dump: the check alone when
// `write` is false, else the check and then the writing.
CallStatus RestoreChargeDump(platform::Env& env, const Directories& dirs, bool write) {
  const std::string dump = dirs.PrivateDirectory + kDumpName;
  auto failed = [](const Status& s) {
    return CallStatus::Failed(msg::kChargesNotRestored.text, s);
  };

  std::unique_ptr<platform::File> file;
  if (Status s = env.OpenFile(dump, platform::OpenMode::kRead, platform::Share::kAll, &file);
      !s.ok())
    return failed(s);
  CallStatus result;
  {
    engine::EngineContext context(env);
    engine::OpenTable revcode(context.get());
    if (Status s = OpenRevcode(dirs, &revcode); !s.ok()) {
      result = CallStatus::Failed(msg::kRevcodeNotOpened.text, s);
    } else if (Status s = SelectByCode(revcode); !s.ok()) {
      result = failed(s);
    } else if (Status s = RestoreCharges(revcode, *file, dump, write); !s.ok()) {
      result = failed(s);
    } else if (Status s = revcode.Close(); !s.ok()) {
      result = failed(s);
    }
  }
  if (Status s = file->Close(); !s.ok() && result.ok())
    result = failed(StepFailed("closing " + dump, s));
  return result;
}

}  // namespace

CallStatus BackupRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs) {
  // A dump written again keeps the name the old one had (when the folder
  // cannot be listed, the dump's own name serves).
  std::string dump = dirs.PrivateDirectory + kDumpName;
  if (!platform::StoredName(env, dump, &dump).ok()) dump = dirs.PrivateDirectory + kDumpName;
  const std::string temp = dirs.PrivateDirectory + kDumpTempName;
  if (env.FileExists(dump)) {
    // Whether it went is told by looking again.
    const Status removed = env.RemoveFile(dump);
    if (env.FileExists(dump)) return CallStatus::Failed(msg::kDumpNotDeleted.text, removed);
  }
  auto failed = [](const Status& s) {
    return CallStatus::Failed(msg::kChargesNotBackedUp.text, s);
  };

  Status written;
  {
    engine::EngineContext context(env);
    engine::OpenTable revcode(context.get());
    if (Status s = OpenRevcode(dirs, &revcode); !s.ok())
      return CallStatus::Failed(msg::kRevcodeNotOpened.text, s);
    if (Status s = SelectByCode(revcode); !s.ok()) return failed(s);

    std::unique_ptr<platform::File> file;
    if (Status s =
            env.OpenFile(temp, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &file);
        !s.ok())
      return failed(s);
    BufferedWriter out(*file, temp);
    written = WriteChargeLines(revcode, out);
    if (Status s = file->Close(); !s.ok() && written.ok())
      written = StepFailed("closing " + temp, s);
    // revcode was only read: its close has nothing to lose.
    (void)revcode.Close();
  }
  if (written.ok()) {
    if (Status s = env.Rename(temp, dump); !s.ok())
      written = StepFailed("renaming " + temp + " to " + dump, s);
  }
  if (written.ok()) return CallStatus::OK();
  // The half-written dump goes; a dump left behind is written again next time.
  (void)env.RemoveFile(temp);
  return failed(written);
}

CallStatus RestoreRevenueCodeChargeDataWork(platform::Env& env, const Directories& dirs) {
  if (!env.FileExists(dirs.PrivateDirectory + kDumpName)) return CallStatus::OK();
  return RestoreChargeDump(env, dirs, true);
}

Status CheckRevenueChargeDump(platform::Env& env, const Directories& dirs) {
  if (!env.FileExists(dirs.PrivateDirectory + kDumpName)) return Status::OK();
  const CallStatus result = RestoreChargeDump(env, dirs, false);
  if (result.ok()) return Status::OK();
  return Status::InvalidArgument(result.message(), result.cause_text());
}

}  // namespace morv
