// The sample installation writer. Tables are created with the engine's
// create call, filled record by record through the engine's handle
// operations, and given their production index afterwards (one index build
// per table instead of one update per record).
#include "install.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "common/directories.h"
#include "engine/engine.h"
#include "engine/handles.h"
#include "platform/ascii.h"
#include "platform/registry_store.h"
#include "structures.h"
#include "updates/driver.h"
#include "updates/version.h"
#include "values.h"
#include "version_exe.h"
#include "versions.h"
#include "xbase/create.h"
#include "xbase/field_type.h"

namespace morv::mkinstall {
namespace {

using engine::CODE4;
using engine::DATA4;
using engine::FIELD4;

// FNV-1a: the same stream numbers in the 32-bit and the 64-bit builds.
uint64_t Hash(const std::string& s) {
  // Both constants are unsigned 64-bit, so the products wrap modulo 2^64 in a defined way and do
  // not depend on the width of long or size_t.
  uint64_t h = 1469598103934665603ull;
  // Reading the characters as unsigned char keeps bytes above 127 from being sign-extended into
  // the hash where plain char is signed.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// One table being written: created empty, records appended one at a time,
// each first given generic values for every field and then the values its
// table chooses; fields the structure lacks are ignored, so one generator
// serves every version of a table.
class TableWriter {
 public:
  // The writer keeps references to the environment and the generator, so both must outlive it.
  // Generic values are drawn from this generator, while a claim table's chosen values come from
  // another one that the caller passes around.
  TableWriter(CODE4* c4, platform::Env& env, Rng& rng) : env_(env), rng_(rng), table_(c4) {}

  // Creates the empty table, opens it and looks up the handle of each field once. The structure is
  // kept by address, here and in the slots, so it must stay alive and unmoved until Finish has
  // returned; callers declare it before the writer.
  Status Create(const std::string& dbf_path, const Structure& s) {
    path_ = dbf_path;
    structure_ = &s;
    MORV_RETURN_IF_ERROR(xbase::CreateTable(env_, dbf_path, s.fields));
    MORV_RETURN_IF_ERROR(table_.Open(dbf_path));
    d4_ = table_.data();
    // Keys are upper-cased here, but Set and SetNumber look names up exactly as given. A generator
    // that passes a lower-case name finds no slot and its value is dropped without an error.
    for (const auto& f : s.fields)
      fields_[platform::AsciiUppercase(f.name)] = {engine::d4field(d4_, f.name.c_str()), &f};
    return Status::OK();
  }

  bool Has(const char* field) const { return fields_.count(field) != 0; }

  // Has to run before any Set of the record, because it appends the blank record and then writes a
  // generic value into every field of the structure. Fields a generator does not mention keep that
  // value, which is why generators write an explicit empty string where they need a blank.
  Status Begin() {
    if (engine::d4appendBlank(d4_) != engine::r4success) return EngineError("append");
    for (const auto& f : structure_->fields)
      Put(fields_[platform::AsciiUppercase(f.name)], GenericValue(f, rng_));
    return Status::OK();
  }
  // A missing field is no error. The caller's value expression has been evaluated by then, so its
  // random draws happen whether or not this version of the table has the field, and the values
  // after it stay the same across versions.
  void Set(const char* field, const std::string& value) {
    auto it = fields_.find(field);
    if (it != fields_.end()) Put(it->second, value);
  }
  // Hands the double straight to the engine without looking at the field's type, unlike Put, which
  // chooses the engine call by type.
  void SetNumber(const char* field, double value) {
    auto it = fields_.find(field);
    if (it != fields_.end()) engine::f4assignDouble(it->second.handle, value);
  }
  // Marks the deletion before writing, so the flag goes out with the record. A deleted record
  // stays in the table and counts in both records_ and deleted_.
  Status End(bool deleted) {
    if (deleted) {
      engine::d4delete(d4_);
      ++deleted_;
    }
    if (engine::d4writeLow(d4_, engine::d4recNoLow(d4_), 0, 1) != engine::r4success) {
      return EngineError("write");
    }
    ++records_;
    return Status::OK();
  }
  // Closes the table and builds its production index.
  Status Finish() {
    // The pointer belongs to table_ and is worthless once the table is closed, so it is cleared
    // first. No Begin, Set or End may follow Finish.
    d4_ = nullptr;
    MORV_RETURN_IF_ERROR(table_.Close());
    // A structure without tags gets no index file. With tags, the index is built from the closed
    // table by its path, after the last record is in.
    if (structure_->tags.empty()) return Status::OK();
    return xbase::CreateProductionIndex(env_, path_, structure_->tags);
  }
  // Includes the records marked as deleted.
  long records() const { return records_; }
  long deleted() const { return deleted_; }

 private:
  // Neither pointer is owned: the handle lives as long as the open table, the field description as
  // long as the structure given to Create.
  struct Slot {
    FIELD4* handle = nullptr;
    const xbase::FieldSpec* field = nullptr;
  };
  // Picks the engine call from the field's type, so generators can pass text for any field. The
  // text goes over as a C string and would end at an embedded zero byte.
  void Put(const Slot& slot, const std::string& value) {
    switch (xbase::FieldTypeOf(slot.field->type)) {
      case xbase::FieldType::kNumber:
      case xbase::FieldType::kFloat:
        // An empty text is assigned as text, since strtod would turn it into 0 and a blank number
        // could no longer be told from a zero.
        if (value.empty()) {
          engine::f4assign(slot.handle, "");
        } else {
          engine::f4assignDouble(slot.handle, std::strtod(value.c_str(), nullptr));
        }
        break;
      case xbase::FieldType::kMemo:
        engine::f4memoAssign(slot.handle, value.c_str());
        break;
      case xbase::FieldType::kCharacter:
      case xbase::FieldType::kDate:
      case xbase::FieldType::kLogical:
      case xbase::FieldType::kOther:
        engine::f4assign(slot.handle, value.c_str());
        break;
    }
  }
  Status EngineError(const char* what) { return table_.Error(std::string(what) + " failed"); }

  platform::Env& env_;
  Rng& rng_;
  engine::OpenTable table_;
  DATA4* d4_ = nullptr;  // table_'s
  std::string path_;
  // Points at the caller's structure; Begin and Finish read it after Create has returned.
  const Structure* structure_ = nullptr;
  std::map<std::string, Slot> fields_;
  long records_ = 0, deleted_ = 0;
};

// ---- what one claim looks like, the same for every table that asks

struct ClaimFacts {
  int lines = 1;
  // FactsOf gives 1 to 3.
  int payers = 1;
  // Deletes the claim's record and its dependent rows together. Line and code rows can also be
  // deleted on their own, by a further small chance; the response tables ignore this flag.
  bool deleted = false;
  // Index from 0 into the patients, turned into an account number by Pcn.
  int patient = 0;
  int pattern = 0;  // 0..99, chooses the shape of the claim's parties
};

// Depends on nothing but its arguments, so each claim table can ask again and gets the same number
// of lines and payers, the same patient and the same deletion. The order of the draws is part of
// the result: a new draw belongs at the end, or the shape of existing claims changes.
ClaimFacts FactsOf(uint64_t seed, long claim, int patients) {
  Rng r(seed, static_cast<uint64_t>(claim) * 7919u);
  ClaimFacts f;
  f.lines = 1 + r.Below(4);
  f.payers = 1 + r.Below(3);
  f.deleted = r.Percent(4);
  f.patient = r.Below(patients);
  f.pattern = r.Below(100);
  return f;
}

// Claims and the patient table both build the account number here, which is what makes them match.
// Patient 0 gives P0001000 and patient 2 gives P0001026.
std::string Pcn(int patient) {
  char b[16];
  std::snprintf(b, sizeof b, "P%07d", 1000 + patient * 13);
  return b;
}

// Pads to two digits and does not cut: 3 gives "03", 30 gives "30" and 100 would give "100", one
// character wider.
std::string Seq2(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

const char* const kLobs[] = {"MCB", "MCA", "COM", "BCB", "CAID"};
// Also the contents of the revenue code table, one row per entry in this order. RevenueCodeRows
// replaces the entry at index 5, so inserting entries before it changes which code is missing
// there.
const char* const kRevCodes[] = {"0100", "0110", "0120", "0250", "0260", "0270", "0300",
                                 "0301", "0320", "0350", "0360", "0370", "0410", "0420",
                                 "0430", "0440", "0450", "0460", "0490", "0510", "0636",
                                 "0710", "0730", "0920", "0940", "0960", "0987", "0001"};
const char* const kHcpcs[] = {"99213", "99214", "99203", "36415", "80053", "85025",
                              "71020", "93000", "97110", "97140", "G0008", "J1100"};

// Narrative texts of the kinds the translations clean up: line breaks
// (CR LF, also doubled and trailing), tabs, characters above 126, long
// lines, and a text of breaks only.
std::string Narrative(Rng& r) {
  // Eight shapes, chosen by one draw. The texts are built with their raw bytes, since what matters
  // is how breaks, tabs and long runs come through.
  switch (r.Below(8)) {
    case 0:
      return "";
    case 1:
      return Words(r, 60);
    case 2:
      return Words(r, 40) + "\r\n" + Words(r, 40) + "\r\n" + Words(r, 30);
    case 3:
      return Words(r, 40) + "\r\n\r\n" + Words(r, 40) + "\r\n";
    case 4:
      // The two escaped bytes are the UTF-8 form of one accented capital O, so the text has two
      // consecutive bytes above 126 as well as a tab.
      return std::string("TRANSPORT\tTO ") + "H\xC3\x94PITAL " + Words(r, 30);
    case 5: {
      // Twenty rounds of ten letters give exactly 200 characters without a blank, so there is no
      // word boundary to cut at.
      std::string s;
      while (s.size() < 200) s += "ABCDEFGHIJ";
      return s;
    }
    case 6:
      return " \r\n \r\n ";
    default: {
      std::string s = Words(r, 70) + "\r\n";
      // One character more than 80, between two ordinary lines.
      s += std::string(81, 'X');
      return s + "\r\n" + Words(r, 20);
    }
  }
}

// Line narratives in the shapes the narrative split tells apart: none, one
// line, three, 49 (each line a row of its own), 50 and 60 (more line breaks
// than the split's 50 slots: the rest joins the lines, which are re-cut),
// a line of exactly 80 characters (kept whole) and one of 81 (every line
// re-cut), and the other narratives.
std::string LineNarrative(Rng& r) {
  // Joins n lines with n - 1 breaks and puts none at the end: lines(3) has two breaks, lines(50)
  // has 49.
  auto lines = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i > 0 ? "\r\n" : "") + Words(r, 30);
    return s;
  };
  // One draw picks among nine shapes. The last one passes on to Narrative, which can also return
  // an empty text, so empty narratives come up a little more often than one in nine.
  switch (r.Below(9)) {
    case 0:
      return "";
    case 1:
      return lines(1);
    case 2:
      return lines(3);
    case 3:
      return lines(49);
    case 4:
      return lines(50);
    case 5:
      return lines(60);
    case 6:
      return Words(r, 40) + "\r\n" + std::string(80, 'Y') + "\r\n" + Words(r, 20);
    case 7:
      return std::string(81, 'Z') + "\r\n" + Words(r, 40);
    default:
      return Narrative(r);
  }
}

// A provider identifier in one of the shapes the identifier rules tell
// apart.
std::string ProviderId(Rng& r) {
  // Two of the five draws give the UPIN shape, so it is the most frequent one; the others are ten
  // digits, four letters with two digits, and one letter with four digits.
  switch (r.Below(5)) {
    case 0:
    case 1:
      return UpinShaped(r);
    case 2:
      return Digits(r, 10);
    case 3:
      return "ABCD" + Digits(r, 2);  // four letters: not a UPIN
    default:
      return Letters(r, 1) + Digits(r, 4);
  }
}
// Two of the eight entries are empty, so a missing qualifier comes up more often than any single
// code.
const char* const kIdQualifiers[] = {"", "", "1G", "0B", "1C", "G2", "S", "E"};
// Picked at random in some places and indexed by claim number modulo 4 in PhysicianSlot, so the
// length must stay 4 or that modulus must change with it.
const char* const kTaxTypes[] = {"S", "E", "", "S"};

// ---- the tables

struct DirPlan {
  // Part of the stream number of each table and of the summary. WriteIni takes an empty entry to
  // mean the data directory.
  std::string entry;                // "" or "archub92\x\"
  // Passed to StructureBefore, so the tables have the structures they had before this update ran,
  // and tables that did not exist by then are left out.
  int level = 0;                    // first needed update of its tables
  // In an archive just one of the two counts is above zero, and WriteDirectory tells the kind of
  // archive by whether this one is. The data directory has both ranges.
  long bc_first = 0, bc_count = 0;  // institutional claims
  long bs_first = 0, bs_count = 0;  // professional claims
};

struct Context {
  uint64_t seed;
  // Used both as the number of patient rows and as the bound for a claim's patient, so every
  // claim's account number has a row in the patient table, though that row may be marked as
  // deleted.
  int patients;
  // Must not fall below the seven fixed cases in ProviderRows, or the last of them are not
  // written.
  int providers = 24;
  // FillScPayer draws its payer codes from 1 to 30 with the number written out, so a smaller value
  // here would leave claims with codes the payer table lacks.
  int payers = 30;
};

// `variant` picks the tax id type in turn (S, E, none, S), so that every
// few claims reach each qualifier of the claim-level party rule.
void PhysicianSlot(TableWriter& w, Rng& r, const char* id, const char* q, const char* taxid,
                   const char* taxtp, const char* ln, const char* fn, const char* mi, bool present,
                   long variant) {
  // The fields already hold generic values from Begin, so an absent physician has to be blanked
  // field by field, or the slot would still look filled.
  if (!present) {
    for (const char* f : {id, q, taxid, taxtp, ln, fn, mi}) w.Set(f, "");
    return;
  }
  // About a tenth of the physicians present have a name but no identifier. The qualifier is still
  // drawn, so a qualifier can stand without an identifier.
  const bool by_name_only = r.Percent(10);
  w.Set(id, by_name_only ? "" : ProviderId(r));
  w.Set(q, r.Pick(kIdQualifiers));
  // Variants 0 to 3 get the types S, E, none and S, variant 4 has no tax id at all, and variant 5
  // goes on with E. As 5 and 4 share no factor, the pattern repeats after 20 variants.
  const bool taxed = variant % 5 != 4;
  w.Set(taxid, taxed ? Digits(r, 9) : "");
  w.Set(taxtp, taxed ? kTaxTypes[variant % 4] : "");
  w.Set(ln, LastName(r));
  w.Set(fn, FirstName(r));
  w.Set(mi, r.Percent(50) ? Initial(r) : "");
}

// Every fourth claim has a value code "80" to "83" among its codes and day
// counts, so that the claim code merge finds rows to update.
bool DayCodeClaim(long claim) { return claim % 4 == 0; }

void FillBcClaim(TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  w.SetNumber("CLAIM", claim);
  w.Set("C_PCN", Pcn(f.patient));
  w.Set("C_STATUS", r.Percent(80) ? "A" : "H");
  w.Set("C_TOB", r.Percent(70) ? "131" : "111");
  w.SetNumber("C_TOTUNITS", 1 + r.Below(400));
  // The physician slots in each arrangement the name compaction tells apart,
  // in turn by claim number, so that any six consecutive claims have them
  // all (all three present among them).
  static const bool kShapes[6][3] = {{true, true, false},  {false, true, true},
                                     {false, false, true}, {true, false, true},
                                     {true, true, true},   {false, false, false}};
  // Claim 10002 leaves remainder 0 and has the operating and the first other physician; claim
  // 10001 leaves 5 and has none of the three. The remainder is used as an index, so claim numbers
  // must not be negative.
  const bool* shape = kShapes[claim % 6];
  // The attending physician is outside the six shapes and is missing on the claims whose pattern
  // ends in 9. The four calls pass claim to claim + 3 as variant, so the slots of one claim are at
  // different points of the tax id cycle.
  PhysicianSlot(w, r, "C_ATTEND", "C_ATTENDQ", "C_ATTENDID", "C_ATTENDTP", "C_ATTENDLN",
                "C_ATTENDFN", "C_ATTENDMI", f.pattern % 10 != 9, claim);
  PhysicianSlot(w, r, "C_OPERPHYS", "C_OPERQ", "C_OPERPID", "C_OPERPTP", "C_OPERPLN", "C_OPERPFN",
                "C_OPERPMI", shape[0], claim + 1);
  PhysicianSlot(w, r, "C_OTHER1", "C_OTHER1Q", "C_OTHER1ID", "C_OTHER1TP", "C_OTHER1LN",
                "C_OTHER1FN", "C_OTHER1MI", shape[1], claim + 2);
  PhysicianSlot(w, r, "C_OTHER2", "C_OTHER2Q", "C_OTHER2ID", "C_OTHER2TP", "C_OTHER2LN",
                "C_OTHER2FN", "C_OTHER2MI", shape[2], claim + 3);
  // Day counts on every claim whose value codes include a day code (below)
  // and on half of the others.
  const bool days = DayCodeClaim(claim) || r.Percent(50);
  for (const char* d : {"C_COVDAYS", "C_NCOVDAY", "C_CODAYS", "C_LTRDAYS"}) {
    // Covered days are forced on a day code claim, so that at least one of the four counts is
    // above zero there; the other counts still depend on chance.
    const bool covered = std::string(d) == "C_COVDAYS" && DayCodeClaim(claim);
    // A count is 1 to 30 days, or 0 for none. Zero is written explicitly to replace the generic
    // number from Begin.
    w.SetNumber(d, days && (covered || r.Percent(60)) ? 1 + r.Below(30) : 0);
  }
  w.Set("C_REMARKS", r.Percent(30) ? Narrative(r) : "");
}

void FillBsClaim(TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  // Besides the padded sequences there are an unpadded "2" and an empty one; "01" stands twice to
  // come up more often.
  static const char* const kPayerSeq[] = {"01", "01", "02", "03", "2", "04", ""};
  static const char* const kDocInd[] = {"1", "2", "3", "L", "M", "", "X"};
  // Drawn independently of the indicator, so any pair of the two lists can occur, including an
  // empty value on either side and the indicator "X".
  static const char* const kDocType[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                         "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
                                         "U", "V", "W", "X", "Y", "Z", "1", "2", "3", ""};
  w.SetNumber("CLAIM", claim);
  w.Set("C_PCN", Pcn(f.patient));
  w.Set("C_STATUS", r.Percent(80) ? "A" : "H");
  w.Set("C_PAYER_S", r.Pick(kPayerSeq));
  // Decides the whole referring party: without it the names, identifier and tax id are blank. With
  // it each part except the last name has its own chance, so incomplete parties occur too.
  const bool referred = r.Percent(60);
  w.Set("C_REFLNAME", referred ? LastName(r) : "");
  w.Set("C_REFFNAME", referred && r.Percent(75) ? FirstName(r) : "");
  w.Set("C_REFMI", referred && r.Percent(40) ? Initial(r) : "");
  w.Set("C_REFSUFX", referred && r.Percent(10) ? "JR" : "");
  w.Set("C_REFUPIN", referred && r.Percent(80) ? ProviderId(r) : "");
  // Not tied to the referral, so a qualifier can appear on a claim without a referring identifier.
  w.Set("C_REFIDTP", r.Pick(kIdQualifiers));
  const bool ref_tax = referred && r.Percent(50);
  w.Set("C_REFTAXID", ref_tax ? Digits(r, 9) : "");
  w.Set("C_REFTAXTP", ref_tax ? r.Pick(kTaxTypes) : "");
  const bool facility = r.Percent(40);
  w.Set("C_FACNAME", facility ? "COUNTY GENERAL HOSPITAL" : "");
  w.Set("C_FACID", facility ? Digits(r, 10) : "");
  w.Set("C_FACIDTP", facility ? "1C" : "");
  w.Set("C_FACTAXID", facility && r.Percent(50) ? Digits(r, 9) : "");
  // Set for any facility, even when the draw before left its tax id blank.
  w.Set("C_FACTAXTP", facility ? "E" : "");
  const bool paperwork = r.Percent(35);
  w.Set("C_DOCIND", paperwork ? r.Pick(kDocInd) : "");
  w.Set("C_DOCTYPE", paperwork ? r.Pick(kDocType) : "");
  w.Set("C_DOCACN", paperwork && r.Percent(70) ? "ACN" + Digits(r, 8) : "");
  w.Set("C_CPPROV", r.Percent(50) ? Digits(r, 8) : "");
  w.Set("C_NOTES", r.Percent(25) ? Narrative(r) : "");
}

// One record: Begin, the table's values, End.
template <typename Body>
Status Row(TableWriter& w, bool deleted, Body body) {
  // The order is fixed: Begin fills all fields with generic values and would overwrite what the
  // body sets, and End writes the record out. The deletion flag is an argument, so any draw in it
  // happens before the body's draws.
  MORV_RETURN_IF_ERROR(w.Begin());
  body();
  return w.End(deleted);
}

void FillBsLinesa(TableWriter& w, long claim, int line, Rng& r) {
  w.SetNumber("CLAIM", claim);
  w.SetNumber("LINE", line);
  // Identifier pairs, in each arrangement the UPIN rule tells apart, in turn
  // over the parties of consecutive lines.
  int party = 0;
  for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
    const std::string s = p;
    const int shape = static_cast<int>((claim + line * 3 + party++) % 5);
    // Shape 0 has no identifier, shape 1 the first one alone, and shapes 2 to 4 both.
    const bool first = shape != 0, second = shape >= 2;
    // Shapes 3 and 4 have both identifiers and no qualifier on either. In shape 2 the second one
    // has "1G", while the first is picked and may still turn out empty.
    const bool blank_qualifiers = shape == 3 || shape == 4;
    w.Set(s.c_str(), first ? ProviderId(r) : "");
    w.Set((s + "TP").c_str(), first && !blank_qualifiers ? r.Pick(kIdQualifiers) : "");
    w.Set((s + "UPN").c_str(), second ? UpinShaped(r) : "");
    w.Set((s + "UTP").c_str(), second && !blank_qualifiers ? "1G" : "");
    const bool named = r.Percent(50);
    w.Set((s + "LN").c_str(), named ? LastName(r) : "");
    // The fallback also applies to parties without a last name, so now and then there is a first
    // name on its own.
    w.Set((s + "FN").c_str(), named && r.Percent(70) ? FirstName(r) : (r.Percent(10) ? "ANN" : ""));
    w.Set((s + "MI").c_str(), named && r.Percent(40) ? Initial(r) : "");
    w.Set((s + "SX").c_str(), named && r.Percent(10) ? "SR" : "");
  }
  const bool fac = r.Percent(30);
  w.Set("LA_FACID", fac ? Digits(r, 10) : "");
  w.Set("LA_FACIDTP", fac ? r.Pick(kIdQualifiers) : "");
  w.Set("LA_FACTXID", fac && r.Percent(50) ? Digits(r, 9) : "");
  w.Set("LA_FACTXTP", fac ? r.Pick(kTaxTypes) : "");
  // Covers no name, a name with a comma and a blank, with a comma alone, with nothing before the
  // comma, and a business name without a comma. The doubled empty entry makes a missing name more
  // frequent.
  static const char* const kPurchased[] = {
      "", "", "SMITH, JOHN A B", "ACME LAB SERVICES", ",NO LAST NAME", "LEE,ANN", "GARCIA, MARIA"};
  w.Set("LA_PURSVNM", r.Pick(kPurchased));
  static const char* const kNarrativeTypes[] = {"", "ADD", "K3", "ADD"};
  w.Set("LA_NRTVTP", r.Pick(kNarrativeTypes));
  w.Set("LA_NRTV", r.Percent(40) ? LineNarrative(r) : "");
  // Bit 0 stands for the first reference and bit 1 for the second: 0 gives none, 3 gives both, and
  // 2 gives a second reference while the first is blank.
  const int refs = r.Below(4);
  w.Set("LA_REFNO1", refs & 1 ? "REF" + Digits(r, 7) : "");
  w.Set("LA_REFTP1", refs & 1 ? "9F" : "");
  w.Set("LA_REFNO2", refs & 2 ? "AUT" + Digits(r, 6) : "");
  w.Set("LA_REFTP2", refs & 2 ? "G1" : "");
  // Drawn in cents and divided, so the amounts have two decimals: 0.00 to 199.99 here.
  w.SetNumber("LA_DEDUCT", r.Percent(40) ? r.Below(20000) / 100.0 : 0);
  w.SetNumber("LA_COINS", r.Percent(40) ? r.Below(5000) / 100.0 : 0);
}

void FillScPayer(TableWriter& w, long claim, int payer, Rng& r, bool professional) {
  static const char* const kMsp[] = {"", "", "12", "43", "47", "13"};
  w.SetNumber("CP_CLAIM", claim);
  std::string seq = Seq2(payer);
  // Replaces the regular sequence on about 4 in 100 payers, half of them with "04" and half with
  // an empty one. The claim may then lack one of its numbers, for example "01" and "04" without
  // "02".
  if (r.Percent(4)) seq = r.Percent(50) ? "04" : "";
  w.Set("CP_PAYSEQ", seq);
  // Built like PAY_CODE in PayerRows, from P0100 to P3000, so the code has a row in the payer
  // table.
  w.Set("CP_PAYER", "P" + Seq2(1 + r.Below(30)) + "00");
  w.Set("CP_PAYLOB", r.Pick(kLobs));
  w.Set("CP_INSID", Letters(r, 3) + Digits(r, 9));
  // Institutional payers end here. Any of the fields set below that their table happens to have
  // keep the generic values from Begin.
  if (!professional) {
    w.Set("CP_EADDR", r.Percent(30) ? "edi" + Digits(r, 3) + "@payer.example.com" : "");
    return;
  }
  w.Set("CP_MSPTYP", r.Pick(kMsp));
  // A payer without a sequence carries no authorization: its identifier row
  // would need the sequence as the payer number, and update 0168 fails on
  // such a payer.
  const int auths = seq.empty() ? 0 : r.Below(8);
  w.Set("CP_PRIAUT", auths & 1 ? "PA" + Digits(r, 8) : "");
  w.Set("CP_PRIATP", auths & 1 && r.Percent(50) ? "G1" : "");
  w.Set("CP_PRIAUT2", auths & 2 ? "PB" + Digits(r, 8) : "");
  // The second authorization has no type at all, the third has a fixed one and the first has one
  // about half the time, so both typed and untyped authorizations occur.
  w.Set("CP_PRIATP2", "");
  w.Set("CP_PRIAUT3", auths & 4 ? "PC" + Digits(r, 8) : "");
  w.Set("CP_PRIATP3", auths & 4 ? "9F" : "");
  for (const char* a : {"CP_ALLOW", "CP_PAID", "CP_DEDUCT", "CP_COINS"}) {
    w.SetNumber(a, r.Percent(60) ? r.Below(100000) / 100.0 : 0);
  }
}

// ---- the generators, one per table or family of tables, found by name.
// A claim table's generator writes the records it holds for one claim; a
// reference table's writes the whole table. A new table is one function and
// one entry in its list; a new field is one Set in its table's function.

using ClaimRows = Status (*)(const std::string& table, TableWriter& w, long claim,
                             const ClaimFacts& f, Rng& r);
using ReferenceRows = Status (*)(const std::string& table, TableWriter& w, Rng& r,
                                 const Context& ctx);

Status BcClaimRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  return Row(w, f.deleted, [&] { FillBcClaim(w, claim, f, r); });
}

