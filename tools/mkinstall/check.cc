// The structure check. It reasons on the structures as data; the test of the
// generated files themselves is in the end-to-end tests.
#include "check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "common/directories.h"
#include "common/messages.h"
#include "engine/engine.h"
#include "engine/handles.h"
#include "survey.h"
#include "updates/procedures.h"
#include "updates/update_run.h"
#include "versions.h"
#include "xbase/create.h"

namespace morv::mkinstall {
namespace {

// Fields and tags a translation relies on, in the old structure (the table
// before the row; `before` names an earlier row when the translation reads a
// backup made by that row) or the new one (the row's clone).
struct Need {
  int update;
  const char* table;
  bool old_structure;
  std::vector<const char*> fields;
  std::vector<const char*> tags;
  int before = 0;
};

const std::vector<const char*> kIdFields = {"ID_CLAIM", "ID_TYPE", "ID_SEQA", "ID_SEQB",
                                            "ID_SEQC",  "ID_ID",   "ID_IDTP"};
const std::vector<const char*> kNameFields = {"NM_CLAIM", "NM_TYPE", "NM_SEQA",  "NM_SEQB",
                                              "NM_SEQC",  "NM_QUAL", "NM_ENTCD", "NM_LNAME",
                                              "NM_FNAME", "NM_MI",   "NM_SUFX"};
const std::vector<const char*> kRecrnFields = {"RE_CLAIM", "RE_TYPE",  "RE_SEQA",  "RE_SEQB",
                                               "RE_SEQC",  "RE_SEGID", "RE_PWRTC", "RE_PWATC",
                                               "RE_NTTYP", "RE_NRTVA"};
const std::vector<const char*> kCobFields = {"CO_CLAIM",  "CO_TYPE",  "CO_LNSEQA", "CO_LNSEQB",
                                             "CO_LNSEQC", "CO_GRPCD", "CO_RSNCD",  "CO_AMTCD",
                                             "CO_AMOUNT", "CO_UNITS"};

const std::vector<Need>& Needs() {
  static const std::vector<Need> needs = {
      {107,
       "bcclaim",
       true,
       {"CLAIM",      "C_ATTEND",   "C_ATTENDID", "C_ATTENDTP", "C_ATTENDQ",  "C_OPERPHYS",
        "C_OPERPID",  "C_OPERPTP",  "C_OPERQ",    "C_OPERPLN",  "C_OPERPFN",  "C_OPERPMI",
        "C_OTHER1",   "C_OTHER1ID", "C_OTHER1TP", "C_OTHER1Q",  "C_OTHER1LN", "C_OTHER1FN",
        "C_OTHER1MI", "C_OTHER2",   "C_OTHER2ID", "C_OTHER2TP", "C_OTHER2Q",  "C_OTHER2LN",
        "C_OTHER2FN", "C_OTHER2MI"},
       {"CLM_ALL"}},
      {107,
       "bcclaim",
       false,
       {"CLAIM", "C_OPERPLN", "C_OPERPFN", "C_OPERPMI", "C_OTHER1LN", "C_OTHER1FN", "C_OTHER1MI"},
       {"CLM_ALL"}},
      {107, "bcrecid", false, kIdFields, {"ID_CLAIM"}},
      {115,
       "bsclaim",
       true,
       {"CLAIM", "C_REFTAXID", "C_REFTAXTP", "C_REFUPIN", "C_REFIDTP", "C_FACTAXID", "C_FACTAXTP",
        "C_FACID", "C_FACIDTP"},
       {"CLM_ALL"}},
      {115, "bsrecid", false, kIdFields, {"ID_CLAIM"}},
      {116, "bslines", true, {"CLAIM", "LINE", "L_PURSVCID", "L_PURSVCTP"}, {"L_CLAIM"}},
      {116, "bsrecid", false, kIdFields, {"ID_CLAIM"}},
      {117,
       "bslinesa",
       true,
       {"CLAIM", "LINE", "LA_SUPR", "LA_SUPRTP", "LA_SUPRUPN", "LA_SUPRUTP", "LA_ORDR", "LA_ORDRTP",
        "LA_ORDRUPN", "LA_ORDRUTP", "LA_REFR", "LA_REFRTP", "LA_REFRUPN", "LA_REFRUTP", "LA_FACID",
        "LA_FACIDTP", "LA_FACTXID", "LA_FACTXTP"},
       {"L_CLAIM"}},
      {117, "bsrecid", false, kIdFields, {"ID_CLAIM"}},
      {121, "patient", true, {"PT_PCN", "PT_MSA"}, {"BY_PCN"}},
      {121, "patient", false, {"PT_PCN", "PT_CBSA"}, {}},
      {147,
       "bcprov",
       false,
       {"P_ID_LOB", "P_POAREQD", "P_ID", "P_IDTP", "P_ANSIID1", "P_ANSITP1", "P_ANSIID2",
        "P_ANSITP2"},
       {}},
      {153,
       "bcclaim",
       true,
       {"CLAIM", "C_COVDAYS", "C_NCOVDAY", "C_CODAYS", "C_LTRDAYS"},
       {"CLM_ALL"}},
      {153,
       "bcccodes",
       false,
       {"CD_CLAIM", "CD_TYPE", "CD_SEQ", "CD_CODE", "CD_AMOUNT"},
       {"BY_TYPESEQ"}},
      {163,
       "submit",
       false,
       {"S_TYPE", "S_ANSIVER", "S_ANSIVDN", "S_ANSIV270", "S_ANSIV276", "S_OUTPUT"},
       {}},
      {165,
       "bsattach",
       true,
       {"CLAIM", "LINE", "A_TRIPNAR", "A_STRCNAR", "A_CHIDESC"},
       {"L_CLAIM"}},
      {165,
       "bsattach",
       false,
       {"CLAIM", "LINE", "A_TRIPDSC", "A_STRCDSC", "A_CHIRDSC"},
       {"L_CLAIM"}},
      {167,
       "bsclaim",
       true,
       {"CLAIM", "C_PAYER_S", "C_REFLNAME", "C_REFFNAME", "C_REFMI", "C_REFSUFX", "C_DOCIND",
        "C_DOCTYPE", "C_DOCACN", "C_FACNAME", "C_CPPROV"},
       {"C_CLAIM"}},
      {167, "bsrecnm", false, kNameFields, {"BY_TYPE"}},
      {167, "bsrecrn", false, kRecrnFields, {"BY_CLMTYP"}},
      {167, "bsrecid", false, kIdFields, {"BY_TYPE"}},
      // The claim table is read from the backup the previous row made.
      {168, "bsclaim", true, {"C_REFLNAME"}, {"C_CLAIM"}, 167},
      {168,
       "bscpayer",
       true,
       {"CP_CLAIM", "CP_PAYSEQ", "CP_MSPTYP", "CP_PAYLOB", "CP_PRIAUT", "CP_PRIATP", "CP_PRIAUT2",
        "CP_PRIATP2", "CP_PRIAUT3", "CP_PRIATP3", "CP_ALLOW", "CP_PAID", "CP_DEDUCT", "CP_COINS"},
       {"CP_CLAIM"}},
      {168, "bscpayer", false, {"CP_CLAIM", "CP_PAYSEQ", "CP_INSTYP"}, {"CP_CLAIM"}},
      {168, "bscob", false, kCobFields, {"BY_CLMTYP"}},
      {168, "bsrecid", false, kIdFields, {"BY_TYPE"}},
      {169,
       "bslinesa",
       true,
       {"CLAIM",     "LINE",      "LA_PURSVNM", "LA_ORDRLN", "LA_ORDRFN", "LA_ORDRMI",
        "LA_ORDRSX", "LA_REFRLN", "LA_REFRFN",  "LA_REFRMI", "LA_REFRSX", "LA_SUPRLN",
        "LA_SUPRFN", "LA_SUPRMI", "LA_SUPRSX",  "LA_NRTVTP", "LA_REFNO1", "LA_REFTP1",
        "LA_REFNO2", "LA_REFTP2", "LA_NRTV",    "LA_DEDUCT", "LA_COINS"},
       {"L_CLAIM"}},
      {169, "bsrecnm", false, kNameFields, {"BY_TYPE"}},
      {169, "bsrecrn", false, kRecrnFields, {"BY_CLMTYP"}},
      {169, "bsrecid", false, kIdFields, {"BY_TYPE"}},
      {169, "bscob", false, kCobFields, {"BY_CLMTYP"}},
  };
  return needs;
}

// Simulates a run from `first` on structures: table name -> structure.
using Tables = std::map<std::string, std::optional<Structure>>;

Tables TablesAt(int first) {
  Tables t;
  for (const auto& def : TableDefs()) t[def.name] = StructureBefore(def, first);
  return t;
}

// Runs one row on the tables; true when it changed one.
bool ApplyRow(const CatalogueRow& row, Tables* tables) {
  bool changed = false;
  if (row.procedure == UpdateProcedure::NewTable) {
    for (const auto& name : row.tables) {
      auto& slot = (*tables)[name];
      if (!slot) {
        slot = StructureInClone(*FindTable(name), row.clone_folder);
        changed = true;
      }
    }
    return changed;
  }
  const auto& test_table = (*tables)[row.test_table];
  if (!NeededOn(row.test, test_table, test_table.has_value())) return false;
  for (const auto& name : row.tables) {
    (*tables)[name] = StructureInClone(*FindTable(name), row.clone_folder);
  }
  return true;
}

// Runs every row in [first, end); returns the rows that changed a table.
std::vector<int> SimulateRun(int first, int end, Tables* tables) {
  std::vector<int> applied;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.number >= first && row.number < end && ApplyRow(row, tables)) {
      applied.push_back(row.number);
    }
  }
  return applied;
}

}  // namespace

