#include "translations/side_tables.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "common/directories.h"

namespace morv::translations {

using namespace engine;

std::string ClaimKey(long long claim) {
  // "%10.10s" of the "%lld" text, without the formatting calls (one per
  // seek of every translation).
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, claim);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  std::string key(10, ' ');
  if (n >= 10) {
    key.assign(digits, 10);
  } else {
    key.replace(10 - n, n, digits, n);
  }
  return key;
}

std::string_view TrimBelow33(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
  return text.substr(b, e - b);
}

Status ClaimNumber(std::string_view text, long* claim) {
  const std::string_view t = TrimBelow33(text);
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) throw ClaimTextNotANumber(std::string(text));
  for (char c : digits) {
    if (c < '0' || c > '9') throw ClaimTextNotANumber(std::string(text));
  }
  const bool negative = t[0] == '-';
  // Accumulated with a bound, so that a text of any length is judged without
  // overflowing: the 32-bit range is what a claim number field and the
  // engine's integer assignment hold in the DLL.
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > static_cast<long long>(INT32_MAX) + 1) {
      return Status::InvalidArgument("claim number " + std::string(t) +
                                     " is outside the 32-bit range");
    }
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) {
    return Status::InvalidArgument("claim number " + std::string(t) +
                                   " is outside the 32-bit range");
  }
  *claim = static_cast<long>(value);
  return Status::OK();
}

std::string Trimmed(FIELD4* field) {
  if (field == nullptr) return {};
  return std::string(TrimBelow33(f4str(field)));
}

std::string Untrimmed(FIELD4* field) {
  if (field == nullptr) return {};
  return f4str(field);
}

Status TranslationTable::EngineFailed(const std::string& what) {
  std::string why = path() + ": " + what;
  // Only an error pending now is this step's: the last message of one
  // cleared before (a missing optional field) is not.
  Status engine = TakeError(code(), "");
  if (engine.ok()) return Status::IoError(why);
  return Status(engine.code(), why + " (" + engine.ToString() + ")");
}

Status TranslationTable::Open(const std::string& directory, const std::string& table) {
  const std::string base = AppendTrailingBackslash(directory) + table;
  Status s = table_.Open(base + ".dbf");
  if (!s.ok()) return Status(s.code(), base + ".dbf: cannot open the table (" + s.ToString() + ")");
  s = table_.OpenIndex(base + ".mdx");
  if (!s.ok()) {
    return Status(s.code(), path() + ": cannot open its production index " + table + ".mdx (" +
                                s.ToString() + ")");
  }
  return Status::OK();
}

Status TranslationTable::SelectTop(const char* tag, int* top) {
  packed_ = false;
  TAG4* t = tag != nullptr ? d4tag(data(), tag) : nullptr;
  if (tag != nullptr && t == nullptr) return EngineFailed(std::string("has no tag ") + tag);
  if (d4tagSelectP(data(), t) != 0) {
    return EngineFailed(std::string("cannot select tag ") + (tag != nullptr ? tag : "(none)"));
  }
  return Top(top);
}

Status TranslationTable::Top(int* top) {
  packed_ = false;
  const int rc = d4top(data());
  if (rc != r4success && rc != r4eof) return EngineFailed("cannot go to the first record");
  if (top != nullptr) *top = rc;
  return Status::OK();
}

Status TranslationTable::Next(bool* at_end) {
  packed_ = false;
  const int rc = d4skip(data(), 1);
  *at_end = rc == r4eof;
  if (rc == r4success || rc == r4eof) return Status::OK();
  return EngineFailed("cannot read the next record");
}

Status TranslationTable::Seek(const std::string& key, int* rc) {
  packed_ = false;
  *rc = d4seek(data(), key.c_str());
  if (*rc < 0 || error4code(code()) < 0) return EngineFailed("seek of \"" + key + "\" failed");
  return Status::OK();
}

Status TranslationTable::SeekNext(const std::string& key, int* rc) {
  packed_ = false;
  *rc = d4seekNext(data(), key.c_str());
  if (*rc < 0 || error4code(code()) < 0) {
    return EngineFailed("seek of the next \"" + key + "\" failed");
  }
  return Status::OK();
}

Status TranslationTable::Deleted(bool* deleted) {
  const int rc = d4deleted(data());
  *deleted = rc > 0;
  if (rc < 0) return EngineFailed("cannot read record " + std::to_string(d4recNoLow(data())));
  return Status::OK();
}

Status TranslationTable::Delete() {
  packed_ = false;
  if (d4delete(data()) != 0) {
    return EngineFailed("cannot mark record " + std::to_string(d4recNoLow(data())) + " deleted");
  }
  return Status::OK();
}