Status BsClaimRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  return Row(w, f.deleted, [&] { FillBsClaim(w, claim, f, r); });
}

Status LineRows(const std::string& table, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  // Numbers run from 1 without gaps up to the count from FactsOf, so the tables with extra line
  // records can refer to the same numbers.
  for (int line = 1; line <= f.lines; ++line) {
    // A line is deleted with its claim, or now and then alone, which leaves a live claim with a
    // deleted line.
    MORV_RETURN_IF_ERROR(Row(w, f.deleted || r.Percent(3), [&] {
      w.SetNumber("CLAIM", claim);
      w.SetNumber("LINE", line);
      w.Set("L_REVCD", r.Pick(kRevCodes));
      w.Set("L_HCPCS", r.Pick(kHcpcs));
      // Professional lines can have tenths, such as 3.7; institutional ones have whole units from
      // 1 to 30.
      w.SetNumber("L_UNITS", 1 + r.Below(30) + (table == "bslines" ? r.Below(10) / 10.0 : 0));
      w.SetNumber("L_CHARGE", r.Below(500000) / 100.0);
      // Divided by 1000, so the cost has three decimals and stays below 100.
      w.SetNumber("L_NDCCOST", r.Percent(20) ? r.Below(100000) / 1000.0 : 0);
      const bool purchased = r.Percent(30);
      w.Set("L_PURSVCID", purchased ? ProviderId(r) : "");
      w.Set("L_PURSVCTP", purchased ? r.Pick(kIdQualifiers) : "");
    }));
  }
  return Status::OK();
}

