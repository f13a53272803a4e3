#include "translations/professional_parties.h"

#include <algorithm>

#include "translations/keyed_rows.h"
#include "translations/new_rows.h"
#include "translations/side_tables.h"

namespace morv::translations {

using namespace engine;

namespace {

struct ClaimFields {
  FIELD4 *claim, *payer_s, *ref_last, *ref_first, *ref_mi, *ref_suffix, *doc_ind, *doc_type,
      *doc_acn, *facility, *provider;
};
struct RecordFields {
  FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *segment, *report_type, *transmission, *text;
};

struct Tables {
  explicit Tables(CODE4* c4) : claims(c4), names(c4), records(c4), ids(c4) {}
  TranslationTable claims, names, records, ids;
  ClaimFields c{};
  NameFields n{};
  RecordFields r{};
  IdFields i{};
  // The rows the walk in progress has made in the side table it writes.
  NewRows* made = nullptr;
};

Status LookUpFields(Tables& t) {
  ClaimFields& c = t.c;
  RecordFields& r = t.r;
  // "C_PAYER_S" may be missing: a claim without it has no payer number.
  t.c.payer_s = t.claims.Optional("C_PAYER_S");
  MORV_RETURN_IF_ERROR(t.claims.RequireAll({{"CLAIM", &c.claim},
                                            {"C_REFLNAME", &c.ref_last},
                                            {"C_REFFNAME", &c.ref_first},
                                            {"C_REFMI", &c.ref_mi},
                                            {"C_REFSUFX", &c.ref_suffix},
                                            {"C_DOCIND", &c.doc_ind},
                                            {"C_DOCTYPE", &c.doc_type},
                                            {"C_DOCACN", &c.doc_acn},
                                            {"C_FACNAME", &c.facility},
                                            {"C_CPPROV", &c.provider}}));
  MORV_RETURN_IF_ERROR(RequireNameFields(t.names, &t.n));
  MORV_RETURN_IF_ERROR(t.records.RequireAll({{"RE_CLAIM", &r.claim},
                                             {"RE_TYPE", &r.type},
                                             {"RE_SEQA", &r.seq_a},
                                             {"RE_SEQB", &r.seq_b},
                                             {"RE_SEQC", &r.seq_c},
                                             {"RE_SEGID", &r.segment},
                                             {"RE_PWRTC", &r.report_type},
                                             {"RE_PWATC", &r.transmission},
                                             {"RE_NRTVA", &r.text}}));
  return RequireIdFields(t.ids, &t.i);
}

// Step 1: the referring provider's name, unless the claim has any "REFC"
// name row.
Status ReferringName(Tables& t, long claim) {
  if (Trimmed(t.c.ref_last).empty()) return Status::OK();
  const NameFields& n = t.n;
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkRows(
      t.names, t.made, claim, "REFC", n.type, [](const RowValues&) { return false; }, &walk));
  if (walk == Walk::kStopped) return Status::OK();
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(n.claim, claim);
  made.Text(n.type, "REFC");
  made.Int(n.seq_a, 0);
  made.Int(n.seq_b, 0);
  made.Int(n.seq_c, 0);
  made.Text(n.qual, "DN");
  made.Copy(n.last, t.c.ref_last);
  if (!Trimmed(t.c.ref_first).empty()) {
    made.Text(n.entity, "1");
    made.Copy(n.first, t.c.ref_first);
    made.Copy(n.mi, t.c.ref_mi);
    made.Copy(n.suffix, t.c.ref_suffix);
  } else {
    made.Text(n.entity, "2");
  }
  return made.End();
}

// Step 2: the paperwork row, unless the claim has an equal one.
Status Paperwork(Tables& t, long claim) {
  const std::string type = PaperworkReportType(Trimmed(t.c.doc_type));
  if (type.empty()) return Status::OK();
  const std::string transmission = PaperworkTransmission(Trimmed(t.c.doc_ind));
  const std::string control = Trimmed(t.c.doc_acn);
  const RecordFields& r = t.r;
  long highest = 0;
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkRows(
      t.records, t.made, claim, "PWC", r.type,
      [&](const RowValues& v) {
        if (v.Text(r.transmission) == transmission && v.Text(r.report_type) == type &&
            v.Text(r.text) == control) {
          return false;
        }
        highest = std::max(highest, v.Int(r.seq_c));
        return true;
      },
      &walk));
  if (walk == Walk::kStopped) return Status::OK();
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(r.claim, claim);
  made.Text(r.type, "PWC");
  made.Int(r.seq_a, 0);
  made.Int(r.seq_b, 0);
  made.Int(r.seq_c, highest + 1);
  made.Text(r.segment, "PWK");
  made.Text(r.report_type, type);
  made.Text(r.transmission, transmission);
  made.Text(r.text, control);
  return made.End();
}

