#include "translations/line_supplements.h"

#include <algorithm>

#include "translations/keyed_rows.h"
#include "translations/new_rows.h"

namespace morv::translations {

using namespace engine;

namespace {

constexpr int kNarrativeSlots = 50;
constexpr size_t kNarrativeRow = 80;  // characters of one "NKL" row

struct OldLine {
  FIELD4 *claim, *line, *purchased, *narrative_type, *narrative, *deductible, *coinsurance;
  FIELD4* ref_number[2];
  FIELD4* ref_qualifier[2];
  // Last, first, middle initial, suffix of the ordering, referring and
  // supervising providers.
  FIELD4* person[3][4];
};

struct Person {
  const char* type;
  const char* qualifier;
  const char* fields[4];
};
constexpr Person kPersons[3] = {
    {"ORDL", "DK", {"LA_ORDRLN", "LA_ORDRFN", "LA_ORDRMI", "LA_ORDRSX"}},
    {"REFL", "DN", {"LA_REFRLN", "LA_REFRFN", "LA_REFRMI", "LA_REFRSX"}},
    {"SUPL", "DQ", {"LA_SUPRLN", "LA_SUPRFN", "LA_SUPRMI", "LA_SUPRSX"}},
};

Status LookUpFields(TranslationTable& old_table, OldLine& o, LineTables& t) {
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < 4; ++k) {
      MORV_RETURN_IF_ERROR(old_table.Require(kPersons[p].fields[k], &o.person[p][k]));
    }
  }
  auto& r = t.re;
  auto& c = t.co;
  MORV_RETURN_IF_ERROR(old_table.RequireAll({{"CLAIM", &o.claim},
                                             {"LINE", &o.line},
                                             {"LA_PURSVNM", &o.purchased},
                                             {"LA_NRTVTP", &o.narrative_type},
                                             {"LA_NRTV", &o.narrative},
                                             {"LA_REFNO1", &o.ref_number[0]},
                                             {"LA_REFTP1", &o.ref_qualifier[0]},
                                             {"LA_REFNO2", &o.ref_number[1]},
                                             {"LA_REFTP2", &o.ref_qualifier[1]},
                                             {"LA_DEDUCT", &o.deductible},
                                             {"LA_COINS", &o.coinsurance}}));
  MORV_RETURN_IF_ERROR(RequireNameFields(t.names, &t.nm));
  MORV_RETURN_IF_ERROR(t.records.RequireAll({{"RE_CLAIM", &r.claim},
                                             {"RE_TYPE", &r.type},
                                             {"RE_SEQA", &r.seq_a},
                                             {"RE_SEQB", &r.seq_b},
                                             {"RE_SEQC", &r.seq_c},
                                             {"RE_SEGID", &r.segment},
                                             {"RE_NTTYP", &r.narrative_type},
                                             {"RE_NRTVA", &r.text}}));
  MORV_RETURN_IF_ERROR(RequireIdFields(t.ids, &t.id));
  return t.amounts.RequireAll({{"CO_CLAIM", &c.claim},
                               {"CO_TYPE", &c.type},
                               {"CO_LNSEQA", &c.seq_a},
                               {"CO_LNSEQB", &c.seq_b},
                               {"CO_LNSEQC", &c.seq_c},
                               {"CO_GRPCD", &c.group},
                               {"CO_RSNCD", &c.reason},
                               {"CO_AMOUNT", &c.amount}});
}

// The fields a side table's rows are told apart by, for KnownRows.
struct RowFields {
  FIELD4 *seq_a, *seq_b, *seq_c;
  FIELD4 *group = nullptr, *reason = nullptr;
};