// The tables with a record for some of a claim's lines.
Status LineExtraRows(const std::string& table, TableWriter& w, long claim, const ClaimFacts& f,
                     Rng& r) {
  // The chance, per line, that the line has a record in this table.
  const int percent = table == "bslinesa" ? 60 : table == "bscpymnt" ? 25 : 20;
  for (int line = 1; line <= f.lines; ++line) {
    // Skipped lines leave gaps in the line numbers, and a claim may end up with no record here at
    // all.
    if (!r.Percent(percent)) continue;
    MORV_RETURN_IF_ERROR(Row(w, f.deleted || r.Percent(3), [&] {
      w.SetNumber("CLAIM", claim);
      w.SetNumber("LINE", line);
      // A table without a branch, such as bsattchd, gets its claim and line number here and keeps
      // generic values in its other fields.
      if (table == "bslinesa") {
        FillBsLinesa(w, claim, line, r);
      } else if (table == "bsattach") {
        w.Set("A_TRIPNAR", Narrative(r));
        w.Set("A_STRCNAR", r.Percent(50) ? Narrative(r) : "");
        w.Set("A_CHIDESC", r.Percent(30) ? Narrative(r) : "");
        w.SetNumber("A_HGBRSLT", r.Below(200));
      } else if (table == "bscpymnt") {
        // Drawn without regard to the claim's number of payers, so a claim with one payer can have
        // a payment of sequence "02".
        w.Set("CY_PAYSEQ", Seq2(1 + r.Below(2)));
        w.SetNumber("CY_DISUNIT", r.Below(99999) / 10.0);
        w.Set("CY_REMARKS", r.Percent(30) ? Narrative(r) : "");
      } else if (table == "bclinesc" || table == "bslinesc") {
        w.Set("LC_PAYSEQ", "01");
      }
    }));
  }
  return Status::OK();
}

