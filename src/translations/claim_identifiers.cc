#include "translations/claim_identifiers.h"

#include <algorithm>

namespace morv::translations {
namespace {

using namespace engine;

// What sets the four translations apart; the rest is one frame.
struct Frame {
  const char* old_table;
  const char* old_tag;
  bool with_claims;  // 0107: the new bcclaim is written too
  const char* id_table;
  const char* parties[4];  // purged and written; unused places null
};

bool IsOneOf(const std::string& code, const char* const (&parties)[4]) {
  for (const char* p : parties) {
    if (p != nullptr && code == p) return true;
  }
  return false;
}

// Marks deleted every live row of the translation's own party codes, then
// goes back to the top of "ID_CLAIM". Called only on a table that is not
// empty. The rows are visited in record order: the same rows are marked as
// in tag order, read one window at a time instead of one record per read.
Status Purge(IdentifierTable& ids, const char* const (&parties)[4]) {
  TranslationTable& t = ids.table;
  MORV_RETURN_IF_ERROR(t.SelectTop(nullptr));
  for (bool end = false; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (!deleted && IsOneOf(Trimmed(ids.type), parties)) MORV_RETURN_IF_ERROR(t.Delete());
    MORV_RETURN_IF_ERROR(t.Next(&end));
  }
  return t.SelectTop("ID_CLAIM");
}

// The frame every claim identifier translation runs in. `locate` finds the
// old table's source fields (and the new bcclaim's) once the identifier
// table is purged; `step` translates one live old record, given its claim
// text as stored.
template <typename Locate, typename Step>
Status RunFrame(const TranslationCall& call, const Frame& frame, Locate locate, Step step) {
  // Declared in reverse, so that every way out closes the old table first,
  // then the new claim table, then the identifier table.
  TranslationTable ids(call.c4), claims(call.c4), old(call.c4);
  int old_top = 0;
  MORV_RETURN_IF_ERROR(old.Open(call.old_directory, frame.old_table));
  MORV_RETURN_IF_ERROR(old.SelectTop(frame.old_tag, &old_top));
  if (frame.with_claims) {
    MORV_RETURN_IF_ERROR(claims.Open(call.new_directory, "bcclaim"));
    MORV_RETURN_IF_ERROR(claims.SelectTop("CLM_ALL"));
  }
  IdentifierTable id_table(ids);
  int ids_top = 0;
  MORV_RETURN_IF_ERROR(ids.Open(call.new_directory, frame.id_table));
  MORV_RETURN_IF_ERROR(ids.SelectTop("ID_CLAIM", &ids_top));
  MORV_RETURN_IF_ERROR(id_table.Locate());
  if (ids_top == r4success) MORV_RETURN_IF_ERROR(Purge(id_table, frame.parties));
  // Nothing reads the identifier table in tag order from here on: its
  // index is rebuilt once by the pack below instead of on every append.
  MORV_RETURN_IF_ERROR(ids.DeferIndexMaintenance());
  FIELD4* claim = nullptr;
  MORV_RETURN_IF_ERROR(old.Require("CLAIM", &claim));
  MORV_RETURN_IF_ERROR(locate(old, claims));
  code4errorCode(call.c4, 0);

  for (bool end = old_top == r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(old.Deleted(&deleted));
    if (!deleted) MORV_RETURN_IF_ERROR(step(id_table, claims, Untrimmed(claim)));
    MORV_RETURN_IF_ERROR(old.Next(&end));
  }
  if (frame.with_claims) MORV_RETURN_IF_ERROR(claims.Reindex());
  MORV_RETURN_IF_ERROR(ids.Pack());
  MORV_RETURN_IF_ERROR(ids.Reindex());
  return CloseAll({&old, &claims, &ids});
}

// The fields of one claim-level party in the old record; names only where
// the party's names move (0107).
struct Party {
  FIELD4* number = nullptr;  // provider number: required
  FIELD4* qualifier = nullptr;
  FIELD4* tax_id = nullptr;
  FIELD4* tax_type = nullptr;
  FIELD4* last = nullptr;
  FIELD4* first = nullptr;
  FIELD4* middle = nullptr;
};

Status LocateParty(TranslationTable& t, const std::string& number, const std::string& qualifier,
                   const std::string& tax_id, const std::string& tax_type, Party* p) {
  p->qualifier = t.Optional(qualifier.c_str());
  p->tax_id = t.Optional(tax_id.c_str());
  p->tax_type = t.Optional(tax_type.c_str());
  return t.Require(number.c_str(), &p->number);
}

Status LocateNames(TranslationTable& t, const std::string& prefix, Party* p) {
  MORV_RETURN_IF_ERROR(t.Require((prefix + "LN").c_str(), &p->last));
  MORV_RETURN_IF_ERROR(t.Require((prefix + "FN").c_str(), &p->first));
  return t.Require((prefix + "MI").c_str(), &p->middle);
}

Status AppendParty(IdentifierTable& ids, std::string_view claim, const char* code, const Party& p) {
  return AppendClaimPartyIds(ids, claim, code, p.tax_id, p.tax_type, p.number, p.qualifier);
}

// A physician slot is empty when it has neither a last name nor a number.
bool SlotEmpty(const Party& p) { return Trimmed(p.last).empty() && Trimmed(p.number).empty(); }

void MoveNames(const Party& to, const Party& from) {
  f4assignField(to.last, from.last);
  f4assignField(to.first, from.first);
  f4assignField(to.middle, from.middle);
}

// The qualifier a line-level identifier is written with.
std::string LineQualifier(const std::string& q) {
  if (q == "S") return "34";
  if (q.size() == 1) return "24";
  return q;
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fields of one party's identifiers; each may be missing.
struct PartyFields {
  FIELD4 *number, *tax_id, *tax_type;
  PartyFields(TranslationTable& t, const char* n, const char* id, const char* type)
      : number(t.Optional(n)), tax_id(t.Optional(id)), tax_type(t.Optional(type)) {}
  // The rows AppendClaimPartyIds makes of it: the tax id with its type, the
  // provider number.
  int Rows() const {
    const bool tax = !Trimmed(tax_id).empty() && !Trimmed(tax_type).empty();
    return (tax ? 1 : 0) + NonEmpty({number});
  }
};

// A frame's rows at most: of each live record of the old table, what the
// counter `prepare(old)` gives (it finds the fields once).
template <typename Prepare>
Status BoundFrame(const GrowthCall& call, const Frame& frame, Prepare prepare,
                  std::vector<TableGrowth>* growth) {
  TranslationTable old(call.c4);
  MORV_RETURN_IF_ERROR(old.Open(call.live_directory, frame.old_table));
  auto rows = prepare(old);
  uint64_t n = 0;
  MORV_RETURN_IF_ERROR(ForEachLiveRecord(old, nullptr, [&] {
    n += static_cast<uint64_t>(rows());
    return old.Check("reading the identifiers");
  }));
  MORV_RETURN_IF_ERROR(old.Close());
  // The identifier table is packed (its index rebuilt); 0107 rebuilds the
  // new bcclaim's index too.
  growth->push_back({frame.id_table, n, 0, 0, true, false});
  if (frame.with_claims) growth->push_back({"bcclaim", 0, 0, 0, true, false});
  return Status::OK();
}

constexpr Frame k0107{"bcclaim", "CLM_ALL", true, "bcrecid", {"ATTC", "OPRC", "OTHC"}};
constexpr Frame k0115{"bsclaim", "CLM_ALL", false, "bsrecid", {"REFC", "FACC"}};
constexpr Frame k0116{"bslines", "L_CLAIM", false, "bsrecid", {"PSSL"}};
constexpr Frame k0117{"bslinesa", "L_CLAIM", false, "bsrecid", {"SUPL", "ORDL", "REFL", "FACL"}};

}  // namespace

Status IdentifierTable::Locate() {
  MORV_RETURN_IF_ERROR(table.Require("ID_CLAIM", &claim));
  MORV_RETURN_IF_ERROR(table.Require("ID_TYPE", &type));
  MORV_RETURN_IF_ERROR(table.Require("ID_SEQA", &seq_a));
  MORV_RETURN_IF_ERROR(table.Require("ID_SEQB", &seq_b));
  MORV_RETURN_IF_ERROR(table.Require("ID_SEQC", &seq_c));
  MORV_RETURN_IF_ERROR(table.Require("ID_ID", &id));
  return table.Require("ID_IDTP", &id_type);
}

Status IdentifierTable::Append(std::string_view claim_text, const char* party, long row_seq_b,
                               long row_seq_c, const std::string& row_id,
                               const std::string& qualifier) {
  long number = 0;
  MORV_RETURN_IF_ERROR(ClaimNumber(claim_text, &number));
  MORV_RETURN_IF_ERROR(table.AppendBlank());
  f4assignInt(claim, number);
  f4assign(type, party);
  f4assignInt(seq_a, 0);
  f4assignInt(seq_b, row_seq_b);
  f4assignInt(seq_c, row_seq_c);
  f4assign(id, row_id.c_str());
  f4assign(id_type, qualifier.c_str());
  return table.WriteCurrent();
}

Status AppendClaimPartyIds(IdentifierTable& ids, std::string_view claim_text, const char* party,
                           FIELD4* tax_id, FIELD4* tax_id_type, FIELD4* provider_number,
                           FIELD4* number_qualifier) {
  if (provider_number == nullptr) {
    return TranslationFailed(ids.table.path() + ": no provider number field for " + party);
  }
  const std::string tax = Trimmed(tax_id);
  const std::string tax_type = Trimmed(tax_id_type);
  const std::string number = Trimmed(provider_number);
  long sequence = 1;
  if (!tax.empty() && !tax_type.empty()) {
    MORV_RETURN_IF_ERROR(ids.Append(claim_text, party, 0, 1, tax, tax_type == "S" ? "34" : "24"));
    sequence = 2;
  }
  if (number.empty()) return Status::OK();
  return ids.Append(claim_text, party, 0, sequence, number, Trimmed(number_qualifier));
}

Status AppendLinePartyIds(IdentifierTable& ids, std::string_view claim_text, long line,
                          const char* party, FIELD4* first_id, FIELD4* first_qualifier,
                          FIELD4* second_id, FIELD4* second_qualifier) {
  const std::string first = Trimmed(first_id);
  const std::string second = Trimmed(second_id);
  std::string first_q = Trimmed(first_qualifier);
  std::string second_q = Trimmed(second_qualifier);
  if (!first.empty() && first_q.empty() && !second.empty() && second_q.empty()) {
    if (IsUpinFormat(first)) first_q = "1G";
    if (IsUpinFormat(second)) second_q = "1G";
  }
  long sequence = 1;
  if (!first.empty()) {
    MORV_RETURN_IF_ERROR(ids.Append(claim_text, party, line, 1, first, LineQualifier(first_q)));
    sequence = 2;
  }
  if (second.empty()) return Status::OK();
  return ids.Append(claim_text, party, line, sequence, second, LineQualifier(second_q));
}

bool IsUpinFormat(std::string_view text) {
  if (text.size() != 6) return false;
  size_t letters = 0;
  while (letters < text.size() && IsCapital(text[letters])) ++letters;
  if (letters < 1 || letters > 3) return false;
  for (size_t i = letters; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

Status BoundUpdate0107(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  // The operating and other slots take the names moved up into them: each
  // gives the rows of whichever party it ends with, at most the larger.
  return BoundFrame(
      call, k0107,
      [](TranslationTable& t) {
        return [attending = PartyFields(t, "C_ATTEND", "C_ATTENDID", "C_ATTENDTP"),
                operating = PartyFields(t, "C_OPERPHYS", "C_OPERPID", "C_OPERPTP"),
                other1 = PartyFields(t, "C_OTHER1", "C_OTHER1ID", "C_OTHER1TP"),
                other2 = PartyFields(t, "C_OTHER2", "C_OTHER2ID", "C_OTHER2TP")] {
          const int first_other = other1.Rows();
          return attending.Rows() + std::max(operating.Rows(), first_other) +
                 std::max(other2.Rows(), first_other);
        };
      },
      growth);
}

Status BoundUpdate0115(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  return BoundFrame(
      call, k0115,
      [](TranslationTable& t) {
        return [referring = PartyFields(t, "C_REFUPIN", "C_REFTAXID", "C_REFTAXTP"),
                facility = PartyFields(t, "C_FACID", "C_FACTAXID", "C_FACTAXTP")] {
          return referring.Rows() + facility.Rows();
        };
      },
      growth);
}

Status BoundUpdate0116(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  return BoundFrame(
      call, k0116,
      [](TranslationTable& t) {
        return [id = t.Optional("L_PURSVCID")] { return NonEmpty({id}); };
      },
      growth);
}

Status BoundUpdate0117(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  // Each of the four parties' two identifiers makes a row.
  return BoundFrame(
      call, k0117,
      [](TranslationTable& t) {
        std::vector<FIELD4*> ids;
        for (const char* f : {"LA_SUPR", "LA_SUPRUPN", "LA_ORDR", "LA_ORDRUPN", "LA_REFR",
                              "LA_REFRUPN", "LA_FACID", "LA_FACTXID"})
          ids.push_back(t.Optional(f));
        return [ids] {
          int n = 0;
          for (FIELD4* f : ids) n += NonEmpty({f});
          return n;
        };
      },
      growth);
}

Status TranslateUpdate0107(const TranslationCall& call) {
  Party attending, operating, other1, other2;
  Party new_operating, new_other;  // names only
  auto locate = [&](TranslationTable& old, TranslationTable& claims) {
    MORV_RETURN_IF_ERROR(
        LocateParty(old, "C_ATTEND", "C_ATTENDQ", "C_ATTENDID", "C_ATTENDTP", &attending));
    MORV_RETURN_IF_ERROR(
        LocateParty(old, "C_OPERPHYS", "C_OPERQ", "C_OPERPID", "C_OPERPTP", &operating));
    MORV_RETURN_IF_ERROR(
        LocateParty(old, "C_OTHER1", "C_OTHER1Q", "C_OTHER1ID", "C_OTHER1TP", &other1));
    MORV_RETURN_IF_ERROR(
        LocateParty(old, "C_OTHER2", "C_OTHER2Q", "C_OTHER2ID", "C_OTHER2TP", &other2));
    MORV_RETURN_IF_ERROR(LocateNames(old, "C_OPERP", &operating));
    MORV_RETURN_IF_ERROR(LocateNames(old, "C_OTHER1", &other1));
    MORV_RETURN_IF_ERROR(LocateNames(old, "C_OTHER2", &other2));
    MORV_RETURN_IF_ERROR(LocateNames(claims, "C_OPERP", &new_operating));
    return LocateNames(claims, "C_OTHER1", &new_other);
  };
  auto step = [&](IdentifierTable& ids, TranslationTable& claims, const std::string& claim) {
    int found = 0;
    MORV_RETURN_IF_ERROR(claims.Seek(claim, &found));
    if (found != r4success) {
      return TranslationFailed(claims.path() + ": has no claim \"" +
                               std::string(TrimBelow33(claim)) + "\" of the old table");
    }
    const bool operating_empty = SlotEmpty(operating);
    const bool other1_empty = SlotEmpty(other1);
    const bool other2_empty = SlotEmpty(other2);
    const bool other1_up = !other2_empty && operating_empty && !other1_empty;
    const bool other2_up = !other2_empty && (operating_empty || other1_empty);
    if (other1_up) MoveNames(new_operating, other1);
    if (other2_up) MoveNames(new_other, other2);
    if (other1_up || other2_up) MORV_RETURN_IF_ERROR(claims.WriteCurrent());
    MORV_RETURN_IF_ERROR(AppendParty(ids, claim, "ATTC", attending));
    MORV_RETURN_IF_ERROR(AppendParty(ids, claim, "OPRC", other1_up ? other1 : operating));
    return AppendParty(ids, claim, "OTHC", other2_up ? other2 : other1);
  };
  return RunFrame(call, k0107, locate, step);
}

Status TranslateUpdate0115(const TranslationCall& call) {
  Party referring, facility;
  auto locate = [&](TranslationTable& old, TranslationTable&) {
    MORV_RETURN_IF_ERROR(
        LocateParty(old, "C_REFUPIN", "C_REFIDTP", "C_REFTAXID", "C_REFTAXTP", &referring));
    return LocateParty(old, "C_FACID", "C_FACIDTP", "C_FACTAXID", "C_FACTAXTP", &facility);
  };
  auto step = [&](IdentifierTable& ids, TranslationTable&, const std::string& claim) {
    MORV_RETURN_IF_ERROR(AppendParty(ids, claim, "REFC", referring));
    return AppendParty(ids, claim, "FACC", facility);
  };
  return RunFrame(call, k0115, locate, step);
}

Status TranslateUpdate0116(const TranslationCall& call) {
  FIELD4 *line = nullptr, *id = nullptr, *qualifier = nullptr;
  auto locate = [&](TranslationTable& old, TranslationTable&) {
    qualifier = old.Optional("L_PURSVCTP");
    MORV_RETURN_IF_ERROR(old.Require("LINE", &line));
    return old.Require("L_PURSVCID", &id);
  };
  auto step = [&](IdentifierTable& ids, TranslationTable&, const std::string& claim) {
    const std::string purchased = Trimmed(id);
    if (purchased.empty()) return Status::OK();
    return ids.Append(claim, "PSSL", f4int(line), 1, purchased, Trimmed(qualifier));
  };
  return RunFrame(call, k0116, locate, step);
}

Status TranslateUpdate0117(const TranslationCall& call) {
  struct LineParty {
    const char* code;
    const char* fields[4];  // first id, its qualifier, second id, its qualifier
    FIELD4* handles[4];
  };
  LineParty parties[] = {
      {"SUPL", {"LA_SUPR", "LA_SUPRTP", "LA_SUPRUPN", "LA_SUPRUTP"}, {}},
      {"ORDL", {"LA_ORDR", "LA_ORDRTP", "LA_ORDRUPN", "LA_ORDRUTP"}, {}},
      {"REFL", {"LA_REFR", "LA_REFRTP", "LA_REFRUPN", "LA_REFRUTP"}, {}},
      {"FACL", {"LA_FACID", "LA_FACIDTP", "LA_FACTXID", "LA_FACTXTP"}, {}},
  };
  FIELD4* line = nullptr;
  auto locate = [&](TranslationTable& old, TranslationTable&) {
    for (LineParty& p : parties) {
      for (int i = 0; i < 4; ++i) p.handles[i] = old.Optional(p.fields[i]);
    }
    return old.Require("LINE", &line);
  };
  auto step = [&](IdentifierTable& ids, TranslationTable&, const std::string& claim) {
    const long number = f4int(line);
    for (const LineParty& p : parties) {
      MORV_RETURN_IF_ERROR(AppendLinePartyIds(ids, claim, number, p.code, p.handles[0],
                                              p.handles[1], p.handles[2], p.handles[3]));
    }
    return Status::OK();
  };
  return RunFrame(call, k0117, locate, step);
}

}  // namespace morv::translations