Status TranslationTable::LockCurrent() {
  const long rec = d4recNoLow(data());
  if (d4lockInternal(data(), static_cast<unsigned long>(rec), 1, 1) != r4success) {
    return EngineFailed("cannot lock record " + std::to_string(rec));
  }
  return Status::OK();
}

Status TranslationTable::Check(const std::string& what) {
  if (error4code(code()) >= 0) return Status::OK();
  return EngineFailed(what + " failed at record " + std::to_string(d4recNoLow(data())));
}

Status TranslationTable::Require(const char* name, FIELD4** field) {
  *field = d4field(data(), name);
  if (*field != nullptr) return Status::OK();
  code4errorCode(code(), 0);
  return Status::NotFound(path() + ": has no field " + name);
}

Status TranslationTable::RequireAll(
    std::initializer_list<std::pair<const char*, FIELD4**>> fields) {
  for (const auto& [name, field] : fields) MORV_RETURN_IF_ERROR(Require(name, field));
  return Status::OK();
}

FIELD4* TranslationTable::Optional(const char* name) {
  FIELD4* f = d4field(data(), name);
  if (f == nullptr) code4errorCode(code(), 0);
  return f;
}

Status TranslationTable::AppendBlank() {
  packed_ = false;
  if (d4appendBlank(data()) != 0) return EngineFailed("cannot append a record");
  return Status::OK();
}

Status TranslationTable::WriteCurrent() {
  packed_ = false;
  const long rec = d4recNoLow(data());
  if (d4writeLow(data(), rec, 0, 1) != 0) {
    return EngineFailed("cannot write record " + std::to_string(rec));
  }
  return Status::OK();
}

Status TranslationTable::DeferIndexMaintenance() {
  if (d4deferIndexMaintenance(data(), 1) != 0) return EngineFailed("cannot defer its index");
  return Status::OK();
}

Status TranslationTable::LeaveAppendsOut() {
  if (d4deferIndexMaintenance(data(), 2) != 0) return EngineFailed("cannot leave appends out");
  return Status::OK();
}

Status TranslationTable::TakeAppendsIn() {
  if (d4indexAppends(data()) != 0) return EngineFailed("cannot index the rows appended");
  return Status::OK();
}

Status TranslationTable::NoPendingError(const std::string& what) {
  if (error4code(code()) >= 0) return Status::OK();
  return EngineFailed(what);
}

Status TranslationTable::Pack() {
  if (d4pack(data()) != 0) return EngineFailed("cannot pack");
  packed_ = true;
  return Status::OK();
}

Status TranslationTable::Reindex() {
  // d4pack rebuilds the open index itself: straight after it, with nothing
  // moved or changed since, a rebuild would write the same index again.
  if (!packed_ && d4reindex(data()) != 0) {
    return EngineFailed("cannot rebuild the production index");
  }
  packed_ = false;
  // The rebuilt index is current again: later changes keep it so.
  (void)d4deferIndexMaintenance(data(), 0);
  return Status::OK();
}

Status TranslationTable::Close() {
  if (!table_.is_open()) return Status::OK();
  const std::string path = table_.path();
  Status s = table_.Close();
  if (!s.ok()) return Status(s.code(), path + ": cannot close (" + s.ToString() + ")");
  return Status::OK();
}

Status CloseAll(std::initializer_list<TranslationTable*> tables) {
  Status first;
  for (TranslationTable* t : tables) {
    Status s = t->Close();
    if (first.ok()) first = std::move(s);
  }
  return first;
}

int NonEmpty(std::initializer_list<FIELD4*> fields) {
  int n = 0;
  for (FIELD4* f : fields) n += Trimmed(f).empty() ? 0 : 1;
  return n;
}

Status RequireIdFields(TranslationTable& ids, IdFields* f) {
  return ids.RequireAll({{"ID_CLAIM", &f->claim},
                         {"ID_TYPE", &f->type},
                         {"ID_SEQA", &f->seq_a},
                         {"ID_SEQB", &f->seq_b},
                         {"ID_SEQC", &f->seq_c},
                         {"ID_ID", &f->id},
                         {"ID_IDTP", &f->qualifier}});
}

Status RequireNameFields(TranslationTable& names, NameFields* f) {
  return names.RequireAll({{"NM_CLAIM", &f->claim},
                           {"NM_TYPE", &f->type},
                           {"NM_SEQA", &f->seq_a},
                           {"NM_SEQB", &f->seq_b},
                           {"NM_SEQC", &f->seq_c},
                           {"NM_QUAL", &f->qual},
                           {"NM_ENTCD", &f->entity},
                           {"NM_LNAME", &f->last},
                           {"NM_FNAME", &f->first},
                           {"NM_MI", &f->mi},
                           {"NM_SUFX", &f->suffix}});
}

}  // namespace morv::translations