bool NeededOn(const UpdateNeededTest& test, const std::optional<Structure>& table,
              bool table_exists_in_data) {
  if (test.if_table_exists && !table_exists_in_data) return false;
  if (!table) return true;  // cannot be opened
  const xbase::FieldSpec* f = test.name.empty() ? nullptr : table->Find(test.name);
  switch (test.kind) {
    case NeededTestKind::None:
      return false;
    case NeededTestKind::FieldMissing:
      return f == nullptr;
    case NeededTestKind::FieldPresent:
      return f != nullptr;
    case NeededTestKind::FieldShorter:
      return f == nullptr || f->length < test.n;
    case NeededTestKind::DecimalsBelow:
      return f == nullptr || f->decimals < test.n;
    case NeededTestKind::NoDecimals:
      return f != nullptr && f->decimals == 0;
    case NeededTestKind::TagMissing:
      return !table->HasTag(test.name);
  }
  return true;
}

std::vector<std::string> CheckStructures() {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& s) { problems.push_back(s); };

  // Every table a row names is defined; new tables are created by their row.
  for (const CatalogueRow& row : UpdateCatalogue()) {
    for (const auto& name : row.tables) {
      const TableDef* def = FindTable(name);
      if (def == nullptr) {
        problem("Update" + msg::UpdateNumber(row.number) + ": no structure for table " + name);
        continue;
      }
      if (row.procedure == UpdateProcedure::NewTable && def->created_by != row.number) {
        problem("Update" + msg::UpdateNumber(row.number) + ": adds " + name +
                " but the table says otherwise");
      }
    }
  }
  if (!problems.empty()) return problems;

  // Every change belongs to a row that replaces the table.
  for (const auto& def : TableDefs()) {
    for (const Change& c : def.changes) {
      bool found = false;
      for (const CatalogueRow& row : UpdateCatalogue()) {
        if (row.number != c.update) continue;
        for (const auto& name : row.tables) found = found || name == def.name;
      }
      if (!found) {
        problem(def.name + ": change keyed by update " + msg::UpdateNumber(c.update) +
                ", which does not replace the table");
      }
    }
  }

  for (const CatalogueRow& row : UpdateCatalogue()) {
    const std::string who = "Update" + msg::UpdateNumber(row.number) + ": ";
    // The test: needed before the row, not needed on its clone.
    if (row.procedure != UpdateProcedure::NewTable) {
      const TableDef& def = *FindTable(row.test_table);
      if (!NeededOn(row.test, StructureBefore(def, row.number))) {
        problem(who + "not needed on " + def.name + " before the update");
      }
      if (NeededOn(row.test, StructureInClone(def, row.clone_folder))) {
        problem(who + "still needed on the clone of " + def.name);
      }
    }
    // Memo rules against the memo fields of the live and the clone table.
    for (const auto& name : row.tables) {
      const TableDef& def = *FindTable(name);
      const auto before = StructureBefore(def, row.number);
      const Structure clone = StructureInClone(def, row.clone_folder);
      if (row.memo_rule == MemoRule::NoMemo && (clone.HasMemo() || (before && before->HasMemo()))) {
        problem(who + name + " has a memo field under a rule that never copies the memo file");
      }
      if (row.memo_rule == MemoRule::MemoRequired &&
          (!clone.HasMemo() || (before && !before->HasMemo()))) {
        problem(who + name + " lacks the memo field its rule requires");
      }
      if (clone.tags.empty()) problem(who + "the clone of " + name + " has no production index");
    }
  }

  // Translations find what they read and write.
  for (const Need& need : Needs()) {
    const CatalogueRow* row = nullptr;
    for (const CatalogueRow& r : UpdateCatalogue()) {
      if (r.number == need.update) row = &r;
    }
    const TableDef* def = FindTable(need.table);
    if (row == nullptr || def == nullptr) {
      problem("translation " + msg::UpdateNumber(need.update) + ": unknown row or table " +
              need.table);
      continue;
    }
    std::optional<Structure> s =
        need.old_structure ? StructureBefore(*def, need.before ? need.before : need.update)
                           : StructureInClone(*def, row->clone_folder);
    const std::string where = std::string(need.old_structure ? "old " : "new ") + need.table;
    if (!s) {
      problem("translation " + msg::UpdateNumber(need.update) + ": no " + where);
      continue;
    }
    for (const char* f : need.fields) {
      if (s->Find(f) == nullptr)
        problem("translation " + msg::UpdateNumber(need.update) + ": " + where + " lacks " + f);
    }
    for (const char* t : need.tags) {
      if (!s->HasTag(t))
        problem("translation " + msg::UpdateNumber(need.update) + ": " + where + " lacks tag " + t);
    }
  }

  // Claim-ordered tags start with the claim key.
  for (const auto& def : TableDefs()) {
    const Structure final_structure = *StructureBefore(def, kFinal);
    for (const auto& tag : final_structure.tags) {
      for (const char* name : {"CLM_ALL", "C_CLAIM", "L_CLAIM", "ID_CLAIM", "BY_TYPE", "BY_CLMTYP",
                               "BY_TYPESEQ", "CP_CLAIM"}) {
        if (tag.name == name &&
            tag.key_expression.rfind(ClaimKey(final_structure.fields.front().name), 0) != 0) {
          problem(def.name + ": tag " + tag.name + " does not start with the claim key");
        }
      }
    }
  }

  // A run from every start version: installations at later starts look as
  // if the earlier rows had run; every run reaches the final structures; a
  // second run changes nothing.
  const int oldest = StartVersions().front().first_update;
  for (const StartVersion& start : StartVersions()) {
    const Tables expected = TablesAt(start.first_update);
    Tables run_up = TablesAt(oldest);
    SimulateRun(oldest, start.first_update, &run_up);
    for (const auto& [name, s] : expected) {
      const auto& got = run_up[name];
      if (s.has_value() != got.has_value() || (s && !(*s == *got))) {
        problem(std::string(start.version) + ": " + name +
                " differs from what the earlier updates leave");
      }
    }
    Tables run = expected;
    SimulateRun(start.first_update, kFinal, &run);
    for (const auto& [name, s] : run) {
      const auto final_structure = StructureBefore(*FindTable(name), kFinal);
      if (!s || !(*s == *final_structure)) {
        problem(std::string("run from ") + start.version + ": " + name +
                " does not reach its final structure");
      }
    }
    const std::vector<int> again = SimulateRun(start.first_update, kFinal, &run);
    if (!again.empty()) {
      problem(std::string("run from ") + start.version + ": a second run applies update " +
              msg::UpdateNumber(again.front()));
    }
  }
  return problems;
}