// The rows the table has for the claim and type (t.rows_of_claim).
Status KnownRows(TranslationTable& table, LineTables& t, long claim, const char* type,
                 const RowFields& f, const std::vector<LineTables::KnownRow>** rows) {
  auto& known = t.rows_of_claim;
  if (known.table != &table || known.claim != claim) {
    known.by_type.clear();
    known.table = &table;
    known.claim = claim;
  }
  for (const auto& [kind, list] : known.by_type) {
    if (kind == type) {
      *rows = &list;
      return Status::OK();
    }
  }
  std::vector<LineTables::KnownRow> list;
  Walk walk = Walk::kDone;
  Status s = WalkKey(
      table, ClaimKey(claim) + type,
      [&] {
        list.push_back({f4int(f.seq_a), f4int(f.seq_b), f4int(f.seq_c),
                        f.group != nullptr ? Trimmed(f.group) : std::string(),
                        f.reason != nullptr ? Trimmed(f.reason) : std::string()});
        return true;
      },
      &walk);
  if (!s.ok()) {
    known.table = nullptr;
    return s;
  }
  known.by_type.emplace_back(type, std::move(list));
  *rows = &known.by_type.back().second;
  return Status::OK();
}

// True when a row of the claim and type (the table's or one made since) has
// its second sequence equal to the line: *found.
Status LineHasRow(TranslationTable& table, LineTables& t, long claim, const char* type,
                  FIELD4* type_field, const RowFields& f, long line, bool* found) {
  *found = false;
  const std::vector<LineTables::KnownRow>* rows = nullptr;
  MORV_RETURN_IF_ERROR(KnownRows(table, t, claim, type, f, &rows));
  for (const LineTables::KnownRow& row : *rows) {
    if (row.seq_b == line) {
      *found = true;
      return Status::OK();
    }
  }
  if (t.made != nullptr) {
    *found = !t.made->ForEachOfClaim(claim, [&](const RowValues& v) {
      return v.Text(type_field) != type || v.Int(f.seq_b) != line;
    });
  }
  return Status::OK();
}

// "LAST, FIRST MIDDLE WORDS": last name before the first comma, first name
// up to the first blank after it, the rest the middle initial.
void SplitPurchasedName(std::string_view text, std::string* last, std::string* first,
                        std::string* middle) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    *last = std::string(text);
    first->clear();
    middle->clear();
    return;
  }
  *last = std::string(TrimBelow33(text.substr(0, comma)));
  const std::string_view rest = TrimBelow33(text.substr(comma + 1));
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) {
    *first = std::string(rest);
    middle->clear();
  } else {
    *first = std::string(TrimBelow33(rest.substr(0, blank)));
    *middle = std::string(TrimBelow33(rest.substr(blank + 1)));
  }
}

Status Narrative(LineTables& t, TranslationTable& old_table, const OldLine& o, long claim,
                 long line) {
  const std::string text(TrimBelow33(f4memoStr(o.narrative)));
  std::string type = Trimmed(o.narrative_type);
  // A memo that cannot be read must not pass for an empty one.
  MORV_RETURN_IF_ERROR(old_table.Check("reading the narrative"));
  if (text.empty()) return Status::OK();
  if (type.empty()) type = "ADD";
  const auto& r = t.re;
  bool found = false;
  MORV_RETURN_IF_ERROR(
      LineHasRow(t.records, t, claim, "NKL", r.type, {r.seq_a, r.seq_b, r.seq_c}, line, &found));
  if (found) return Status::OK();
  NewRows& made = *t.made;
  long seq = 0;
  for (const std::string& piece : SplitNarrative(text)) {
    made.Begin(claim);
    made.Int(r.claim, claim);
    made.Text(r.type, "NKL");
    made.Int(r.seq_a, 0);
    made.Int(r.seq_b, line);
    made.Int(r.seq_c, ++seq);
    made.Text(r.segment, type == "K3" ? "K3" : "NTE");
    made.Text(r.narrative_type, type);
    made.Text(r.text, piece);
    MORV_RETURN_IF_ERROR(made.End());
  }
  return Status::OK();
}

