#include "translations/side_tables.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "common/call_error.h"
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

bool ClaimNumber(std::string_view text, long* claim) {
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
      return TranslationFailed("claim number " + std::string(t) + " is outside the 32-bit range");
    }
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) {
    return TranslationFailed("claim number " + std::string(t) + " is outside the 32-bit range");
  }
  *claim = static_cast<long>(value);
  return true;
}

std::string Trimmed(FIELD4* field) {
  if (field == nullptr) return {};
  return std::string(TrimBelow33(f4str(field)));
}

std::string Untrimmed(FIELD4* field) {
  if (field == nullptr) return {};
  return f4str(field);
}

bool TranslationFailed(const std::string& why) {
  CallErrorCause() = why;
  return false;
}

bool TranslationTable::EngineFailed(const std::string& what) {
  std::string why = dbf_path_ + ": " + what;
  const char* detail = c4_ != nullptr ? code4lastErrorMessage(c4_) : "";
  if (detail != nullptr && *detail != '\0') why += " (" + std::string(detail) + ")";
  return TranslationFailed(why);
}

bool TranslationTable::Open(const std::string& directory, const std::string& table) {
  const std::string base = AppendTrailingBackslash(directory) + table;
  dbf_path_ = base + ".dbf";
  data_ = d4open(c4_, dbf_path_.c_str());
  if (data_ == nullptr) return EngineFailed("cannot open the table");
  index_ = i4open(data_, (base + ".mdx").c_str());
  if (index_ == nullptr) return EngineFailed("cannot open its production index " + table + ".mdx");
  return true;
}

bool TranslationTable::SelectTop(const char* tag, int* top) {
  packed_ = false;
  TAG4* t = tag != nullptr ? d4tag(data_, tag) : nullptr;
  if (tag != nullptr && t == nullptr) return EngineFailed(std::string("has no tag ") + tag);
  if (d4tagSelectP(data_, t) != 0) {
    return EngineFailed(std::string("cannot select tag ") + (tag != nullptr ? tag : "(none)"));
  }
  return Top(top);
}

bool TranslationTable::Top(int* top) {
  packed_ = false;
  const int rc = d4top(data_);
  if (rc != r4success && rc != r4eof) return EngineFailed("cannot go to the first record");
  if (top != nullptr) *top = rc;
  return true;
}

bool TranslationTable::Next(bool* at_end) {
  packed_ = false;
  const int rc = d4skip(data_, 1);
  *at_end = rc == r4eof;
  if (rc == r4success || rc == r4eof) return true;
  return EngineFailed("cannot read the next record");
}

int TranslationTable::Seek(const std::string& key) {
  packed_ = false;
  const int rc = d4seek(data_, key.c_str());
  if (rc < 0 || error4code(c4_) < 0) {
    EngineFailed("seek of \"" + key + "\" failed");
    return -1;
  }
  return rc;
}

int TranslationTable::SeekNext(const std::string& key) {
  packed_ = false;
  const int rc = d4seekNext(data_, key.c_str());
  if (rc < 0 || error4code(c4_) < 0) {
    EngineFailed("seek of the next \"" + key + "\" failed");
    return -1;
  }
  return rc;
}

int TranslationTable::Deleted() {
  const int rc = d4deleted(data_);
  if (rc < 0) {
    EngineFailed("cannot read record " + std::to_string(d4recNoLow(data_)));
    return -1;
  }
  return rc;
}

bool TranslationTable::Delete() {
  packed_ = false;
  if (d4delete(data_) != 0) {
    return EngineFailed("cannot mark record " + std::to_string(d4recNoLow(data_)) + " deleted");
  }
  return true;
}

bool TranslationTable::LockCurrent() {
  const long rec = d4recNoLow(data_);
  if (d4lockInternal(data_, static_cast<unsigned long>(rec), 1, 1) != r4success) {
    return EngineFailed("cannot lock record " + std::to_string(rec));
  }
  return true;
}

bool TranslationTable::Check(const std::string& what) {
  if (error4code(c4_) >= 0) return true;
  return EngineFailed(what + " failed at record " + std::to_string(d4recNoLow(data_)));
}

bool TranslationTable::Require(const char* name, FIELD4** field) {
  *field = d4field(data_, name);
  if (*field != nullptr) return true;
  code4errorCode(c4_, 0);
  return TranslationFailed(dbf_path_ + ": has no field " + name);
}

FIELD4* TranslationTable::Optional(const char* name) {
  FIELD4* f = d4field(data_, name);
  if (f == nullptr) code4errorCode(c4_, 0);
  return f;
}

bool TranslationTable::AppendBlank() {
  packed_ = false;
  if (d4appendBlank(data_) != 0) return EngineFailed("cannot append a record");
  return true;
}

bool TranslationTable::WriteCurrent() {
  packed_ = false;
  const long rec = d4recNoLow(data_);
  if (d4writeLow(data_, rec, 0, 1) != 0) {
    return EngineFailed("cannot write record " + std::to_string(rec));
  }
  return true;
}

bool TranslationTable::DeferIndexMaintenance() {
  if (d4deferIndexMaintenance(data_, 1) != 0) return EngineFailed("cannot defer its index");
  return true;
}

bool TranslationTable::LeaveAppendsOut() {
  if (d4deferIndexMaintenance(data_, 2) != 0) return EngineFailed("cannot leave appends out");
  return true;
}

bool TranslationTable::TakeAppendsIn() {
  if (d4indexAppends(data_) != 0) return EngineFailed("cannot index the rows appended");
  return true;
}

bool TranslationTable::NoPendingError(const std::string& what) {
  if (error4code(c4_) >= 0) return true;
  return EngineFailed(what);
}

bool TranslationTable::Pack() {
  if (d4pack(data_) != 0) return EngineFailed("cannot pack");
  packed_ = true;
  return true;
}

bool TranslationTable::Reindex() {
  // d4pack rebuilds the open index itself: straight after it, with nothing
  // moved or changed since, a rebuild would write the same index again.
  if (!packed_ && d4reindex(data_) != 0) {
    return EngineFailed("cannot rebuild the production index");
  }
  packed_ = false;
  // The rebuilt index is current again: later changes keep it so.
  d4deferIndexMaintenance(data_, 0);
  return true;
}

bool TranslationTable::Close() {
  bool ok = true;
  if (index_ != nullptr) ok = i4close(index_) == 0 && ok;
  if (data_ != nullptr) {
    ok = d4unlock(data_) == 0 && ok;
    ok = d4close(data_) == 0 && ok;
  }
  index_ = nullptr;
  data_ = nullptr;
  // A close after an earlier failure must not hide that failure's reason.
  if (!ok && CallErrorCause().empty()) EngineFailed("cannot close");
  if (c4_ != nullptr) code4errorCode(c4_, 0);
  return ok;
}

}  // namespace morv::translations