Status AppendIdentifier(Tables& t, long claim, const char* type, long seq_b, long seq_c,
                        const std::string& id, const char* qualifier) {
  const IdFields& i = t.i;
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(i.claim, claim);
  made.Text(i.type, type);
  made.Int(i.seq_a, 0);
  made.Int(i.seq_b, seq_b);
  made.Int(i.seq_c, seq_c);
  made.Text(i.id, id);
  made.Text(i.qualifier, qualifier);
  return made.End();
}

// Step 3: the provider number as the facility's identifier, or as the
// payer-level identifier of the claim's payer.
Status ProviderIdentifier(Tables& t, long claim) {
  const std::string provider = Trimmed(t.c.provider);
  if (provider.empty()) return Status::OK();
  const IdFields& i = t.i;
  long highest = 0;
  if (!Trimmed(t.c.facility).empty()) {
    Walk walk = Walk::kDone;
    MORV_RETURN_IF_ERROR(WalkRows(
        t.ids, t.made, claim, "FACC", i.type,
        [&](const RowValues& v) {
          if (v.Text(i.qualifier) == "LU") return false;
          highest = std::max(highest, v.Int(i.seq_c));
          return true;
        },
        &walk));
    if (walk == Walk::kStopped) return Status::OK();
    return AppendIdentifier(t, claim, "FACC", 0, highest + 1, provider, "LU");
  }
  const std::optional<int> payer = PayerNumber(Trimmed(t.c.payer_s));
  if (!payer) return Status::OK();
  // The row the same number made for the same payer stops a second one, so
  // that translating this claim again adds nothing.
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkRows(
      t.ids, t.made, claim, "MSCP", i.type,
      [&](const RowValues& v) {
        if (v.Int(i.seq_b) == *payer && v.Text(i.id) == provider && v.Text(i.qualifier) == "1J") {
          return false;
        }
        highest = std::max(highest, v.Int(i.seq_c));
        return true;
      },
      &walk));
  if (walk == Walk::kStopped) return Status::OK();
  return AppendIdentifier(t, claim, "MSCP", *payer, highest + 1, provider, "1J");
}

}  // namespace

std::string PaperworkReportType(std::string_view doc_type) {
  static constexpr struct {
    const char* old_code;
    const char* new_code;
  } kTypes[] = {{"A", "B2"}, {"B", "EB"}, {"C", "DG"}, {"D", "OB"}, {"E", "CT"}, {"F", "CT"},
                {"G", "PZ"}, {"H", "OZ"}, {"I", "PO"}, {"J", "B2"}, {"L", "77"}, {"M", "AS"},
                {"N", "B2"}, {"O", "B3"}, {"P", "B4"}, {"Q", "CT"}, {"R", "DA"}, {"S", "DS"},
                {"T", "MT"}, {"U", "NN"}, {"V", "OZ"}, {"W", "PN"}, {"Y", "OZ"}, {"Z", "OZ"},
                {"1", "RB"}, {"2", "RR"}, {"3", "RT"}};
  for (const auto& t : kTypes) {
    if (doc_type == t.old_code) return t.new_code;
  }
  return {};
}

std::string PaperworkTransmission(std::string_view doc_indicator) {
  static constexpr struct {
    const char* old_code;
    const char* new_code;
  } kIndicators[] = {{"1", "BM"}, {"2", "FX"}, {"3", "AA"}, {"L", "EL"}, {"M", "EM"}};
  for (const auto& t : kIndicators) {
    if (doc_indicator == t.old_code) return t.new_code;
  }
  return "AA";
}