namespace {

using Record = std::map<std::string, std::string>;

const std::string& Value(const Record& r, const std::string& field) {
  static const std::string kNone;
  auto it = r.find(field);
  return it == r.end() ? kNone : it->second;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// 0 when not of UPIN shape, else its number of leading capitals (1 to 3).
int UpinLetters(const std::string& s) {
  if (s.size() != 6) return 0;
  size_t letters = 0;
  while (letters < s.size() && s[letters] >= 'A' && s[letters] <= 'Z') ++letters;
  if (letters < 1 || letters > 3) return 0;
  for (size_t i = letters; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
  }
  return static_cast<int>(letters);
}

bool ProviderShape(const std::string& s) {
  return s.size() == 6 && s[2] == '0' && std::isdigit(static_cast<unsigned char>(s[3])) &&
         std::isdigit(static_cast<unsigned char>(s[4])) &&
         std::isdigit(static_cast<unsigned char>(s[5]));
}

bool Number(const std::string& s) { return !s.empty() && std::strtod(s.c_str(), nullptr) != 0; }

struct Case {
  int update;
  const char* table;
  const char* what;
  std::function<bool(const Record&)> reached;
};

// A physician slot of the old bcclaim: present when it has a name or a number.
bool Slot(const Record& r, const char* number, const char* last) {
  return !Value(r, number).empty() || !Value(r, last).empty();
}
bool Operating(const Record& r) { return Slot(r, "C_OPERPHYS", "C_OPERPLN"); }
bool Other1(const Record& r) { return Slot(r, "C_OTHER1", "C_OTHER1LN"); }
bool Other2(const Record& r) { return Slot(r, "C_OTHER2", "C_OTHER2LN"); }

bool AnyTaxType(const Record& r, const std::function<bool(const std::string&)>& type) {
  for (const char* p : {"C_ATTEND", "C_OPERP", "C_OTHER1", "C_OTHER2"}) {
    const std::string tax = std::string(p) + "ID";
    const std::string tp = std::string(p) + "TP";
    if (!Value(r, tax).empty() && type(Value(r, tp))) return true;
  }
  return false;
}

bool LinePair(const Record& r,
              const std::function<bool(const std::string&, const std::string&, const std::string&,
                                       const std::string&)>& pair) {
  for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
    const std::string n = p;
    if (pair(Value(r, n), Value(r, n + "TP"), Value(r, n + "UPN"), Value(r, n + "UTP"))) {
      return true;
    }
  }
  return pair(Value(r, "LA_FACID"), Value(r, "LA_FACIDTP"), Value(r, "LA_FACTXID"),
              Value(r, "LA_FACTXTP"));
}

bool HasUpin(const Record& r, int letters) {
  for (const char* f :
       {"LA_SUPR", "LA_SUPRUPN", "LA_ORDR", "LA_ORDRUPN", "LA_REFR", "LA_REFRUPN"}) {
    if (UpinLetters(Value(r, f)) == letters) return true;
  }
  return false;
}

bool Mca(const Record& r) { return Trim(Value(r, "P_ID_LOB")) == "MCA"; }

}  // namespace