Status ScPayerRows(const std::string& table, TableWriter& w, long claim, const ClaimFacts& f,
                   Rng& r) {
  // The payer number doubles as the sequence, which FillScPayer may replace; the table name
  // decides whether the professional fields are filled.
  for (int p = 1; p <= f.payers; ++p) {
    MORV_RETURN_IF_ERROR(
        Row(w, f.deleted, [&] { FillScPayer(w, claim, p, r, table == "bscpayer"); }));
  }
  return Status::OK();
}

// Condition, occurrence and value codes; value codes sometimes with a gap in
// their sequence, and now and then one of the day codes.
Status CodeRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  // The four day codes must stay in front, because the forced row below indexes the first four
  // entries directly.
  static const char* const kValueCodes[] = {"80", "81", "82", "83", "01", "A1", "48"};
  const bool day_code = DayCodeClaim(claim);
  // Other claims have 0 to 4 rows and day code claims 1 to 5, so the forced row has a place even
  // when the draw gives 0.
  const int n = r.Below(5) + (day_code ? 1 : 0);
  // Counts the value codes alone and is kept across the rows of the claim; the row bodies change
  // it by reference.
  int vseq = 0;
  for (int i = 0; i < n; ++i) {
    // The last row of a day code claim is made a value code with one of the day codes, whatever
    // the earlier rows turned out to be.
    const bool forced = day_code && i == n - 1;
    const int kind = forced ? 2 : r.Below(3);
    MORV_RETURN_IF_ERROR(Row(w, f.deleted || r.Percent(4), [&] {
      w.SetNumber("CD_CLAIM", claim);
      if (kind == 2) {
        // A step of 3 leaves the gap: after "01" the next value code becomes "04" instead of "02".
        vseq += r.Percent(20) ? 3 : 1;
        w.Set("CD_TYPE", "V");
        w.Set("CD_SEQ", Seq2(vseq));
        // Dividing by 4 first is needed because forced claims are multiples of 4. Claim 10004
        // gives 2501, remainder 1, so "81"; claim 10008 gives "82". An earlier row may have picked
        // the same code already.
        w.Set("CD_CODE", forced ? kValueCodes[claim / 4 % 4] : r.Pick(kValueCodes));
        w.SetNumber("CD_AMOUNT", r.Below(40));
      } else {
        w.Set("CD_TYPE", kind == 0 ? "C" : "O");
        // Takes the row's position in the claim and not a count per type, so with mixed kinds
        // these sequences have gaps as well.
        w.Set("CD_SEQ", Seq2(i + 1));
        w.Set("CD_CODE", Digits(r, 2));
        w.SetNumber("CD_AMOUNT", 0);
      }
    }));
  }
  return Status::OK();
}