Status ReferenceNumbers(LineTables& t, const OldLine& o, long claim, long line) {
  std::string number[2], qualifier[2];
  for (int k = 0; k < 2; ++k) {
    number[k] = Trimmed(o.ref_number[k]);
    qualifier[k] = Trimmed(o.ref_qualifier[k]);
  }
  if (number[0].empty() && number[1].empty()) return Status::OK();
  const auto& d = t.id;
  bool found = false;
  MORV_RETURN_IF_ERROR(
      LineHasRow(t.ids, t, claim, "MSCL", d.type, {d.seq_a, d.seq_b, d.seq_c}, line, &found));
  if (found) return Status::OK();
  NewRows& made = *t.made;
  long seq = 0;
  for (int k = 0; k < 2; ++k) {
    if (number[k].empty()) continue;
    made.Begin(claim);
    made.Int(d.claim, claim);
    made.Text(d.type, "MSCL");
    made.Int(d.seq_a, 0);
    made.Int(d.seq_b, line);
    made.Int(d.seq_c, ++seq);
    made.Text(d.id, number[k]);
    made.Text(d.qualifier, qualifier[k]);
    MORV_RETURN_IF_ERROR(made.End());
  }
  return Status::OK();
}

double Amount(FIELD4* field) {
  double v = 0;
  (void)f4double2(field, &v);  // a failed read is caught by the caller's Check
  return v;
}

// The kinds of rows, each written to a side table of its own. The old
// table is walked once per kind: a walk then touches two indexes (the old
// table's and one side table's), not five, which bounds the memory their
// page caches hold; the rows made, and their order, are those of one walk.
enum class Kind { kNames, kNarratives, kReferences, kAdjustments };

Status TranslateLine(Kind kind, LineTables& t, TranslationTable& old_table, const OldLine& o) {
  long claim = 0, line = 0;
  MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(o.claim), &claim));
  MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(o.line), &line));
  switch (kind) {
    case Kind::kNames: {
      const std::string purchased = Trimmed(o.purchased);
      if (!purchased.empty()) {
        std::string last, first, middle;
        SplitPurchasedName(purchased, &last, &first, &middle);
        MORV_RETURN_IF_ERROR(AppendLineName(t, claim, line, "PSSL", "", middle, first, last, "QB"));
      }
      for (int p = 0; p < 3; ++p) {
        MORV_RETURN_IF_ERROR(AppendLineName(
            t, claim, line, kPersons[p].type, Trimmed(o.person[p][3]), Trimmed(o.person[p][2]),
            Trimmed(o.person[p][1]), Trimmed(o.person[p][0]), kPersons[p].qualifier));
      }
      return Status::OK();
    }
    case Kind::kNarratives:
      return Narrative(t, old_table, o, claim, line);
    case Kind::kReferences:
      return ReferenceNumbers(t, o, claim, line);
    case Kind::kAdjustments: {
      const double deductible = Amount(o.deductible);
      const double coinsurance = Amount(o.coinsurance);
      MORV_RETURN_IF_ERROR(old_table.Check("reading the amounts"));
      MORV_RETURN_IF_ERROR(AppendLineAdjustment(t, claim, line, "PR", "1", deductible));
      return AppendLineAdjustment(t, claim, line, "PR", "2", coinsurance);
    }
  }
  return Status::Internal("no such kind of line supplement row");
}

}  // namespace

Status AppendLineName(LineTables& t, long claim, long line, const char* type,
                      const std::string& suffix, const std::string& middle_initial,
                      const std::string& first_name, const std::string& last_name,
                      const char* qualifier) {
  if (last_name.empty()) return Status::OK();
  const auto& n = t.nm;
  bool found = false;
  MORV_RETURN_IF_ERROR(
      LineHasRow(t.names, t, claim, type, n.type, {n.seq_a, n.seq_b, n.seq_c}, line, &found));
  if (found) return Status::OK();
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(n.claim, claim);
  made.Text(n.type, type);
  made.Int(n.seq_a, 0);
  made.Int(n.seq_b, line);
  made.Int(n.seq_c, 0);
  made.Text(n.qual, qualifier);
  made.Text(n.last, last_name);
  if (!first_name.empty()) {
    made.Text(n.entity, "1");
    made.Text(n.first, first_name);
    made.Text(n.mi, middle_initial);
    made.Text(n.suffix, suffix);
  } else {
    made.Text(n.entity, "2");
  }
  return made.End();
}