std::vector<std::string> CheckTranslationCases(platform::Env& env, const std::string& data,
                                               int first_update) {
  auto blank = [](const std::string& s) { return s.empty(); };
  // Claims with a day value code ("80" to "83") among their codes. Each
  // table is read once, at its first case; bcccodes comes first.
  std::set<std::string> day_coded;
  const std::vector<Case> cases = {
      // Read first: the claims below look their codes up.
      {153, "bcccodes", "a day value code",
       [&](const Record& r) {
         const std::string code = Value(r, "CD_CODE");
         if (Value(r, "CD_TYPE") != "V" || code < "80" || code > "83") return false;
         day_coded.insert(Value(r, "CD_CLAIM"));
         return true;
       }},
      {107, "bcclaim", "a claim with all three physicians",
       [](const Record& r) { return Operating(r) && Other1(r) && Other2(r); }},
      {107, "bcclaim", "a claim whose other physicians both move up",
       [](const Record& r) { return !Operating(r) && Other1(r) && Other2(r); }},
      {107, "bcclaim", "a claim whose other physician 2 alone moves up",
       [](const Record& r) { return Operating(r) && !Other1(r) && Other2(r); }},
      {107, "bcclaim", "a physician's tax id of type S",
       [](const Record& r) {
         return AnyTaxType(r, [](const std::string& t) { return t == "S"; });
       }},
      {107, "bcclaim", "a physician's tax id of another type",
       [](const Record& r) {
         return AnyTaxType(r, [](const std::string& t) { return !t.empty() && t != "S"; });
       }},
      {107, "bcclaim", "a physician's tax id without a type",
       [&](const Record& r) { return AnyTaxType(r, blank); }},
      {115, "bsclaim", "a referring provider with a tax id and a number",
       [](const Record& r) {
         return !Value(r, "C_REFUPIN").empty() && !Value(r, "C_REFTAXID").empty() &&
                !Value(r, "C_REFTAXTP").empty();
       }},
      {115, "bsclaim", "a facility id",
       [](const Record& r) { return !Value(r, "C_FACID").empty(); }},
      {116, "bslines", "a purchased service provider",
       [](const Record& r) { return !Value(r, "L_PURSVCID").empty(); }},
      {117, "bslinesa", "both identifiers of a party without qualifiers",
       [](const Record& r) {
         return LinePair(r, [](const std::string& a, const std::string& aq, const std::string& b,
                               const std::string& bq) {
           return !a.empty() && aq.empty() && !b.empty() && bq.empty();
         });
       }},
      {117, "bslinesa", "a one-character qualifier",
       [](const Record& r) {
         return LinePair(r, [](const std::string& a, const std::string& aq, const std::string&,
                               const std::string&) { return !a.empty() && aq.size() == 1; });
       }},
      {117, "bslinesa", "a UPIN of one letter", [](const Record& r) { return HasUpin(r, 1); }},
      {117, "bslinesa", "a UPIN of two letters", [](const Record& r) { return HasUpin(r, 2); }},
      {117, "bslinesa", "a UPIN of three letters", [](const Record& r) { return HasUpin(r, 3); }},
      {121, "patient", "a patient with an MSA",
       [](const Record& r) { return !Value(r, "PT_MSA").empty(); }},
      {121, "patient", "a patient without an MSA",
       [](const Record& r) { return Value(r, "PT_MSA").empty(); }},
      {147, "bcprov", "an MCA provider qualifying through P_ID",
       [](const Record& r) {
         const std::string tp = Trim(Value(r, "P_IDTP"));
         return Mca(r) && (tp.empty() || tp == "1C") && ProviderShape(Trim(Value(r, "P_ID")));
       }},
      {147, "bcprov", "an MCA provider qualifying through P_ANSIID1 only",
       [](const Record& r) {
         return Mca(r) && Trim(Value(r, "P_IDTP")) == "1G" && Trim(Value(r, "P_ANSITP1")) == "1C" &&
                ProviderShape(Trim(Value(r, "P_ANSIID1")));
       }},
      {147, "bcprov", "an MCA provider qualifying through P_ANSIID2 only",
       [](const Record& r) {
         return Mca(r) && !ProviderShape(Trim(Value(r, "P_ID"))) &&
                Trim(Value(r, "P_ANSITP2")) == "1C" && ProviderShape(Trim(Value(r, "P_ANSIID2")));
       }},
      {147, "bcprov", "a line of business MCA with blanks around it",
       [](const Record& r) { return Mca(r) && Value(r, "P_ID_LOB") != "MCA"; }},
      {147, "bcprov", "a line of business mca in lower case",
       [](const Record& r) { return Trim(Value(r, "P_ID_LOB")) == "mca"; }},
      {153, "bcclaim", "a claim with day counts and a day value code already there",
       [&](const Record& r) {
         const bool days = Number(Value(r, "C_COVDAYS")) || Number(Value(r, "C_NCOVDAY")) ||
                           Number(Value(r, "C_CODAYS")) || Number(Value(r, "C_LTRDAYS"));
         return days && day_coded.count(Value(r, "CLAIM")) != 0;
       }},
      {153, "bcclaim", "a claim number shorter than its field (a claim text with leading blanks)",
       [](const Record& r) {
         const std::string& c = Value(r, "CLAIM");
         return !c.empty() && c.find('.') < 10;
       }},
      {163, "submit", "a submitter of type \"1\" with a blank before it",
       [](const Record& r) { return Value(r, "S_TYPE") == " 1"; }},
      {163, "submit", "a submitter of type \"1\"",
       [](const Record& r) { return Value(r, "S_TYPE") == "1"; }},
      {163, "submit", "a submitter of another type",
       [](const Record& r) { return Trim(Value(r, "S_TYPE")) != "1"; }},
  };
  std::vector<bool> reached(cases.size(), false);
  std::vector<std::string> problems;
  std::set<std::string> read;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string table = cases[i].table;
    if (cases[i].update < first_update || read.count(table) != 0) continue;
    read.insert(table);
    Status s = ForEachLiveRecord(env, data, table, [&](const Record& r) {
      for (size_t j = i; j < cases.size(); ++j) {
        if (!reached[j] && cases[j].table == table && cases[j].update >= first_update &&
            cases[j].reached(r)) {
          reached[j] = true;
        }
      }
    });
    if (!s.ok()) problems.push_back(s.ToString());
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].update >= first_update && !reached[i]) {
      problems.push_back("translation " + msg::UpdateNumber(cases[i].update) + ": no record of " +
                         cases[i].table + " has " + cases[i].what);
    }
  }
  return problems;
}

