// The structures of every generated table, as data. Widths follow what a
// billing application of the time used: X12 element sizes for identifiers
// and names, N(10,2) for money, N(10,0) for claim numbers (so that
// STR(CLAIM,10) is the 10-character claim key every claim-ordered tag
// starts with).
#include "updates/table_structures.h"

#include <algorithm>
#include <set>

#include "platform/ascii.h"
#include "updates/catalogue_row.h"
#include "xbase/field_type.h"

namespace morv::structures {
namespace {

using xbase::FieldSpec;
using xbase::TagSpec;

FieldSpec C(const char* name, int length) { return {name, 'C', length, 0}; }
FieldSpec N(const char* name, int length, int decimals = 0) {
  return {name, 'N', length, decimals};
}
FieldSpec D(const char* name) { return {name, 'D', 8, 0}; }
FieldSpec M(const char* name) { return {name, 'M', 10, 0}; }
FieldSpec L(const char* name) { return {name, 'L', 1, 0}; }
TagSpec Tag(const char* name, std::string expression) {
  TagSpec t;
  t.name = name;
  t.key_expression = std::move(expression);
  return t;
}

Change Add(int update, FieldSpec field) {
  Change c;
  c.update = update;
  c.kind = ChangeKind::kAddField;
  c.field = std::move(field);
  return c;
}
Change Remove(int update, const char* name) {
  Change c;
  c.update = update;
  c.kind = ChangeKind::kRemoveField;
  c.field.name = name;
  return c;
}
Change Resize(int update, const char* name, int length, int decimals = 0) {
  Change c;
  c.update = update;
  c.kind = ChangeKind::kResizeField;
  c.field = {name, 'C', length, decimals};  // the type stays the field's own
  return c;
}
Change AddTag(int update, TagSpec tag) {
  Change c;
  c.update = update;
  c.kind = ChangeKind::kAddTag;
  c.tag = std::move(tag);
  return c;
}

// Appends the changes of one list to another (several changes per update).
void Append(std::vector<Change>* to, std::vector<Change> more) {
  for (auto& c : more) to->push_back(std::move(c));
}

std::vector<Change> RemoveAll(int update, std::initializer_list<const char*> names) {
  std::vector<Change> out;
  for (const char* n : names) out.push_back(Remove(update, n));
  return out;
}

TableDef Def(const char* name, Home home, std::vector<FieldSpec> fields, std::vector<TagSpec> tags,
             std::vector<Change> changes = {}) {
  TableDef def;
  def.name = name;
  def.home = home;
  def.base.fields = std::move(fields);
  def.base.tags = std::move(tags);
  def.changes = std::move(changes);
  std::stable_sort(def.changes.begin(), def.changes.end(),
                   [](const Change& a, const Change& b) { return a.update < b.update; });
  return def;
}

std::vector<TableDef> Build() {
  std::vector<TableDef> t;

  // ---- institutional claims (data directory and archub92 folders)
  {
    std::vector<FieldSpec> f = {N("CLAIM", 10),       C("C_STATUS", 1),   C("C_PCN", 15),
                                C("C_TOB", 3),        D("C_FROMDT"),      D("C_THRUDT"),
                                D("C_ADMDT"),         C("C_PROVID", 15),  C("C_PAYER", 5),
                                N("C_TOTCHG", 10, 2), N("C_TOTUNITS", 7), C("C_PDIAG", 7)};
    for (int i = 1; i <= 8; ++i) f.push_back({"C_ODIAG" + std::to_string(i), 'C', 7, 0});
    f.push_back(C("C_ATTEND", 15));
    f.push_back(C("C_ATTENDQ", 2));
    f.push_back(C("C_ATTENDID", 9));
    f.push_back(C("C_ATTENDTP", 1));
    f.push_back(C("C_ATTENDLN", 25));
    f.push_back(C("C_ATTENDFN", 15));
    f.push_back(C("C_ATTENDMI", 1));
    f.push_back(C("C_OPERPHYS", 15));
    f.push_back(C("C_OPERQ", 2));
    f.push_back(C("C_OPERPID", 9));
    f.push_back(C("C_OPERPTP", 1));
    f.push_back(C("C_OPERPLN", 25));
    f.push_back(C("C_OPERPFN", 15));
    f.push_back(C("C_OPERPMI", 1));
    for (const char* n : {"1", "2"}) {
      std::string o = std::string("C_OTHER") + n;
      f.push_back({o, 'C', 15, 0});
      f.push_back({o + "Q", 'C', 2, 0});
      f.push_back({o + "ID", 'C', 9, 0});
      f.push_back({o + "TP", 'C', 1, 0});
      f.push_back({o + "LN", 'C', 25, 0});
      f.push_back({o + "FN", 'C', 15, 0});
      f.push_back({o + "MI", 'C', 1, 0});
    }
    for (const char* n : {"C_COVDAYS", "C_NCOVDAY", "C_CODAYS", "C_LTRDAYS"}) f.push_back(N(n, 3));
    f.push_back(M("C_REMARKS"));
    std::vector<Change> ch =
        RemoveAll(107, {"C_ATTEND", "C_ATTENDQ", "C_ATTENDID", "C_ATTENDTP", "C_OPERPHYS",
                        "C_OPERQ", "C_OPERPID", "C_OPERPTP", "C_OTHER1", "C_OTHER1Q", "C_OTHER1ID",
                        "C_OTHER1TP", "C_OTHER2", "C_OTHER2Q", "C_OTHER2ID", "C_OTHER2TP",
                        "C_OTHER2LN", "C_OTHER2FN", "C_OTHER2MI"});
    ch.push_back(Add(136, C("C_BILLNPI", 10)));
    ch.push_back(Add(145, C("C_POATYPE", 1)));
    ch.push_back(Add(148, C("C_NPIEXPT", 1)));
    for (int i = 9; i <= 18; ++i) {
      std::string n = "C_ODIAG" + std::to_string(i);
      ch.push_back(Add(153, {n, 'C', 7, 0}));
    }
    Append(&ch, RemoveAll(153, {"C_COVDAYS", "C_NCOVDAY", "C_CODAYS", "C_LTRDAYS"}));
    ch.push_back(Resize(181, "C_TOTUNITS", 8));
    ch.push_back(Add(194, C("C_PDIAGVS", 1)));
    t.push_back(Def("bcclaim", Home::kBcClaims, f,
                    {Tag("CLM_ALL", "STR(CLAIM,10)"), Tag("C_PCN", "C_PCN+STR(CLAIM,10)")}, ch));
  }
  t.push_back(Def(
      "bclines", Home::kBcClaims,
      {N("CLAIM", 10), N("LINE", 3), C("L_REVCD", 4), C("L_HCPCS", 5), C("L_MOD1", 2), D("L_SVCDT"),
       N("L_UNITS", 7), N("L_CHARGE", 10, 2), N("L_NONCOV", 10, 2), C("L_NDCCODE", 11),
       N("L_NDCCOST", 10, 2)},
      {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")},
      {Resize(126, "L_NDCCOST", 11, 3), Add(155, C("L_PROCDSC", 48)), Resize(182, "L_UNITS", 8)}));
  t.push_back(
      Def("bccpayer", Home::kBcClaims,
          {N("CP_CLAIM", 10), C("CP_PAYSEQ", 2), C("CP_PAYER", 5), C("CP_PAYLOB", 3),
           C("CP_INSID", 20), C("CP_GROUP", 17), N("CP_PRIORPD", 10, 2), C("CP_EADDR", 60)},
          {Tag("CP_CLAIM", "STR(CP_CLAIM,10)+CP_PAYSEQ")},
          {Add(100, C("CP_ICNTRY", 3)), Add(137, C("CP_PROVNPI", 10)), Remove(154, "CP_EADDR")}));
  t.push_back(Def("bclinesc", Home::kBcClaims,
                  {N("CLAIM", 10), N("LINE", 3), C("LC_PAYSEQ", 2), N("LC_PAID", 10, 2),
                   N("LC_ADJAMT", 10, 2), C("LC_ADJRSN", 5)},
                  {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)+LC_PAYSEQ")},
                  {Add(156, N("LC_PATOWED", 10, 2))}));
  t.push_back(Def("bcccodes", Home::kBcClaims,
                  {N("CD_CLAIM", 10), C("CD_TYPE", 1), C("CD_SEQ", 2), C("CD_CODE", 2),
                   D("CD_FROMDT"), N("CD_AMOUNT", 10, 2)},
                  {Tag("CD_CLAIM", "STR(CD_CLAIM,10)+CD_TYPE+CD_CODE")},
                  {Add(153, D("CD_THRUDT")),
                   AddTag(153, Tag("BY_TYPESEQ", "STR(CD_CLAIM,10)+CD_TYPE+CD_SEQ"))}));

  // Claim identifier and name tables, added by the new-table updates.
  auto recid = [&](const char* name, Home home, int created, int payid_update) {
    TableDef d = Def(
        name, home,
        {N("ID_CLAIM", 10), C("ID_TYPE", 4), N("ID_SEQA", 3), N("ID_SEQB", 3), N("ID_SEQC", 3),
         C("ID_ID", 30), C("ID_IDTP", 3)},
        {Tag("ID_CLAIM", "STR(ID_CLAIM,10)+ID_TYPE+STR(ID_SEQA,3)+STR(ID_SEQB,3)+STR(ID_SEQC,3)"),
         Tag("BY_TYPE", "STR(ID_CLAIM,10)+ID_TYPE")},
        {Add(payid_update, C("ID_PAYID", 10))});
    d.created_by = created;
    t.push_back(d);
  };
  auto recnm = [&](const char* name, Home home, int created, int widen_update) {
    TableDef d = Def(name, home,
                     {N("NM_CLAIM", 10), C("NM_TYPE", 4), N("NM_SEQA", 3), N("NM_SEQB", 3),
                      N("NM_SEQC", 3), C("NM_QUAL", 2), C("NM_ENTCD", 1), C("NM_LNAME", 35),
                      C("NM_FNAME", 25), C("NM_MI", 10), C("NM_SUFX", 10)},
                     {Tag("BY_TYPE", "STR(NM_CLAIM,10)+NM_TYPE"),
                      Tag("NM_CLAIM", "STR(NM_CLAIM,10)+NM_TYPE+STR(NM_SEQB,3)+STR(NM_SEQC,3)")},
                     {Resize(widen_update, "NM_LNAME", 60)});
    d.created_by = created;
    t.push_back(d);
  };
  recid("bcrecid", Home::kBcClaims, 106, 157);
  recnm("bcrecnm", Home::kBcClaims, 106, 158);
  recid("bsrecid", Home::kBsClaims, 113, 172);
  recnm("bsrecnm", Home::kBsClaims, 113, 173);

  // ---- professional claims (data directory and arch1500 folders)
  {
    std::vector<FieldSpec> f = {
        N("CLAIM", 10),       C("C_STATUS", 1),    C("C_PCN", 15),     D("C_FROMDT"),
        N("C_TOTCHG", 10, 2), C("C_PROVID", 15),   C("C_PAYER", 5),    C("C_PAYER_S", 2),
        C("C_DIAG1", 7),      C("C_DIAG2", 7),     C("C_DIAG3", 7),    C("C_DIAG4", 7),
        C("C_REFLNAME", 25),  C("C_REFFNAME", 15), C("C_REFMI", 1),    C("C_REFSUFX", 3),
        C("C_REFUPIN", 15),   C("C_REFIDTP", 2),   C("C_REFTAXID", 9), C("C_REFTAXTP", 1),
        C("C_FACNAME", 30),   C("C_FACID", 15),    C("C_FACIDTP", 2),  C("C_FACTAXID", 9),
        C("C_FACTAXTP", 1),   C("C_DOCIND", 1),    C("C_DOCTYPE", 1),  C("C_DOCACN", 15),
        C("C_CPPROV", 15),    M("C_NOTES")};
    std::vector<Change> ch = RemoveAll(115, {"C_REFUPIN", "C_REFIDTP", "C_REFTAXID", "C_REFTAXTP",
                                             "C_FACID", "C_FACIDTP", "C_FACTAXID", "C_FACTAXTP"});
    ch.push_back(Add(138, C("C_BILLNPI", 10)));
    ch.push_back(Add(167, D("C_HRVSDATE")));
    Append(&ch, RemoveAll(167, {"C_REFLNAME", "C_REFFNAME", "C_REFMI", "C_REFSUFX", "C_DOCIND",
                                "C_DOCTYPE", "C_DOCACN", "C_CPPROV"}));
    ch.push_back(Add(196, C("C_DIAGVS", 1)));
    ch.push_back(Add(201, D("C_ACCDATE")));
    t.push_back(Def("bsclaim", Home::kBsClaims, f,
                    {Tag("CLM_ALL", "STR(CLAIM,10)"), Tag("C_CLAIM", "STR(CLAIM,10)+C_STATUS"),
                     Tag("C_PCN", "C_PCN+STR(CLAIM,10)")},
                    ch));
  }
  t.push_back(
      Def("bslines", Home::kBsClaims,
          {N("CLAIM", 10), N("LINE", 3), D("L_FROMDT"), D("L_THRUDT"), C("L_POS", 2),
           C("L_HCPCS", 5), C("L_MOD1", 2), C("L_MOD2", 2), C("L_DXPTR", 4), N("L_UNITS", 7, 1),
           N("L_CHARGE", 10, 2), C("L_PURSVCID", 15), C("L_PURSVCTP", 2), C("L_NDCCODE", 11)},
          {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")},
          {Remove(116, "L_PURSVCID"), Remove(116, "L_PURSVCTP"), Add(170, C("L_PSSLNS", 1)),
           Resize(184, "L_UNITS", 8, 2)}));
  {
    std::vector<FieldSpec> f = {N("CLAIM", 10), N("LINE", 3)};
    for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
      std::string s = p;
      f.push_back({s, 'C', 15, 0});
      f.push_back({s + "TP", 'C', 2, 0});
      f.push_back({s + "UPN", 'C', 15, 0});
      f.push_back({s + "UTP", 'C', 2, 0});
    }
    for (FieldSpec x : {C("LA_FACID", 15), C("LA_FACIDTP", 2), C("LA_FACTXID", 15),
                        C("LA_FACTXTP", 2), C("LA_PURSVNM", 35)})
      f.push_back(x);
    for (const char* p : {"LA_ORDR", "LA_REFR", "LA_SUPR"}) {
      std::string s = p;
      f.push_back({s + "LN", 'C', 25, 0});
      f.push_back({s + "FN", 'C', 15, 0});
      f.push_back({s + "MI", 'C', 1, 0});
      f.push_back({s + "SX", 'C', 3, 0});
    }
    for (FieldSpec x :
         {C("LA_NRTVTP", 3), M("LA_NRTV"), C("LA_REFNO1", 30), C("LA_REFTP1", 2),
          C("LA_REFNO2", 30), C("LA_REFTP2", 2), N("LA_DEDUCT", 10, 2), N("LA_COINS", 10, 2)})
      f.push_back(x);
    std::vector<Change> ch =
        RemoveAll(117, {"LA_SUPR", "LA_SUPRTP", "LA_SUPRUPN", "LA_SUPRUTP", "LA_ORDR", "LA_ORDRTP",
                        "LA_ORDRUPN", "LA_ORDRUTP", "LA_REFR", "LA_REFRTP", "LA_REFRUPN",
                        "LA_REFRUTP", "LA_FACID", "LA_FACIDTP", "LA_FACTXID", "LA_FACTXTP"});
    ch.push_back(Add(117, C("LA_SUPLSZ", 2)));
    ch.push_back(Add(169, C("LA_SCRPTYP", 2)));
    Append(&ch, RemoveAll(169, {"LA_PURSVNM", "LA_ORDRLN", "LA_ORDRFN", "LA_ORDRMI", "LA_ORDRSX",
                                "LA_REFRLN",  "LA_REFRFN", "LA_REFRMI", "LA_REFRSX", "LA_SUPRLN",
                                "LA_SUPRFN",  "LA_SUPRMI", "LA_SUPRSX", "LA_NRTVTP", "LA_NRTV",
                                "LA_REFNO1",  "LA_REFTP1", "LA_REFNO2", "LA_REFTP2", "LA_DEDUCT",
                                "LA_COINS"}));
    ch.push_back(Add(187, C("LA_NDCTP", 2)));
    t.push_back(
        Def("bslinesa", Home::kBsClaims, f, {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")}, ch));
  }
  t.push_back(Def(
      "bscpayer", Home::kBsClaims,
      {N("CP_CLAIM", 10), C("CP_PAYSEQ", 2), C("CP_PAYER", 5), C("CP_PAYLOB", 3), C("CP_INSID", 20),
       C("CP_GROUP", 17), C("CP_MSPTYP", 2), C("CP_PRIAUT", 30), C("CP_PRIATP", 2),
       C("CP_PRIAUT2", 30), C("CP_PRIATP2", 2), C("CP_PRIAUT3", 30), C("CP_PRIATP3", 2),
       N("CP_ALLOW", 10, 2), N("CP_PAID", 10, 2), N("CP_DEDUCT", 10, 2), N("CP_COINS", 10, 2)},
      {Tag("CP_CLAIM", "STR(CP_CLAIM,10)+CP_PAYSEQ")}, [] {
        std::vector<Change> ch = {Add(102, C("CP_ICNTRY", 3)), Add(168, C("CP_ICNTACT", 35)),
                                  Add(168, C("CP_INSTYP", 2))};
        Append(&ch, RemoveAll(168, {"CP_MSPTYP", "CP_PRIAUT", "CP_PRIATP", "CP_PRIAUT2",
                                    "CP_PRIATP2", "CP_PRIAUT3", "CP_PRIATP3", "CP_ALLOW", "CP_PAID",
                                    "CP_DEDUCT", "CP_COINS"}));
        return ch;
      }()));
  t.push_back(Def("bslinesc", Home::kBsClaims,
                  {N("CLAIM", 10), N("LINE", 3), C("LC_PAYSEQ", 2), N("LC_PAID", 10, 2),
                   N("LC_ADJAMT", 10, 2), C("LC_ADJRSN", 5)},
                  {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)+LC_PAYSEQ")},
                  {Add(171, N("LC_PATOWED", 10, 2))}));
  t.push_back(
      Def("bsattach", Home::kBsClaims,
          {N("CLAIM", 10), N("LINE", 3), C("A_TYPE", 2), N("A_HGBRSLT", 4), N("A_HCTRSLT", 4),
           N("A_AMBWGT", 4), M("A_TRIPNAR"), M("A_STRCNAR"), M("A_CHIDESC")},
          {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")},
          {Resize(120, "A_HGBRSLT", 5, 1), Add(165, N("A_BEDDUR", 4)), Remove(165, "A_TRIPNAR"),
           Remove(165, "A_STRCNAR"), Remove(165, "A_CHIDESC"), Add(165, M("A_TRIPDSC")),
           Add(165, M("A_STRCDSC")), Add(165, M("A_CHIRDSC")), Add(179, C("A_AMBDOLOC", 35))}));
  t.push_back(Def("bsattchd", Home::kBsClaims,
                  {N("CLAIM", 10), N("LINE", 3), C("D_TYPE", 2), C("D_ORDRLN", 25),
                   C("D_ORDRFN", 15), C("D_ORDRMI", 1), D("D_CERTDT")},
                  {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")},
                  {Add(131, C("D_RAL20N02", 1)), Add(166, C("D_ORDRSX", 3))}));
  t.push_back(Def("bscpymnt", Home::kBsClaims,
                  {N("CLAIM", 10), N("LINE", 3), C("CY_PAYSEQ", 2), N("CY_PAIDAMT", 10, 2),
                   N("CY_DISUNIT", 8, 1), M("CY_REMARKS")},
                  {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)+CY_PAYSEQ")},
                  {Resize(123, "CY_DISUNIT", 9, 1), Resize(185, "CY_DISUNIT", 10, 1)}));
  t.push_back(Def("bsrecrn", Home::kBsClaims,
                  {N("RE_CLAIM", 10), C("RE_TYPE", 3), N("RE_SEQA", 3), N("RE_SEQB", 3),
                   N("RE_SEQC", 3), C("RE_PWRTC", 2), C("RE_PWATC", 2), C("RE_NRTVA", 80)},
                  {Tag("RE_CLAIM", "STR(RE_CLAIM,10)+RE_TYPE+STR(RE_SEQB,3)+STR(RE_SEQC,3)")},
                  {Add(167, C("RE_SEGID", 3)), Add(167, C("RE_NTTYP", 3)),
                   AddTag(167, Tag("BY_CLMTYP", "STR(RE_CLAIM,10)+RE_TYPE"))}));
  t.push_back(
      Def("bscob", Home::kBsClaims,
          {N("CO_CLAIM", 10), C("CO_TYPE", 2), N("CO_LNSEQA", 3), N("CO_LNSEQB", 3),
           N("CO_LNSEQC", 3), N("CO_AMOUNT", 10, 2), N("CO_UNITS", 7, 1)},
          {Tag("CO_CLAIM", "STR(CO_CLAIM,10)+CO_TYPE+STR(CO_LNSEQA,3)")},
          {Add(168, C("CO_GRPCD", 2)), Add(168, C("CO_RSNCD", 5)), Add(168, C("CO_AMTCD", 3)),
           AddTag(168, Tag("BY_CLMTYP", "STR(CO_CLAIM,10)+CO_TYPE"))}));

  // Claim responses: in the data directory only, and only in some
  // installations.
  for (auto [name, update] : {std::pair{"bcrspns", 177}, std::pair{"bsrspns", 178}}) {
    TableDef d = Def(
        name, Home::kData,
        {N("CR_CLAIM", 10), D("CR_DATE"), C("CR_STATUS", 2), C("CR_MSG", 60), C("CR_PAYCTL", 20)},
        {Tag("CR_CLAIM", "STR(CR_CLAIM,10)+CR_STATUS")}, {Add(update, C("CR_TOB", 3))});
    d.optional = true;
    t.push_back(d);
  }

  // ---- reference tables (data directory)
  t.push_back(
      Def("submit", Home::kData,
          {C("S_ID", 5), C("S_NAME", 35), C("S_TYPE", 2), C("S_ETIN", 15), C("S_CONTACT", 35),
           C("S_PHONE", 10), C("S_ANSIVER", 8), C("S_OUTPUT", 1)},
          {Tag("S_ID", "S_ID")},
          {Add(92, C("S_SPLT837", 1)), Add(104, C("S_PROVBRK", 1)), Add(119, C("S_270ISA05", 2)),
           Add(127, C("S_NOLEGBP", 1)), Add(146, C("S_ORDPRIM", 1)), Add(163, C("S_DELREPIT", 1)),
           Add(163, C("S_ANSIVDN", 8)), Add(163, C("S_ANSIV270", 8)), Add(163, C("S_ANSIV276", 8)),
           Add(192, C("S_EMAIL", 60))}));
  auto prov = [&](const char* name, int plmatch, int npi, int forcleg, int poareqd, int email) {
    std::vector<Change> ch = {Add(plmatch, C("P_PLMATCH", 1)), Add(npi, C("P_NPI", 10)),
                              Add(forcleg, C("P_FORCLEG", 1)), Add(email, C("P_EMAIL", 60))};
    if (poareqd) ch.push_back(Add(poareqd, C("P_POAREQD", 1)));
    t.push_back(Def(name, Home::kData,
                    {C("P_CODE", 5), C("P_NAME", 35), C("P_ADDR1", 35), C("P_CITY", 20),
                     C("P_STATE", 2), C("P_ZIP", 9), C("P_TAXID", 9), C("P_ID_LOB", 5),
                     C("P_ID", 15), C("P_IDTP", 2), C("P_ANSIID1", 15), C("P_ANSITP1", 2),
                     C("P_ANSIID2", 15), C("P_ANSITP2", 2), M("P_NOTES")},
                    {Tag("P_CODE", "P_CODE+P_ID_LOB")}, ch));
  };
  prov("bcprov", 94, 105, 139, 147, 159);
  prov("bsprov", 95, 112, 140, 0, 174);
  t.push_back(Def("patient", Home::kData,
                  {C("PT_PCN", 15), C("PT_L_NAME", 25), C("PT_F_NAME", 15), C("PT_MI", 1),
                   D("PT_DOB"), C("PT_SEX", 1), C("PT_ADDR1", 35), C("PT_CITY", 20),
                   C("PT_STATE", 2), C("PT_ZIP", 9), C("PT_MSA", 4), M("PT_NOTES")},
                  {Tag("BY_PCN", "PT_PCN"), Tag("BY_NAME", "PT_L_NAME+PT_F_NAME")},
                  {Remove(121, "PT_MSA"), Add(121, C("PT_CBSA", 5)), Resize(132, "PT_L_NAME", 35),
                   Resize(161, "PT_L_NAME", 60)}));
  {
    std::vector<Change> ch = {Resize(110, "UPIN", 30), Add(110, C("NPI", 10)),
                              AddTag(133, Tag("BYNPI", "NPI")), Resize(164, "LASTNAME", 60),
                              Add(200, C("TAXONOMY", 10))};
    t.push_back(Def("upin", Home::kData,
                    {C("UPIN", 12), C("LASTNAME", 35), C("FIRSTNAME", 25), C("MI", 1),
                     C("SPECIALTY", 3), C("STATE", 2)},
                    {Tag("BY_UPIN", "UPIN"), Tag("BY_NAME", "LASTNAME+FIRSTNAME")}, ch));
  }
  {
    std::vector<Change> ch = {Resize(111, "FAC_ID", 30), Resize(160, "FAC_ID", 50)};
    t.push_back(Def("facility", Home::kData,
                    {C("FAC_ID", 15), C("FAC_IDTP", 2), C("FAC_NAME", 35), C("FAC_ADDR", 35),
                     C("FAC_CITY", 20), C("FAC_ST", 2), C("FAC_ZIP", 9)},
                    {Tag("BY_FACID", "FAC_ID")}, ch));
  }
  {
    Change c = Resize(162, "PAYFULDESC", 60);
    t.push_back(Def("payer", Home::kData,
                    {C("PAY_CODE", 5), C("PAY_NAME", 35), C("PAYFULDESC", 40), C("PAY_LOB", 3),
                     C("PAY_MSPTYP", 2), C("PAY_ADDR1", 35), C("PAY_CITY", 20), C("PAY_ST", 2),
                     C("PAY_ZIP", 9), C("PAY_PAYID", 10)},
                    {Tag("BY_PAYER", "PAY_CODE")}, {c}));
  }
  {
    Change c = Resize(175, "R_REFLNAME", 36);
    t.push_back(
        Def("bsroster", Home::kData,
            {C("R_ID", 10), D("R_DATE"), C("R_PROVID", 15), C("R_REFLNAME", 25),
             C("R_REFFNAME", 15), C("R_REFUPIN", 15), C("R_HCPCS", 5), N("R_CHARGE", 10, 2)},
            {Tag("BY_ROSTER", "R_ID")},
            {Add(114, C("R_REFNPI", 10)), c, Add(199, C("R_PROCDSC", 48))}));
  }
  {
    Change c = Resize(176, "RL_HIC", 26);
    t.push_back(Def("bsrostln", Home::kData,
                    {C("RL_ID", 10), N("RL_LINE", 3), C("RL_HIC", 12), C("RL_LNAME", 25),
                     C("RL_FNAME", 15), D("RL_DOB"), C("RL_SEX", 1), C("RL_DIAG", 7)},
                    {Tag("BY_ROSTER", "RL_ID+STR(RL_LINE,3)")}, {c, Add(198, C("RL_DIAGVS", 1))}));
  }
  auto elig = [&](const char* name, int svtype, int factype, int diagvs) {
    TableDef d =
        Def(name, Home::kData,
            {N("E_ID", 10), C("E_PCN", 15), C("E_PAYER", 5), D("E_REQDT"), C("E_STATUS", 1)},
            {Tag("E_ID", "STR(E_ID,10)")},
            {Add(svtype, C("E_SVTYPE", 2)), Add(factype, C("E_FACTYPE", 2)),
             Add(diagvs, C("E_SBDIAGVS", 1))});
    d.optional = true;
    t.push_back(d);
  };
  elig("bcelgrq", 134, 143, 195);
  elig("bselgrq", 135, 144, 197);
  for (auto [name, update] : {std::pair{"bcelgrql", 189}, std::pair{"bselgrql", 191}}) {
    TableDef d =
        Def(name, Home::kData,
            {N("EL_ID", 10), N("EL_LINE", 3), C("EL_SVTYPE", 2), N("EL_AMOUNT", 10, 2)},
            {Tag("EL_ID", "STR(EL_ID,10)+STR(EL_LINE,3)")}, {Add(update, C("EL_SPNDTB", 1))});
    d.optional = true;
    t.push_back(d);
  }
  auto codes = [&](const char* name, const char* code, const char* desc, const char* effdt,
                   int update, bool memo) {
    TableDef d =
        Def(name, Home::kData,
            {{code, 'C', 5, 0}, memo ? FieldSpec{desc, 'M', 10, 0} : FieldSpec{desc, 'C', 80, 0}},
            {Tag("BY_CODE", code)}, {Add(update, D(effdt))});
    d.optional = true;
    t.push_back(d);
  };
  codes("careason", "CARC_CODE", "CARC_DESC", "CARC_EFFDT", 141, false);
  codes("respcode", "SRC_CODE", "SRC_DESC", "SRC_EFFDT", 142, false);
  codes("taxonomy", "TX_CODE", "TX_DESC", "TX_EFFDT", 150, false);
  codes("remitrem", "RARC_CODE", "RARC_DESC", "RARC_EFFDT", 151, true);
  t.push_back(Def("isec", Home::kData,
                  {C("SEC_USER", 10), C("SEC_NAME", 35), N("SEC_LEVEL", 2), C("SEC_PASSWD", 16),
                   L("SEC_ACTIVE")},
                  {Tag("SEC_USER", "SEC_USER")}, {Add(202, C("SEC_EMAIL", 60))}));
  t.push_back(Def("bcpoc", Home::kData,
                  {C("T_PCN", 15), D("T_CERTFROM"), D("T_CERTTHRU"), C("T_PDIAG", 7), M("T_PLAN")},
                  {Tag("T_PCN", "T_PCN")}, {Add(203, C("T_PDIAGVS", 1))}));
  // Reference tables that no update touches.
  t.push_back(Def("revcode", Home::kData,
                  {C("REV_CODE", 4), C("REV_DESC", 35), N("REV_CHGS", 10, 2), L("REV_UNITS")},
                  {Tag("BY_CODE", "REV_CODE")}));
  t.push_back(Def("utilmast", Home::kData, {C("UT_KEY", 10), C("UT_VALUE", 60)}, {}));
  return t;
}

int CloneFolderNumber(const std::string& folder) { return std::stoi(folder.substr(4)); }

const std::string* FolderOfUpdate(int update) {
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.number == update) return &row.clone_folder;
  }
  return nullptr;
}

void Apply(const Change& c, Structure* s) {
  auto it = std::find_if(s->fields.begin(), s->fields.end(), [&](const FieldSpec& f) {
    return platform::AsciiUppercase(f.name) == platform::AsciiUppercase(c.field.name);
  });
  switch (c.kind) {
    case ChangeKind::kAddField:
      if (it == s->fields.end()) s->fields.push_back(c.field);
      break;
    case ChangeKind::kRemoveField:
      if (it != s->fields.end()) s->fields.erase(it);
      break;
    case ChangeKind::kResizeField:
      if (it != s->fields.end()) {
        it->length = c.field.length;
        if (xbase::IsNumberType(xbase::FieldTypeOf(it->type))) it->decimals = c.field.decimals;
      }
      break;
    case ChangeKind::kAddTag:
      if (!s->HasTag(c.tag.name)) s->tags.push_back(c.tag);
      break;
  }
}

}  // namespace

const FieldSpec* Structure::Find(std::string_view field) const {
  const std::string key = platform::AsciiUppercase(field);
  for (const auto& f : fields) {
    if (platform::AsciiUppercase(f.name) == key) return &f;
  }
  return nullptr;
}

bool Structure::HasTag(std::string_view tag) const {
  const std::string key = platform::AsciiUppercase(tag);
  for (const auto& t : tags) {
    if (platform::AsciiUppercase(t.name) == key) return true;
  }
  return false;
}

bool Structure::HasMemo() const {
  for (const auto& f : fields) {
    if (f.type == 'M') return true;
  }
  return false;
}

bool operator==(const Structure& a, const Structure& b) {
  if (a.fields.size() != b.fields.size() || a.tags.size() != b.tags.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const auto &x = a.fields[i], &y = b.fields[i];
    if (x.name != y.name || x.type != y.type || x.length != y.length || x.decimals != y.decimals)
      return false;
  }
  for (size_t i = 0; i < a.tags.size(); ++i) {
    if (a.tags[i].name != b.tags[i].name || a.tags[i].key_expression != b.tags[i].key_expression)
      return false;
  }
  return true;
}

const std::vector<TableDef>& TableDefs() {
  static const std::vector<TableDef> defs = Build();
  return defs;
}

const TableDef* FindTable(std::string_view name) {
  for (const auto& d : TableDefs()) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

std::optional<std::vector<TagSpec>> TagsForFields(std::string_view name,
                                                  const std::vector<FieldSpec>& fields) {
  const TableDef* def = FindTable(platform::AsciiLowercase(name));
  if (def == nullptr) return std::nullopt;
  auto same = [&](const Structure& s) {
    if (s.fields.size() != fields.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldSpec &a = s.fields[i], &b = fields[i];
      if (!platform::EqualsIgnoreCase(a.name, b.name) || a.type != b.type) return false;
      // Widths of dates, logicals and memos are fixed by their type.
      if (a.type != 'D' && a.type != 'L' && a.type != 'M' &&
          (a.length != b.length || a.decimals != b.decimals))
        return false;
    }
    return true;
  };
  // Stages from the latest: a table of an installation that has gone
  // further matches the later one (an update that only adds a tag leaves
  // the fields as they were).
  std::vector<int> stages = {kFinal};
  for (auto it = def->changes.rbegin(); it != def->changes.rend(); ++it)
    if (stages.back() != it->update) stages.push_back(it->update);
  stages.push_back(0);
  for (int first : stages) {
    const std::optional<Structure> s = StructureBefore(*def, first);
    if (s && same(*s)) return s->tags;
  }
  return std::nullopt;
}

std::optional<Structure> StructureBefore(const TableDef& def, int first) {
  if (def.created_by != 0 && def.created_by >= first) return std::nullopt;
  Structure s = def.base;
  for (const Change& c : def.changes) {
    if (c.update < first) Apply(c, &s);
  }
  return s;
}

Structure StructureInClone(const TableDef& def, const std::string& folder) {
  const int limit = CloneFolderNumber(folder);
  Structure s = def.base;
  for (const Change& c : def.changes) {
    const std::string* f = FolderOfUpdate(c.update);
    if (f != nullptr && CloneFolderNumber(*f) <= limit) Apply(c, &s);
  }
  return s;
}

std::vector<std::string> CloneFolders() {
  std::set<std::string> folders;
  for (const CatalogueRow& row : UpdateCatalogue()) folders.insert(row.clone_folder);
  return {folders.begin(), folders.end()};
}

std::vector<const TableDef*> TablesInClone(const std::string& folder) {
  std::vector<const TableDef*> out;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.clone_folder != folder) continue;
    for (const auto& name : row.tables) {
      const TableDef* def = FindTable(name);
      if (def != nullptr && std::find(out.begin(), out.end(), def) == out.end()) {
        out.push_back(def);
      }
    }
  }
  return out;
}

std::string ClaimKey(const std::string& claim_field) { return "STR(" + claim_field + ",10)"; }

}  // namespace morv::structures