std::optional<int> PayerNumber(std::string_view payer_sequence) {
  if (payer_sequence == "01") return 1;
  if (payer_sequence == "02") return 2;
  if (payer_sequence == "03") return 3;
  return std::nullopt;
}

Status TranslateUpdate0167(const TranslationCall& call) {
  Tables t(call.c4);
  int top = r4eof;
  MORV_RETURN_IF_ERROR(t.claims.Open(call.old_directory, "bsclaim"));
  MORV_RETURN_IF_ERROR(t.claims.SelectTop("C_CLAIM", &top));
  MORV_RETURN_IF_ERROR(t.names.Open(call.new_directory, "bsrecnm"));
  MORV_RETURN_IF_ERROR(t.names.SelectTop("BY_TYPE"));
  MORV_RETURN_IF_ERROR(t.records.Open(call.new_directory, "bsrecrn"));
  MORV_RETURN_IF_ERROR(t.records.SelectTop("BY_CLMTYP"));
  MORV_RETURN_IF_ERROR(t.ids.Open(call.new_directory, "bsrecid"));
  MORV_RETURN_IF_ERROR(t.ids.SelectTop("BY_TYPE"));
  MORV_RETURN_IF_ERROR(LookUpFields(t));
  // One walk of the claims per side table, so that a walk touches two
  // indexes, not four; the rows made, and their order, are those of one walk.
  const struct {
    Status (*step)(Tables&, long);
    TranslationTable* side;
  } walks[] = {{ReferringName, &t.names}, {Paperwork, &t.records}, {ProviderIdentifier, &t.ids}};
  for (const auto& walk : walks) {
    NewRows made(*walk.side);
    t.made = &made;
    bool at_end = top == r4eof;
    if (walk.side != &t.names) MORV_RETURN_IF_ERROR(t.claims.Top());
    while (!at_end) {
      bool deleted = false;
      MORV_RETURN_IF_ERROR(t.claims.Deleted(&deleted));
      if (!deleted) {
        long claim = 0;
        MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(t.c.claim), &claim));
        MORV_RETURN_IF_ERROR(walk.step(t, claim));
      }
      MORV_RETURN_IF_ERROR(t.claims.Next(&at_end));
    }
    // The index is rebuilt over the rows made, once, and the table closed at
    // once so that its index's memory is given back.
    t.made = nullptr;
    MORV_RETURN_IF_ERROR(walk.side->Reindex());
    MORV_RETURN_IF_ERROR(walk.side->Close());
  }
  return t.claims.Close();
}

Status BoundUpdate0167(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  TranslationTable claims(call.c4);
  MORV_RETURN_IF_ERROR(claims.Open(call.live_directory, "bsclaim"));
  FIELD4* ref_last = claims.Optional("C_REFLNAME");
  FIELD4* doc_type = claims.Optional("C_DOCTYPE");
  FIELD4* provider = claims.Optional("C_CPPROV");
  FIELD4* facility = claims.Optional("C_FACNAME");
  FIELD4* payer = claims.Optional("C_PAYER_S");
  uint64_t names = 0, records = 0, ids = 0;
  MORV_RETURN_IF_ERROR(ForEachLiveRecord(claims, nullptr, [&] {
    names += NonEmpty({ref_last});
    records += PaperworkReportType(Trimmed(doc_type)).empty() ? 0 : 1;
    if (NonEmpty({provider}) != 0 &&
        (NonEmpty({facility}) != 0 || PayerNumber(Trimmed(payer)).has_value()))
      ++ids;
    return claims.Check("reading the claim");
  }));
  MORV_RETURN_IF_ERROR(claims.Close());
  growth->push_back({"bsrecnm", names, 0, 0, true, false});
  growth->push_back({"bsrecrn", records, 0, 0, true, false});
  growth->push_back({"bsrecid", ids, 0, 0, true, false});
  return Status::OK();
}

}  // namespace morv::translations