Status RecIdRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  // About a quarter of the claims have rows here, so claims with and without identifier rows
  // already present both occur.
  if (!r.Percent(25)) return Status::OK();
  static const char* const kTypes[] = {"MSCP", "FACC", "ATTC", "REFC", "PSSL"};
  const int n = 1 + r.Below(2);
  for (int i = 1; i <= n; ++i) {
    const std::string type = r.Pick(kTypes);
    MORV_RETURN_IF_ERROR(Row(w, f.deleted, [&] {
      w.SetNumber("ID_CLAIM", claim);
      w.Set("ID_TYPE", type);
      w.SetNumber("ID_SEQA", 0);
      w.SetNumber("ID_SEQB", type == "MSCP" ? 1 : type == "PSSL" ? 1 : 0);
      // Keeps two rows of one claim apart even when both draw the same type.
      w.SetNumber("ID_SEQC", i);
      w.Set("ID_ID", type == "FACC" ? Digits(r, 8) : ProviderId(r));
      // The qualifier follows the type, and the types without one of their own share "1G".
      w.Set("ID_IDTP", type == "FACC" ? "LU" : type == "MSCP" ? "1J" : "1G");
      w.Set("ID_PAYID", "");
    }));
  }
  return Status::OK();
}

Status RecNmRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  if (!r.Percent(15)) return Status::OK();
  return Row(w, f.deleted, [&] {
    w.SetNumber("NM_CLAIM", claim);
    w.Set("NM_TYPE", "REFC");
    w.SetNumber("NM_SEQA", 0);
    w.SetNumber("NM_SEQB", 0);
    w.SetNumber("NM_SEQC", 0);
    w.Set("NM_QUAL", "DN");
    w.Set("NM_ENTCD", "1");
    w.Set("NM_LNAME", LastName(r));
    w.Set("NM_FNAME", FirstName(r));
  });
}

Status RecRnRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  if (!r.Percent(20)) return Status::OK();
  return Row(w, f.deleted, [&] {
    w.SetNumber("RE_CLAIM", claim);
    w.Set("RE_TYPE", "PWC");
    w.SetNumber("RE_SEQA", 0);
    w.SetNumber("RE_SEQB", 0);
    w.SetNumber("RE_SEQC", 1);
    w.Set("RE_SEGID", "PWK");
    w.Set("RE_PWRTC", "B2");
    w.Set("RE_PWATC", "AA");
    w.Set("RE_NRTVA", "ACN" + Digits(r, 8));
    w.Set("RE_NTTYP", "");
  });
}

Status CobRows(const std::string&, TableWriter& w, long claim, const ClaimFacts& f, Rng& r) {
  if (!r.Percent(25)) return Status::OK();
  return Row(w, f.deleted, [&] {
    w.SetNumber("CO_CLAIM", claim);
    const bool line_level = r.Percent(40);
    // Two kinds of row: a line-level one with group and reason but no amount code, and a
    // claim-level one the other way round. The unused fields are blanked to remove their generic
    // values.
    w.Set("CO_TYPE", line_level ? "CL" : "MP");
    w.SetNumber("CO_LNSEQA", line_level ? 1 : 0);
    w.SetNumber("CO_LNSEQB", line_level ? 1 : 0);
    w.SetNumber("CO_LNSEQC", 1);
    w.Set("CO_GRPCD", line_level ? "PR" : "");
    w.Set("CO_RSNCD", line_level ? "1" : "");
    w.Set("CO_AMTCD", line_level ? "" : "B6");
    w.SetNumber("CO_AMOUNT", r.Below(50000) / 100.0);
  });
}

Status ResponseRows(const std::string&, TableWriter& w, long claim, const ClaimFacts&, Rng& r) {
  if (!r.Percent(20)) return Status::OK();
  // Deletion is drawn here and not taken from the claim, so a response can be live for a deleted
  // claim and the reverse.
  return Row(w, r.Percent(5), [&] { w.SetNumber("CR_CLAIM", claim); });
}

// A claim table without an entry holds no records.
// clang-format off
constexpr struct {
  // Compared exactly with the table's name in its definition, so it must be written in the same
  // lower case.
  const char* table;
  ClaimRows rows;
} kClaimGenerators[] = {
    {"bcclaim", BcClaimRows},     // one record per claim
    {"bsclaim", BsClaimRows},
    {"bclines", LineRows},        // one per line
    {"bslines", LineRows},
    {"bslinesa", LineExtraRows},  // one for some of the lines
    {"bsattach", LineExtraRows},
    {"bsattchd", LineExtraRows},
    {"bscpymnt", LineExtraRows},
    {"bclinesc", LineExtraRows},
    {"bslinesc", LineExtraRows},
    {"bccpayer", ScPayerRows},    // one per payer
    {"bscpayer", ScPayerRows},
    {"bcccodes", CodeRows},       // none to four
    {"bcrecid", RecIdRows},       // for some of the claims
    {"bsrecid", RecIdRows},
    {"bcrecnm", RecNmRows},
    {"bsrecnm", RecNmRows},
    {"bsrecrn", RecRnRows},
    {"bscob", CobRows},
    {"bcrspns", ResponseRows},
    {"bsrspns", ResponseRows},
};
// clang-format on

// The records a claim table holds for one claim.
Status RowsForClaim(const std::string& table, TableWriter& w, long claim, const ClaimFacts& f,
                    Rng& r) {
  for (const auto& g : kClaimGenerators) {
    if (table == g.table) return g.rows(table, w, claim, f, r);
  }
  // An unknown claim table is left empty without an error, unlike an unknown reference table,
  // which ends the run.
  return Status::OK();
}

