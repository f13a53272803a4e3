#include "translations/claim_codes.h"

#include <cstdio>
#include <exception>

namespace morv::translations {
namespace {

using namespace engine;

constexpr const char* kDayCodes[4] = {"80", "81", "82", "83"};
constexpr const char* kDayFields[4] = {"C_COVDAYS", "C_NCOVDAY", "C_CODAYS", "C_LTRDAYS"};

int DayCodeIndex(const std::string& code) {
  for (int i = 0; i < 4; ++i) {
    if (code == kDayCodes[i]) return i;
  }
  return -1;
}

bool MergeOneClaim(ClaimCodesTable& codes, long claim, const long (&counts)[4]) {
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && counts[3] == 0) return true;
  TranslationTable& t = codes.table;
  // Rows of this claim may have been appended since the tags last took
  // them: the seek must see them.
  if (codes.appended && claim <= codes.appended_max_claim) {
    if (!t.TakeAppendsIn()) return false;
    codes.appended = false;
  }
  const std::string key = ClaimKey(claim) + "V";
  long highest = 0;
  bool found[4] = {false, false, false, false};
  for (int rc = t.Seek(key);; rc = t.SeekNext(key)) {
    if (rc < 0) return false;
    if (rc != r4success) break;
    const int deleted = t.Deleted();
    if (deleted < 0) return false;
    if (deleted != 0 || Trimmed(codes.type) != "V") continue;
    const int i = DayCodeIndex(Trimmed(codes.code));
    if (i >= 0) {
      f4assignDouble(codes.amount, static_cast<double>(counts[i]));
      if (!t.WriteCurrent()) return false;
      found[i] = true;
    }
    const long seq = f4int(codes.seq);
    if (!t.NoPendingError("cannot read a value code of claim " + std::to_string(claim))) {
      return false;
    }
    if (seq > highest) highest = seq;
  }
  for (int i = 0; i < 4; ++i) {
    if (counts[i] == 0 || found[i]) continue;
    if (!AppendValueCode(codes, claim, highest + 1, kDayCodes[i], static_cast<double>(counts[i]))) {
      return false;
    }
    if (codes.appends_left_out && (!codes.appended || claim > codes.appended_max_claim)) {
      codes.appended_max_claim = claim;
    }
    codes.appended = codes.appends_left_out;
    ++highest;
  }
  return true;
}

}  // namespace

bool ClaimCodesTable::Locate() {
  return table.Require("CD_CLAIM", &claim) && table.Require("CD_TYPE", &type) &&
         table.Require("CD_SEQ", &seq) && table.Require("CD_CODE", &code) &&
         table.Require("CD_AMOUNT", &amount);
}

bool ClaimCodesTable::LeaveAppendsOut() {
  if (!table.LeaveAppendsOut()) return false;
  appends_left_out = true;
  return true;
}

bool MergeDayValueCodes(ClaimCodesTable& codes, long claim, long covered, long non_covered,
                        long coinsurance, long lifetime_reserve) {
  const long counts[4] = {covered, non_covered, coinsurance, lifetime_reserve};
  bool ok = false;
  try {
    ok = MergeOneClaim(codes, claim, counts);
  } catch (const std::exception& e) {
    TranslationFailed(codes.table.path() + ": claim " + std::to_string(claim) + ": " + e.what());
  }
  if (!ok) code4errorCode(codes.table.code(), 0);
  return ok;
}

bool AppendValueCode(ClaimCodesTable& codes, long claim, long sequence, const std::string& code,
                     double amount) {
  TranslationTable& t = codes.table;
  if (!t.AppendBlank()) return false;
  char seq[24];
  std::snprintf(seq, sizeof seq, "%.2ld", sequence);
  f4assignInt(codes.claim, claim);
  f4assign(codes.type, "V");
  f4assign(codes.seq, seq);
  f4assign(codes.code, code.c_str());
  f4assignDouble(codes.amount, amount);
  return t.WriteCurrent();
}

bool TranslateUpdate0153(const TranslationCall& call) {
  // Declared in reverse, so that every way out closes the old table first.
  TranslationTable new_codes(call.c4), old(call.c4);
  int top = 0;
  if (!old.Open(call.old_directory, "bcclaim") || !old.SelectTop("CLM_ALL", &top)) return false;
  ClaimCodesTable codes(new_codes);
  if (!new_codes.Open(call.new_directory, "bcccodes") || !new_codes.SelectTop("BY_TYPESEQ")) {
    return false;
  }
  FIELD4* days[4] = {};
  for (int i = 0; i < 4; ++i) days[i] = old.Optional(kDayFields[i]);
  code4errorCode(call.c4, 0);
  if (days[0] == nullptr || days[1] == nullptr || days[2] == nullptr || days[3] == nullptr) {
    // The old claims keep no day counts: nothing to carry.
    const bool closed = old.Close();
    return new_codes.Close() && closed;
  }
  FIELD4* claim = nullptr;
  if (!old.Require("CLAIM", &claim) || !codes.Locate() || !codes.LeaveAppendsOut()) return false;

  for (bool end = top == r4eof; !end;) {
    const int deleted = old.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0) {
      long number = 0;
      if (!ClaimNumber(Untrimmed(claim), &number)) return false;
      if (!MergeDayValueCodes(codes, number, f4int(days[0]), f4int(days[1]), f4int(days[2]),
                              f4int(days[3]))) {
        return false;
      }
    }
    if (!old.Next(&end)) return false;
  }
  // The pack rebuilds the index once, with every row appended.
  if (!new_codes.Pack() || !new_codes.Reindex()) return false;
  const bool closed = old.Close();
  return new_codes.Close() && closed;
}

}  // namespace morv::translations