std::vector<std::string> CheckStructureFiles(platform::Env& env, const std::string& scratch,
                                             const std::string& clone_root) {
  std::vector<std::string> problems;
  const std::string dir = AppendTrailingBackslash(scratch);
  (void)RemoveTree(env, dir);
  if (Status s = ForceDirectoryPath(env, dir); !s.ok()) return {s.ToString()};
  engine::EngineContext context(env, engine::TableAccess::kShared);
  engine::CODE4* c4 = context.get();
  Directories dirs;
  dirs.DataDirectory = dir;  // where IfTableExists looks
  UpdateRun run(env, dirs, c4);
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.procedure == UpdateProcedure::NewTable) continue;
    const std::string who = "Update" + msg::UpdateNumber(row.number) + ": ";
    const TableDef& def = *FindTable(row.test_table);
    const std::optional<Structure> before = StructureBefore(def, row.number);
    if (!before) {
      problems.push_back(who + def.name + " does not exist before the update");
      continue;
    }
    const std::string dbf = dir + def.name + ".dbf";
    Status s = xbase::CreateTable(env, dbf, before->fields);
    if (s.ok() && !before->tags.empty()) s = xbase::CreateProductionIndex(env, dbf, before->tags);
    if (!s.ok()) {
      problems.push_back(who + s.ToString());
      continue;
    }
    if (!UpdateNeeded(run, row.test, dir, def.name)) {
      problems.push_back(who + "the library finds the update not needed on " + def.name +
                         " before it");
    }
    // The clone is tested where the update finds it, with its table present
    // in the data directory for the IfTableExists modifier.
    const std::string clone = AppendTrailingBackslash(clone_root) + row.clone_folder + "\\";
    if (UpdateNeeded(run, row.test, clone, def.name)) {
      problems.push_back(who + "the library finds the update still needed on the clone of " +
                         def.name);
    }
  }
  (void)RemoveTree(env, dir);
  return problems;
}