// ---- the reference tables, with counts that do not depend on the size

Status Rows(TableWriter& w, Rng& r, int n, const std::function<void(int)>& body) {
  // Writes n records in all, and about 3 in 100 of them are marked as deleted. The body gets the
  // index for those as well, so numbered keys can be missing among the live records.
  for (int i = 0; i < n; ++i) {
    MORV_RETURN_IF_ERROR(Row(w, r.Percent(3), [&] { body(i); }));
  }
  return Status::OK();
}

Status SubmitRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  // Indexed by row, so its length must match the 6 rows below.
  static const char* const kTypes[] = {"1", " 1", "2", "01", "", "1"};
  return Rows(w, r, 6, [&](int i) {
    w.Set("S_ID", "S" + Seq2(i + 1) + "00");
    w.Set("S_TYPE", kTypes[i]);
    // Remainders by 2 and by 3 mix the two version fields: row 0 has neither, row 1 both, row 2
    // the second alone and row 3 the first alone.
    w.Set("S_ANSIVER", i % 2 ? "004010" : "");
    w.Set("S_ANSIVDN", i % 3 ? "004010" : "");
    w.Set("S_OUTPUT", i % 2 ? "B" : "");
  });
}

Status ProviderRows(const std::string&, TableWriter& w, Rng& r, const Context& ctx) {
  static const char* const kLob[] = {"MCA", " MCA ", "mca", "BCB", "CAID", "MCA"};
  static const char* const kIds[] = {"AB0123", "AB1123", "AB0A23",    "AB0123X",
                                     "AB012",  "ZZ0999", "1234567890"};
  static const char* const kTp[] = {"", "1C", "1G", "1C"};
  // The first providers qualify (or not) in each way the flag rule tells
  // apart: lob, P_ID with no or a "1C" qualifier, through either ANSI number.
  struct Fixed {
    // Initialised by position in this order, which the loop below pairs with the field names.
    const char *lob, *id, *tp, *ansi1, *tp1, *ansi2, *tp2;
  };
  static const Fixed kFixed[] = {
      {"MCA", "AB0123", "", "", "", "", ""},           {"MCA", "AB0123", "1C", "", "", "", ""},
      {"MCA", "AB0123", "1G", "CD0456", "1C", "", ""}, {"MCA", "XX1", "", "", "", "ZZ0999", "1C"},
      {" MCA ", "AB0123", "", "", "", "", ""},         {"mca", "AB0123", "", "", "", "", ""},
      {"MCA", "AB0123", "1G", "CD0456", "", "", ""},
  };
  return Rows(w, r, ctx.providers, [&](int i) {
    w.Set("P_CODE", "PR" + Seq2(i + 1) + "0");
    // The fixed rows come first and the rest are random. With 24 providers and 7 fixed rows, 17
    // are drawn.
    if (i < static_cast<int>(sizeof kFixed / sizeof kFixed[0])) {
      const Fixed& f = kFixed[i];
      for (auto [field, value] :
           {std::pair{"P_ID_LOB", f.lob}, std::pair{"P_ID", f.id}, std::pair{"P_IDTP", f.tp},
            std::pair{"P_ANSIID1", f.ansi1}, std::pair{"P_ANSITP1", f.tp1},
            std::pair{"P_ANSIID2", f.ansi2}, std::pair{"P_ANSITP2", f.tp2}}) {
        w.Set(field, value);
      }
    } else {
      w.Set("P_ID_LOB", r.Pick(kLob));
      w.Set("P_ID", r.Pick(kIds));
      w.Set("P_IDTP", r.Pick(kTp));
      w.Set("P_ANSIID1", r.Percent(50) ? r.Pick(kIds) : "");
      w.Set("P_ANSITP1", r.Pick(kTp));
      w.Set("P_ANSIID2", r.Percent(30) ? r.Pick(kIds) : "");
      w.Set("P_ANSITP2", r.Pick(kTp));
    }
    w.Set("P_NOTES", r.Percent(30) ? Narrative(r) : "");
    w.Set("P_POAREQD", r.Percent(20) ? "N" : "");
  });
}

Status PatientRows(const std::string&, TableWriter& w, Rng& r, const Context& ctx) {
  return Rows(w, r, ctx.patients, [&](int i) {
    // Row i has the account number of patient i, the same number claims use, so the index must run
    // from 0 without gaps.
    w.Set("PT_PCN", Pcn(i));
    w.Set("PT_L_NAME", LastName(r));
    w.Set("PT_F_NAME", FirstName(r));
    w.Set("PT_MSA", r.Percent(70) ? Digits(r, 4) : "");
    w.Set("PT_CBSA", r.Percent(20) ? Digits(r, 5) : "");
    w.Set("PT_SEX", r.Percent(50) ? "F" : "M");
    w.Set("PT_DOB", Date(r, 1930, 2020));
    w.Set("PT_NOTES", r.Percent(30) ? Narrative(r) : "");
  });
}

Status UpinRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 80, [&](int) {
    w.Set("UPIN", UpinShaped(r));
    w.Set("LASTNAME", LastName(r));
    w.Set("FIRSTNAME", FirstName(r));
  });
}

Status FacilityRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  // Gives identifiers of 10 to 15 digits.
  return Rows(w, r, 15, [&](int) { w.Set("FAC_ID", Digits(r, 10 + r.Below(6))); });
}

Status PayerRows(const std::string&, TableWriter& w, Rng& r, const Context& ctx) {
  static const char* const kMsp[] = {"", "12", "43", "47"};
  return Rows(w, r, ctx.payers, [&](int i) {
    w.Set("PAY_CODE", "P" + Seq2(i + 1) + "00");
    w.Set("PAY_LOB", r.Pick(kLobs));
    w.Set("PAY_MSPTYP", r.Pick(kMsp));
  });
}

Status RosterRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 20, [&](int) { w.Set("R_ID", "R" + Digits(r, 6)); });
}

Status RosterLineRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 60, [&](int i) {
    // Drawn anew and not taken from the roster table, so a line need not belong to a roster that
    // exists.
    w.Set("RL_ID", "R" + Digits(r, 6));
    // Counts 1 to 10 and starts again: row 9 gets 10 and row 10 gets 1.
    w.SetNumber("RL_LINE", 1 + i % 10);
    w.Set("RL_HIC", Digits(r, 9) + Letters(r, 1 + r.Below(2)));
  });
}

Status EligibilityRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 30, [&](int i) { w.SetNumber("E_ID", 5000 + i); });
}

// An entry in the list is still needed for a table meant to be empty, because ReferenceTableRows
// fails on a name it does not find.
Status NoRows(const std::string&, TableWriter&, Rng&, const Context&) { return Status::OK(); }

Status EligibilityLineRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 40, [&](int i) {
    // Two lines for each request: rows 0 and 1 belong to 5000, rows 38 and 39 to 5019. Requests
    // 5020 to 5029 of EligibilityRows have no lines.
    w.SetNumber("EL_ID", 5000 + i / 2);
    w.SetNumber("EL_LINE", 1 + i % 2);
  });
}

Status GenericRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  // The empty body is enough, as Begin has already given every field a generic value.
  return Rows(w, r, 20, [&](int) {});
}

Status SecurityRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 6, [&](int i) { w.Set("SEC_USER", "USER" + Seq2(i + 1)); });
}

Status PlanOfCareRows(const std::string&, TableWriter& w, Rng& r, const Context& ctx) {
  return Rows(w, r, 20, [&](int) {
    // Picks among the patients written by PatientRows, so the plan refers to an account that
    // exists there.
    w.Set("T_PCN", Pcn(r.Below(ctx.patients)));
    w.Set("T_PLAN", Narrative(r));
  });
}

