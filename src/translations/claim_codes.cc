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

Status MergeOneClaim(ClaimCodesTable& codes, long claim, const long (&counts)[4]) {
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && counts[3] == 0) return Status::OK();
  TranslationTable& t = codes.table;
  // Rows of this claim may have been appended since the tags last took
  // them: the seek must see them.
  if (codes.appended && claim <= codes.appended_max_claim) {
    MORV_RETURN_IF_ERROR(t.TakeAppendsIn());
    codes.appended = false;
  }
  const std::string key = ClaimKey(claim) + "V";
  long highest = 0;
  bool found[4] = {false, false, false, false};
  int rc = 0;
  MORV_RETURN_IF_ERROR(t.Seek(key, &rc));
  while (rc == r4success) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (!deleted && Trimmed(codes.type) == "V") {
      const int i = DayCodeIndex(Trimmed(codes.code));
      if (i >= 0) {
        f4assignDouble(codes.amount, static_cast<double>(counts[i]));
        MORV_RETURN_IF_ERROR(t.WriteCurrent());
        found[i] = true;
      }
      const long seq = f4int(codes.seq);
      MORV_RETURN_IF_ERROR(
          t.NoPendingError("cannot read a value code of claim " + std::to_string(claim)));
      if (seq > highest) highest = seq;
    }
    MORV_RETURN_IF_ERROR(t.SeekNext(key, &rc));
  }
  for (int i = 0; i < 4; ++i) {
    if (counts[i] == 0 || found[i]) continue;
    MORV_RETURN_IF_ERROR(
        AppendValueCode(codes, claim, highest + 1, kDayCodes[i], static_cast<double>(counts[i])));
    if (codes.appends_left_out && (!codes.appended || claim > codes.appended_max_claim)) {
      codes.appended_max_claim = claim;
    }
    codes.appended = codes.appends_left_out;
    ++highest;
  }
  return Status::OK();
}

}  // namespace

Status ClaimCodesTable::Locate() {
  MORV_RETURN_IF_ERROR(table.Require("CD_CLAIM", &claim));
  MORV_RETURN_IF_ERROR(table.Require("CD_TYPE", &type));
  MORV_RETURN_IF_ERROR(table.Require("CD_SEQ", &seq));
  MORV_RETURN_IF_ERROR(table.Require("CD_CODE", &code));
  return table.Require("CD_AMOUNT", &amount);
}

Status ClaimCodesTable::LeaveAppendsOut() {
  MORV_RETURN_IF_ERROR(table.LeaveAppendsOut());
  appends_left_out = true;
  return Status::OK();
}

Status MergeDayValueCodes(ClaimCodesTable& codes, long claim, long covered, long non_covered,
                          long coinsurance, long lifetime_reserve) {
  const long counts[4] = {covered, non_covered, coinsurance, lifetime_reserve};
  Status s;
  try {
    s = MergeOneClaim(codes, claim, counts);
  } catch (const std::exception& e) {
    s = TranslationFailed(codes.table.path() + ": claim " + std::to_string(claim) + ": " +
                          e.what());
  }
  if (!s.ok()) code4errorCode(codes.table.code(), 0);
  return s;
}

Status AppendValueCode(ClaimCodesTable& codes, long claim, long sequence, const std::string& code,
                       double amount) {
  TranslationTable& t = codes.table;
  MORV_RETURN_IF_ERROR(t.AppendBlank());
  char seq[24];
  std::snprintf(seq, sizeof seq, "%.2ld", sequence);
  f4assignInt(codes.claim, claim);
  f4assign(codes.type, "V");
  f4assign(codes.seq, seq);
  f4assign(codes.code, code.c_str());
  f4assignDouble(codes.amount, amount);
  return t.WriteCurrent();
}

Status TranslateUpdate0153(const TranslationCall& call) {
  // Declared in reverse, so that every way out closes the old table first.
  TranslationTable new_codes(call.c4), old(call.c4);
  int top = 0;
  MORV_RETURN_IF_ERROR(old.Open(call.old_directory, "bcclaim"));
  MORV_RETURN_IF_ERROR(old.SelectTop("CLM_ALL", &top));
  ClaimCodesTable codes(new_codes);
  MORV_RETURN_IF_ERROR(new_codes.Open(call.new_directory, "bcccodes"));
  MORV_RETURN_IF_ERROR(new_codes.SelectTop("BY_TYPESEQ"));
  FIELD4* days[4] = {};
  for (int i = 0; i < 4; ++i) days[i] = old.Optional(kDayFields[i]);
  code4errorCode(call.c4, 0);
  if (days[0] == nullptr || days[1] == nullptr || days[2] == nullptr || days[3] == nullptr) {
    // The old claims keep no day counts: nothing to carry.
    return CloseAll({&old, &new_codes});
  }
  FIELD4* claim = nullptr;
  MORV_RETURN_IF_ERROR(old.Require("CLAIM", &claim));
  MORV_RETURN_IF_ERROR(codes.Locate());
  MORV_RETURN_IF_ERROR(codes.LeaveAppendsOut());

  for (bool end = top == r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(old.Deleted(&deleted));
    if (!deleted) {
      long number = 0;
      MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(claim), &number));
      MORV_RETURN_IF_ERROR(MergeDayValueCodes(codes, number, f4int(days[0]), f4int(days[1]),
                                              f4int(days[2]), f4int(days[3])));
    }
    MORV_RETURN_IF_ERROR(old.Next(&end));
  }
  // The pack rebuilds the index once, with every row appended.
  MORV_RETURN_IF_ERROR(new_codes.Pack());
  MORV_RETURN_IF_ERROR(new_codes.Reindex());
  return CloseAll({&old, &new_codes});
}

Status BoundUpdate0153(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  TranslationTable old(call.c4);
  MORV_RETURN_IF_ERROR(old.Open(call.live_directory, "bcclaim"));
  FIELD4* days[4] = {};
  for (int i = 0; i < 4; ++i) days[i] = old.Optional(kDayFields[i]);
  uint64_t rows = 0;
  // Without all four fields the translation carries nothing.
  if (days[0] != nullptr && days[1] != nullptr && days[2] != nullptr && days[3] != nullptr) {
    MORV_RETURN_IF_ERROR(ForEachLiveRecord(old, nullptr, [&] {
      for (FIELD4* f : days) rows += f4int(f) != 0 ? 1 : 0;
      return old.Check("reading the day counts");
    }));
  }
  MORV_RETURN_IF_ERROR(old.Close());
  growth->push_back({"bcccodes", rows, 0, 0, true, true});
  return Status::OK();
}

}  // namespace morv::translations