std::vector<std::string> CheckTranslationData(platform::Env& env, const std::string& data) {
  std::vector<std::string> problems;
  using Record = std::map<std::string, std::string>;
  // The values of the fields named, over every live record of a table; a
  // table without the first field (already past the update, or not yet
  // added) gives none.
  auto collect = [&](const char* table, std::vector<const char*> fields,
                     const std::function<void(const Record&)>& more = nullptr) {
    std::map<std::string, std::set<std::string>> seen;
    if (!env.FileExists(AppendTrailingBackslash(data) + table + ".dbf")) return seen;
    Status s = ForEachLiveRecord(env, data, table, [&](const Record& r) {
      if (r.count(fields.front()) == 0) return;
      for (const char* f : fields) {
        auto it = r.find(f);
        if (it != r.end()) seen[f].insert(it->second);
      }
      if (more) more(r);
    });
    if (!s.ok()) problems.push_back(s.ToString());
    return seen;
  };
  auto expect = [&](const std::string& what, const std::set<std::string>& got,
                    std::initializer_list<const char*> want) {
    if (got.empty()) return;  // the table no longer has the field
    for (const char* w : want) {
      if (got.count(w) == 0) problems.push_back(what + " never holds \"" + w + "\"");
    }
  };

  auto claims = collect("bsclaim", {"C_DOCTYPE", "C_DOCIND", "C_PAYER_S"});
  expect("bsclaim C_DOCTYPE", claims["C_DOCTYPE"],
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "L", "M", "N", "O", "P",
          "Q", "R", "S", "T", "U", "V", "W", "Y", "Z", "1", "2", "3", "K", "X", ""});
  expect("bsclaim C_DOCIND", claims["C_DOCIND"], {"1", "2", "3", "L", "M", "", "X"});
  expect("bsclaim C_PAYER_S", claims["C_PAYER_S"], {"01", "02", "03", "2", "04", ""});

  int unsequenced_authorizations = 0;
  auto payers = collect("bscpayer", {"CP_PRIAUT", "CP_PAYSEQ"}, [&](const Record& r) {
    if (!r.at("CP_PAYSEQ").empty()) return;
    for (const char* f : {"CP_PRIAUT", "CP_PRIAUT2", "CP_PRIAUT3"}) {
      auto it = r.find(f);
      if (it != r.end() && !it->second.empty()) ++unsequenced_authorizations;
    }
  });
  expect("bscpayer CP_PAYSEQ", payers["CP_PAYSEQ"], {"01", "02", "03", "04", ""});
  if (unsequenced_authorizations > 0) {
    problems.push_back("bscpayer: " + std::to_string(unsequenced_authorizations) +
                       " authorizations on payers without a sequence");
  }

  auto ids = collect("bsrecid", {"ID_TYPE"});
  expect("bsrecid ID_TYPE", ids["ID_TYPE"], {"MSCP"});

  std::set<std::string> line_counts, line_widths, name_shapes;
  collect("bslinesa", {"LA_NRTV"}, [&](const Record& r) {
    const std::string& text = r.at("LA_NRTV");
    int lines = text.empty() ? 0 : 1;
    size_t width = 0, start = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r' && text[i + 1] == '\n') {
        ++lines;
        width = std::max(width, i - start);
        start = i + 2;
      }
    }
    width = std::max(width, text.size() - start);
    line_counts.insert(std::to_string(lines));
    line_widths.insert(std::to_string(width));
    auto it = r.find("LA_PURSVNM");
    if (it != r.end() && !it->second.empty()) {
      name_shapes.insert(it->second.find(',') == std::string::npos ? "without" : "with");
    }
  });
  expect("bslinesa LA_NRTV lines", line_counts, {"0", "1", "3", "49", "50", "60"});
  expect("bslinesa LA_NRTV line width", line_widths, {"80", "81"});
  expect("bslinesa LA_PURSVNM commas", name_shapes, {"with", "without"});
  return problems;
}

}  // namespace morv::mkinstall