// Charges of the kinds the charge dump tells apart: zero, negative, whole,
// with decimals; a code of three characters.
Status RevenueCodeRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, static_cast<int>(sizeof kRevCodes / sizeof kRevCodes[0]), [&](int i) {
    w.Set("REV_CODE", i == 5 ? "045" : kRevCodes[i]);
    static const double kCharges[] = {0, 125.5, 1000, -12.25, 0.01, 99999.99, 42};
    // The bound is the length of the list above and must change with it.
    w.SetNumber("REV_CHGS", kCharges[r.Below(7)]);
  });
}

Status UtilityRows(const std::string&, TableWriter& w, Rng& r, const Context&) {
  return Rows(w, r, 8, [&](int i) { w.Set("UT_KEY", "KEY" + Seq2(i)); });
}

constexpr struct {
  const char* table;
  ReferenceRows rows;
} kReferenceGenerators[] = {
    {"submit", SubmitRows},
    {"bcprov", ProviderRows},
    {"bsprov", ProviderRows},
    {"patient", PatientRows},
    {"upin", UpinRows},
    {"facility", FacilityRows},
    {"payer", PayerRows},
    {"bsroster", RosterRows},
    {"bsrostln", RosterLineRows},
    {"bcelgrq", EligibilityRows},
    {"bselgrq", EligibilityRows},
    {"bcelgrql", NoRows},  // an empty table
    {"bselgrql", EligibilityLineRows},
    {"careason", GenericRows},
    {"respcode", GenericRows},
    {"taxonomy", GenericRows},
    {"remitrem", GenericRows},
    {"isec", SecurityRows},
    {"bcpoc", PlanOfCareRows},
    {"revcode", RevenueCodeRows},
    {"utilmast", UtilityRows},
};

Status ReferenceTableRows(const std::string& table, TableWriter& w, Rng& r, const Context& ctx) {
  for (const auto& g : kReferenceGenerators) {
    if (table == g.table) return g.rows(table, w, r, ctx);
  }
  // Stops the whole run, so a new reference table cannot be left empty unnoticed.
  return Status::InvalidArgument(table, "no records defined for this reference table");
}

bool IsClaimTable(const TableDef& def) {
  // The two response tables have the data directory as their home, yet their records belong to
  // claims, so they are named here to get the claim generators.
  return def.home != Home::kData || def.name == "bcrspns" || def.name == "bsrspns";
}

Status MakeDirectory(platform::Env& env, const std::string& path) {
  MORV_RETURN_IF_ERROR(ForceDirectoryPath(env, path));
  return Status::OK();
}

// Writes every table of one claim directory (or of the data directory).
Status WriteDirectory(platform::Env& env, CODE4* c4, const InstallOptions& options,
                      const Context& ctx, const DirPlan& plan, const std::string& directory,
                      bool data_directory, InstallSummary* summary) {
  MORV_RETURN_IF_ERROR(MakeDirectory(env, directory));
  // Goes through all table definitions and passes over those that do not belong in this directory
  // or do not exist at this level. The directory name must end in a backslash, as table names are
  // appended directly.
  for (const TableDef& def : TableDefs()) {
    if (data_directory) {
      // Of the optional tables, these two alone are left out unless all are asked for; other
      // optional ones are written regardless.
      if (def.optional && !options.all_optional_tables &&
          (def.name == "taxonomy" || def.name == "bsrspns")) {
        continue;
      }
    } else {
      const bool bc_archive = plan.bc_count > 0;
      if (def.home != (bc_archive ? Home::kBcClaims : Home::kBsClaims)) continue;
    }
    // No structure means that the table was not there yet at this level, so no file is written for
    // it.
    const std::optional<Structure> s = StructureBefore(def, plan.level);
    if (!s) continue;
    // A stream of its own for each directory and table, so adding a table or changing one
    // generator does not shift the values in the others.
    Rng rng(options.seed, Hash(plan.entry + def.name));
    TableWriter w(c4, env, rng);
    MORV_RETURN_IF_ERROR(w.Create(directory + def.name + ".dbf", *s));
    if (IsClaimTable(def)) {
      // The name's prefix chooses between the two claim ranges.
      const bool bc = def.name.rfind("bc", 0) == 0;
      const long first = bc ? plan.bc_first : plan.bs_first;
      const long count = bc ? plan.bc_count : plan.bs_count;
      for (long i = 0; i < count; ++i) {
        const long claim = first + i;
        // Separate from the writer's generator, which supplies the generic values, so the number
        // of fields in a version does not change a claim's chosen values. The remainder is below
        // the factor 131, so two different claims cannot share a stream number; two tables share
        // one when their remainders agree.
        Rng r(options.seed, static_cast<uint64_t>(claim) * 131u + Hash(def.name) % 131u);
        MORV_RETURN_IF_ERROR(
            RowsForClaim(def.name, w, claim, FactsOf(options.seed, claim, ctx.patients), r));
      }
    } else {
      // Here the generic and the chosen values come from the same stream.
      MORV_RETURN_IF_ERROR(ReferenceTableRows(def.name, w, rng, ctx));
    }
    MORV_RETURN_IF_ERROR(w.Finish());
    // Taken after Finish, so the summary lists completed tables alone; WriteIni reads this list
    // later.
    summary->tables.push_back({plan.entry, def.name, w.records(), w.deleted()});
  }
  return Status::OK();
}

Status WriteClones(platform::Env& env, CODE4* c4, const InstallLayout& layout,
                   InstallSummary* summary) {
  // Needed just to construct the writers: no record is begun, so nothing is drawn from it.
  Rng no_records(0);
  for (const std::string& folder : CloneFolders()) {
    const std::string dir = layout.clone_root + folder + "\\";
    MORV_RETURN_IF_ERROR(MakeDirectory(env, dir));
    for (const TableDef* def : TablesInClone(folder)) {
      const Structure s = StructureInClone(*def, folder);
      TableWriter w(c4, env, no_records);
      MORV_RETURN_IF_ERROR(w.Create(dir + def->name + ".dbf", s));
      // Called although there are no records, because this is what closes the clone table and
      // builds its index.
      MORV_RETURN_IF_ERROR(w.Finish());
      ++summary->clone_tables;
    }
  }
  return Status::OK();
}

Status WriteIni(platform::Env& env, const InstallLayout& layout, const InstallSummary& summary) {
  std::string text = "[General]\r\nApplication=TAVIK32\r\n\r\n[Database Tables]\r\n";
  for (const WrittenTable& t : summary.tables) {
    // Takes the tables of the data directory and leaves the archives out, for example
    // SUBMIT.DBF=submit. The data directory must therefore have been written before.
    if (t.entry.empty()) text += platform::AsciiUppercase(t.table) + ".DBF=" + t.table + "\r\n";
  }
  text += "\r\n[Options]\r\nArchiveFolders=archub92,arch1500\r\n";
  return WriteTextFile(env, layout.server + "TAVIK32.INI", text);
}

// The level of an archive that is already further than the data directory:
// halfway from the installation's start to the last start of the version
// table (an archive made by a newer installation and copied in).
int AheadLevel(int first_update) {
  const auto& starts = StartVersions();
  // Needs at least two entries in the version table, as the unsigned subtraction would wrap around
  // otherwise.
  const size_t last = starts.size() - 2;  // the last entry has nothing to run
  for (size_t i = 0; i <= last; ++i) {
    if (starts[i].first_update >= first_update) {
      // The half is rounded up: from entry 2 with 7 as the last, it is 2 + 6 / 2 = 5. If the start
      // is already the last entry, the half is 0 and the level stays where it is.
      return starts[i + (last - i + 1) / 2 > last ? last : i + (last - i + 1) / 2].first_update;
    }
  }
  // Reached when the start lies beyond all entries that still have something to run; the archive
  // then gets the same level as the data directory.
  return first_update;
}

}  // namespace

InstallLayout InstallLayout::For(const std::string& root) {
  // Every directory ends in a backslash, and the rest of the writer relies on it by appending
  // names without a separator.
  InstallLayout l;
  l.root = AppendTrailingBackslash(root);
  l.server = l.root + "server\\";
  l.data = l.server + "data\\";
  l.install = l.root + "local\\";
  l.clone_root = l.server + "update\\clone\\";
  return l;
}

