#include "translations/professional_parties.h"

#include <algorithm>

#include "translations/keyed_rows.h"
#include "translations/side_tables.h"

namespace morv::translations {

using namespace engine;

namespace {

struct ClaimFields {
  FIELD4 *claim, *payer_s, *ref_last, *ref_first, *ref_mi, *ref_suffix, *doc_ind, *doc_type,
      *doc_acn, *facility, *provider;
};
struct NameFields {
  FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *qual, *entity, *last, *first, *mi, *suffix;
};
struct RecordFields {
  FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *segment, *report_type, *transmission, *text;
};
struct IdFields {
  FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *id, *qualifier;
};

struct Tables {
  explicit Tables(CODE4* c4) : claims(c4), names(c4), records(c4), ids(c4) {}
  TranslationTable claims, names, records, ids;
  ClaimFields c{};
  NameFields n{};
  RecordFields r{};
  IdFields i{};
};

bool LookUpFields(Tables& t) {
  ClaimFields& c = t.c;
  NameFields& n = t.n;
  RecordFields& r = t.r;
  IdFields& i = t.i;
  // "C_PAYER_S" may be missing: a claim without it has no payer number.
  t.c.payer_s = t.claims.Optional("C_PAYER_S");
  return t.claims.Require("CLAIM", &c.claim) && t.claims.Require("C_REFLNAME", &c.ref_last) &&
         t.claims.Require("C_REFFNAME", &c.ref_first) && t.claims.Require("C_REFMI", &c.ref_mi) &&
         t.claims.Require("C_REFSUFX", &c.ref_suffix) && t.claims.Require("C_DOCIND", &c.doc_ind) &&
         t.claims.Require("C_DOCTYPE", &c.doc_type) && t.claims.Require("C_DOCACN", &c.doc_acn) &&
         t.claims.Require("C_FACNAME", &c.facility) && t.claims.Require("C_CPPROV", &c.provider) &&
         t.names.Require("NM_CLAIM", &n.claim) && t.names.Require("NM_TYPE", &n.type) &&
         t.names.Require("NM_SEQA", &n.seq_a) && t.names.Require("NM_SEQB", &n.seq_b) &&
         t.names.Require("NM_SEQC", &n.seq_c) && t.names.Require("NM_QUAL", &n.qual) &&
         t.names.Require("NM_ENTCD", &n.entity) && t.names.Require("NM_LNAME", &n.last) &&
         t.names.Require("NM_FNAME", &n.first) && t.names.Require("NM_MI", &n.mi) &&
         t.names.Require("NM_SUFX", &n.suffix) && t.records.Require("RE_CLAIM", &r.claim) &&
         t.records.Require("RE_TYPE", &r.type) && t.records.Require("RE_SEQA", &r.seq_a) &&
         t.records.Require("RE_SEQB", &r.seq_b) && t.records.Require("RE_SEQC", &r.seq_c) &&
         t.records.Require("RE_SEGID", &r.segment) &&
         t.records.Require("RE_PWRTC", &r.report_type) &&
         t.records.Require("RE_PWATC", &r.transmission) && t.records.Require("RE_NRTVA", &r.text) &&
         t.ids.Require("ID_CLAIM", &i.claim) && t.ids.Require("ID_TYPE", &i.type) &&
         t.ids.Require("ID_SEQA", &i.seq_a) && t.ids.Require("ID_SEQB", &i.seq_b) &&
         t.ids.Require("ID_SEQC", &i.seq_c) && t.ids.Require("ID_ID", &i.id) &&
         t.ids.Require("ID_IDTP", &i.qualifier);
}

// Step 1: the referring provider's name, unless the claim has any "REFC"
// name row.
bool ReferringName(Tables& t, long claim) {
  if (Trimmed(t.c.ref_last).empty()) return true;
  const int rc = t.names.Seek(ClaimKey(claim) + "REFC");
  if (rc < 0) return false;
  if (rc == r4success) return true;
  if (!t.names.AppendBlank()) return false;
  const NameFields& n = t.n;
  f4assignInt(n.claim, claim);
  f4assign(n.type, "REFC");
  f4assignInt(n.seq_a, 0);
  f4assignInt(n.seq_b, 0);
  f4assignInt(n.seq_c, 0);
  f4assign(n.qual, "DN");
  f4assignField(n.last, t.c.ref_last);
  if (!Trimmed(t.c.ref_first).empty()) {
    f4assign(n.entity, "1");
    f4assignField(n.first, t.c.ref_first);
    f4assignField(n.mi, t.c.ref_mi);
    f4assignField(n.suffix, t.c.ref_suffix);
  } else {
    f4assign(n.entity, "2");
  }
  return t.names.WriteCurrent();
}

// Step 2: the paperwork row, unless the claim has an equal one.
bool Paperwork(Tables& t, long claim) {
  const std::string type = PaperworkReportType(Trimmed(t.c.doc_type));
  if (type.empty()) return true;
  const std::string transmission = PaperworkTransmission(Trimmed(t.c.doc_ind));
  const std::string control = Trimmed(t.c.doc_acn);
  const RecordFields& r = t.r;
  long highest = 0;
  const Walk walk = WalkKey(t.records, ClaimKey(claim) + "PWC", [&] {
    if (Trimmed(r.transmission) == transmission && Trimmed(r.report_type) == type &&
        Trimmed(r.text) == control) {
      return false;
    }
    highest = std::max(highest, f4int(r.seq_c));
    return true;
  });
  if (walk != Walk::kDone) return walk == Walk::kStopped;
  if (!t.records.AppendBlank()) return false;
  f4assignInt(r.claim, claim);
  f4assign(r.type, "PWC");
  f4assignInt(r.seq_a, 0);
  f4assignInt(r.seq_b, 0);
  f4assignInt(r.seq_c, highest + 1);
  f4assign(r.segment, "PWK");
  f4assign(r.report_type, type.c_str());
  f4assign(r.transmission, transmission.c_str());
  f4assign(r.text, control.c_str());
  return t.records.WriteCurrent();
}

bool AppendIdentifier(Tables& t, long claim, const char* type, long seq_b, long seq_c,
                      const std::string& id, const char* qualifier) {
  if (!t.ids.AppendBlank()) return false;
  const IdFields& i = t.i;
  f4assignInt(i.claim, claim);
  f4assign(i.type, type);
  f4assignInt(i.seq_a, 0);
  f4assignInt(i.seq_b, seq_b);
  f4assignInt(i.seq_c, seq_c);
  f4assign(i.id, id.c_str());
  f4assign(i.qualifier, qualifier);
  return t.ids.WriteCurrent();
}

// Step 3: the provider number as the facility's identifier, or as the
// payer-level identifier of the claim's payer.
bool ProviderIdentifier(Tables& t, long claim) {
  const std::string provider = Trimmed(t.c.provider);
  if (provider.empty()) return true;
  const IdFields& i = t.i;
  long highest = 0;
  if (!Trimmed(t.c.facility).empty()) {
    const Walk walk = WalkKey(t.ids, ClaimKey(claim) + "FACC", [&] {
      if (Trimmed(i.qualifier) == "LU") return false;
      highest = std::max(highest, f4int(i.seq_c));
      return true;
    });
    if (walk != Walk::kDone) return walk == Walk::kStopped;
    return AppendIdentifier(t, claim, "FACC", 0, highest + 1, provider, "LU");
  }
  const std::optional<int> payer = PayerNumber(Trimmed(t.c.payer_s));
  if (!payer) return true;
  // The row the same number made for the same payer stops a second one, so
  // that translating this claim again adds nothing.
  const Walk walk = WalkKey(t.ids, ClaimKey(claim) + "MSCP", [&] {
    if (f4int(i.seq_b) == *payer && Trimmed(i.id) == provider && Trimmed(i.qualifier) == "1J") {
      return false;
    }
    highest = std::max(highest, f4int(i.seq_c));
    return true;
  });
  if (walk != Walk::kDone) return walk == Walk::kStopped;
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

bool TranslateUpdate0167(const TranslationCall& call) {
  Tables t(call.c4);
  int top = r4eof;
  if (!t.claims.Open(call.old_directory, "bsclaim") || !t.claims.SelectTop("C_CLAIM", &top) ||
      !t.names.Open(call.new_directory, "bsrecnm") || !t.names.SelectTop("BY_TYPE") ||
      !t.records.Open(call.new_directory, "bsrecrn") || !t.records.SelectTop("BY_CLMTYP") ||
      !t.ids.Open(call.new_directory, "bsrecid") || !t.ids.SelectTop("BY_TYPE") ||
      !LookUpFields(t)) {
    return false;
  }
  bool at_end = top == r4eof;
  while (!at_end) {
    const int deleted = t.claims.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0) {
      long claim = 0;
      if (!ClaimNumber(Untrimmed(t.c.claim), &claim) || !ReferringName(t, claim) ||
          !Paperwork(t, claim) || !ProviderIdentifier(t, claim)) {
        return false;
      }
    }
    if (!t.claims.Next(&at_end)) return false;
  }
  // Each table is closed as soon as it is done with, so that the memory its
  // index holds is given back before the next one is rebuilt.
  return t.claims.Close() && t.names.Reindex() && t.names.Close() && t.records.Reindex() &&
         t.records.Close() && t.ids.Reindex() && t.ids.Close();
}

}  // namespace morv::translations