std::string SanitizeNarrativeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 126) out += ch;
  }
  return std::string(TrimBelow33(out));
}

std::vector<std::string> SplitNarrative(std::string_view text) {
  std::vector<std::string> slots;
  slots.reserve(8);
  std::string_view rest = text;
  while (static_cast<int>(slots.size()) < kNarrativeSlots) {
    const size_t pair = rest.find("\r\n");
    if (pair == std::string_view::npos) break;
    slots.push_back(SanitizeNarrativeLine(rest.substr(0, pair)));
    rest = TrimBelow33(rest.substr(pair + 2));
  }
  // With 49 or 50 slots taken by line breaks the rest does not get a slot
  // of its own: it is left over and joined after the slots below, so that
  // none of the narrative is lost.
  std::string left_over;
  if (static_cast<int>(slots.size()) <= kNarrativeSlots - 2) {
    slots.push_back(SanitizeNarrativeLine(rest));
  } else {
    left_over = SanitizeNarrativeLine(rest);
  }
  bool too_long = false;
  for (const std::string& s : slots) too_long |= s.size() > kNarrativeRow;

  std::vector<std::string> out;
  if (left_over.empty() && !too_long) {
    for (std::string& s : slots) {
      if (!s.empty()) out.push_back(std::move(s));
    }
    return out;
  }
  std::string joined;
  for (const std::string& s : slots) {
    if (s.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += s;
  }
  if (!left_over.empty()) {
    if (!joined.empty()) joined += ' ';
    joined += left_over;
  }
  std::string_view cut = TrimBelow33(joined);
  while (!cut.empty()) {
    const size_t n = std::min(cut.size(), kNarrativeRow);
    out.emplace_back(TrimBelow33(cut.substr(0, n)));
    cut = TrimBelow33(cut.substr(n));
  }
  return out;
}

Status AppendLineAdjustment(LineTables& t, long claim, long line, const char* group,
                            const char* reason, double amount) {
  if (amount == 0) return Status::OK();
  const auto& c = t.co;
  const std::vector<LineTables::KnownRow>* rows = nullptr;
  MORV_RETURN_IF_ERROR(
      KnownRows(t.amounts, t, claim, "CL", {c.seq_a, c.seq_b, c.seq_c, c.group, c.reason}, &rows));
  long highest = 0;
  for (const LineTables::KnownRow& row : *rows) {
    if (row.seq_a != line || row.seq_b != 1) continue;
    if (row.group == group && row.reason == reason) return Status::OK();
    highest = std::max(highest, row.seq_c);
  }
  const bool none = t.made == nullptr || t.made->ForEachOfClaim(claim, [&](const RowValues& v) {
    if (v.Text(c.type) != "CL") return true;
    if (v.Int(c.seq_a) != line || v.Int(c.seq_b) != 1) return true;
    if (v.Text(c.group) == group && v.Text(c.reason) == reason) return false;
    highest = std::max(highest, v.Int(c.seq_c));
    return true;
  });
  if (!none) return Status::OK();
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(c.claim, claim);
  made.Text(c.type, "CL");
  made.Int(c.seq_a, line);
  made.Int(c.seq_b, 1);
  made.Int(c.seq_c, highest + 1);
  made.Text(c.group, group);
  made.Text(c.reason, reason);
  made.Number(c.amount, amount);
  return made.End();
}

Status TranslateUpdate0169(const TranslationCall& call) {
  TranslationTable old_table(call.c4);
  LineTables t(call.c4);
  int top = r4eof;
  MORV_RETURN_IF_ERROR(old_table.Open(call.old_directory, "bslinesa"));
  MORV_RETURN_IF_ERROR(old_table.SelectTop("L_CLAIM", &top));
  MORV_RETURN_IF_ERROR(t.names.Open(call.new_directory, "bsrecnm"));
  MORV_RETURN_IF_ERROR(t.names.SelectTop("BY_TYPE"));
  MORV_RETURN_IF_ERROR(t.records.Open(call.new_directory, "bsrecrn"));
  MORV_RETURN_IF_ERROR(t.records.SelectTop("BY_CLMTYP"));
  MORV_RETURN_IF_ERROR(t.ids.Open(call.new_directory, "bsrecid"));
  MORV_RETURN_IF_ERROR(t.ids.SelectTop("BY_TYPE"));
  MORV_RETURN_IF_ERROR(t.amounts.Open(call.new_directory, "bscob"));
  MORV_RETURN_IF_ERROR(t.amounts.SelectTop("BY_CLMTYP"));
  OldLine o{};
  MORV_RETURN_IF_ERROR(LookUpFields(old_table, o, t));
  const struct {
    Kind kind;
    TranslationTable* side;
  } walks[] = {{Kind::kNames, &t.names},
               {Kind::kNarratives, &t.records},
               {Kind::kReferences, &t.ids},
               {Kind::kAdjustments, &t.amounts}};
  for (const auto& walk : walks) {
    NewRows made(*walk.side);
    t.made = &made;
    bool at_end = top == r4eof;
    if (walk.kind != Kind::kNames) MORV_RETURN_IF_ERROR(old_table.Top());
    while (!at_end) {
      bool deleted = false;
      MORV_RETURN_IF_ERROR(old_table.Deleted(&deleted));
      if (!deleted) MORV_RETURN_IF_ERROR(TranslateLine(walk.kind, t, old_table, o));
      MORV_RETURN_IF_ERROR(old_table.Next(&at_end));
    }
    // The index is rebuilt over the rows made, once, and the table closed at
    // once so that its index's memory is given back before the next walk.
    t.made = nullptr;
    MORV_RETURN_IF_ERROR(walk.side->Reindex());
    MORV_RETURN_IF_ERROR(walk.side->Close());
  }
  return old_table.Close();
}

Status BoundUpdate0169(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  TranslationTable lines(call.c4);
  MORV_RETURN_IF_ERROR(lines.Open(call.live_directory, "bslinesa"));
  FIELD4* names[4] = {lines.Optional("LA_PURSVNM"), lines.Optional(kPersons[0].fields[0]),
                      lines.Optional(kPersons[1].fields[0]), lines.Optional(kPersons[2].fields[0])};
  FIELD4* narrative = lines.Optional("LA_NRTV");
  FIELD4* numbers[2] = {lines.Optional("LA_REFNO1"), lines.Optional("LA_REFNO2")};
  FIELD4* amounts[2] = {lines.Optional("LA_DEDUCT"), lines.Optional("LA_COINS")};
  uint64_t name_rows = 0, text_rows = 0, id_rows = 0, cob_rows = 0;
  MORV_RETURN_IF_ERROR(ForEachLiveRecord(lines, nullptr, [&] {
    for (FIELD4* f : names) name_rows += NonEmpty({f});
    if (narrative != nullptr) {
      const std::string_view text = TrimBelow33(f4memoStr(narrative));
      if (!text.empty()) text_rows += SplitNarrative(text).size();
    }
    for (FIELD4* f : numbers) id_rows += NonEmpty({f});
    for (FIELD4* f : amounts) cob_rows += f != nullptr && Amount(f) != 0 ? 1 : 0;
    return lines.Check("reading the line");
  }));
  MORV_RETURN_IF_ERROR(lines.Close());
  growth->push_back({"bsrecnm", name_rows, 0, 0, true, false});
  growth->push_back({"bsrecrn", text_rows, 0, 0, true, false});
  growth->push_back({"bsrecid", id_rows, 0, 0, true, false});
  growth->push_back({"bscob", cob_rows, 0, 0, true, false});
  return Status::OK();
}

}  // namespace morv::translations