Status WriteTextFile(platform::Env& env, const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(
      env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &file));
  // Writes the bytes as given, so callers supply their own CR LF line ends.
  Status s = file->Write(0, text.data(), text.size());
  // Closes even after a failed write, and then reports the write error before any error from
  // closing.
  Status c = file->Close();
  return s.ok() ? c : s;
}

Status WriteRegistrySettings(platform::Env& env, const InstallLayout& layout) {
  // The key and the three value names appear again in the store, registry file and command
  // variants below, so a change here has to be made in all four.
  const std::string key = std::string(kRegistryKey) + "\\" + kRegistrySubkey;
  MORV_RETURN_IF_ERROR(env.RegistryWriteString(key, "ServerDirectory", layout.server));
  MORV_RETURN_IF_ERROR(env.RegistryWriteString(key, "InstallDirectory", layout.install));
  return env.RegistryWriteString(key, "DataDirectory", layout.data);
}

Status WriteRegistryStore(const std::string& store, const InstallLayout& layout) {
  const std::string key = std::string(kRegistryKey) + "\\" + kRegistrySubkey;
  MORV_RETURN_IF_ERROR(
      platform::WriteRegistryStoreString(store, key, "ServerDirectory", layout.server));
  MORV_RETURN_IF_ERROR(
      platform::WriteRegistryStoreString(store, key, "InstallDirectory", layout.install));
  return platform::WriteRegistryStoreString(store, key, "DataDirectory", layout.data);
}

std::string RegFileText(const InstallLayout& layout) {
  auto escaped = [](const std::string& s) {
    std::string out;
    // Backslashes are doubled inside the quoted values, as the registry file format requires.
    // Without it the backslash ending each directory would escape the closing quote. The key line
    // in brackets keeps single ones.
    for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  return std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\") + kRegistryKey + "\\" +
         kRegistrySubkey + "]\r\n\"ServerDirectory\"=\"" + escaped(layout.server) +
         "\"\r\n\"InstallDirectory\"=\"" + escaped(layout.install) + "\"\r\n\"DataDirectory\"=\"" +
         escaped(layout.data) + "\"\r\n";
}

std::string WineRegCommands(const InstallLayout& layout) {
  const std::string key = std::string("HKCU\\") + kRegistryKey + "\\" + kRegistrySubkey;
  std::string out;
  for (auto [name, value] :
       {std::pair{"ServerDirectory", layout.server}, std::pair{"InstallDirectory", layout.install},
        std::pair{"DataDirectory", layout.data}}) {
    // Single quotes make a POSIX shell take the backslashes in the key and the paths literally.
    out += "wine reg add '" + key + "' /v " + name + " /t REG_SZ /d '" + value + "' /f\n";
  }
  return out;
}

// Turns a version text into the first update that still has to run, or kFinal when nothing is
// left. On an error *first is not touched.
Status FirstUpdateOf(const std::string& version, int* first) {
  TFileVersion v;
  if (!ParseVersionText(version, &v).ok()) {
    return Status::InvalidArgument(version, "not a version (four numbers: 1.65.0.100)");
  }
  const VersionLookup lookup = LookUpVersion(v);
  if (lookup.outcome == VersionOutcome::NoEntry) {
    return Status::InvalidArgument(
        version, "the version table has no entry for it (morvhost versions lists the versions)");
  }
  *first = lookup.outcome == VersionOutcome::NothingToRun ? kFinal : lookup.first_update;
  return Status::OK();
}

Status WriteInstallation(platform::Env& env, const InstallOptions& options,
                         InstallSummary* summary) {
  *summary = InstallSummary();
  if (options.root.empty()) return Status::InvalidArgument("root", "no root directory given");
  if (options.claims < 0 || options.archives < 0) {
    return Status::InvalidArgument("size", "claims and archives must not be negative");
  }
  int first = options.first_update;
  // Zero means not given, and the level is then looked up from the version. A given update number
  // wins, while the executable written at the end still gets the version from the options.
  if (first == 0) MORV_RETURN_IF_ERROR(FirstUpdateOf(options.version, &first));
  summary->first_update = first;
  summary->layout = InstallLayout::For(options.root);
  const InstallLayout& layout = summary->layout;
  MORV_RETURN_IF_ERROR(MakeDirectory(env, layout.server));
  MORV_RETURN_IF_ERROR(MakeDirectory(env, layout.data));
  MORV_RETURN_IF_ERROR(MakeDirectory(env, layout.install));

  // Supplies the engine handle that all table writers use, so it has to stay alive until the last
  // table and clone is written.
  engine::EngineContext context(env);
  if (!context.ok()) return Status::Internal("engine", "no context");
  CODE4* c4 = context.get();

  Context ctx;
  ctx.seed = options.seed;
  // At least 40 patients, so small installations still have a useful patient table; 300 claims
  // give 100.
  ctx.patients = std::max(40, options.claims / 3);
  DirPlan data;
  data.level = first;
  // Institutional numbers start well below the professional ones at 500001, so the two kinds do
  // not overlap at sample sizes.
  data.bc_first = 10001;
  data.bc_count = options.claims / 2;
  data.bs_first = 500001;
  // Takes the remainder, so an odd number loses no claim: 7 claims give 3 institutional and 4
  // professional ones.
  data.bs_count = options.claims - options.claims / 2;
  MORV_RETURN_IF_ERROR(WriteDirectory(env, c4, options, ctx, data, layout.data, true, summary));

  // At least 5 claims per archive, even when the data directory has few or none.
  const int per_archive = std::max(5, options.claims / 4);
  for (int k = 0; k < options.archives; ++k) {
    DirPlan plan;
    // Archives alternate between institutional and professional, starting with institutional.
    const bool bc = k % 2 == 0;
    char name[16];
    // Year and quarter follow the archive's number: 0 gives 2019Q1, 1 gives 2019Q2 and 5 gives
    // 2020Q2.
    std::snprintf(name, sizeof name, "%04dQ%d", 2019 + k / 4, 1 + k % 4);
    plan.entry = std::string(bc ? "archub92" : "arch1500") + "\\" + name + "\\";
    // Every third archive, from the first on, starts at the level of the data directory. The
    // others are further along if archives_ahead is set.
    plan.level = k % 3 == 0 || !options.archives_ahead ? first : AheadLevel(first);
    // A million numbers for each archive, starting at 1000001, which keeps its claims apart from
    // other archives and from the data directory at sample sizes.
    const long base = 1000000L * (k + 1) + 1;
    (bc ? plan.bc_first : plan.bs_first) = base;
    (bc ? plan.bc_count : plan.bs_count) = per_archive;
    MORV_RETURN_IF_ERROR(
        WriteDirectory(env, c4, options, ctx, plan, layout.data + plan.entry, false, summary));
    summary->archives.push_back({plan.entry, plan.level});
  }
  // What the archive search must pass over: an empty folder and a file.
  if (options.archives > 0) {
    MORV_RETURN_IF_ERROR(MakeDirectory(env, layout.data + "archub92\\empty\\"));
    // With a single archive, which is institutional, nothing has created this folder yet, and
    // writing the file below needs it.
    MORV_RETURN_IF_ERROR(MakeDirectory(env, layout.data + "arch1500\\"));
    MORV_RETURN_IF_ERROR(WriteTextFile(env, layout.data + "arch1500\\readme.txt",
                                       "Claim archives of the professional claims.\r\n"));
  }
  MORV_RETURN_IF_ERROR(WriteClones(env, c4, layout, summary));
  // Has to follow the data directory, because the list of tables comes from the summary filled
  // there.
  MORV_RETURN_IF_ERROR(WriteIni(env, layout, *summary));
  MORV_RETURN_IF_ERROR(WriteVersionedExe(env, layout.server + "TAVIK32.EXE", options.version));
  return Status::OK();
}

}  // namespace morv::mkinstall
