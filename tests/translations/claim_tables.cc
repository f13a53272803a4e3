#include "claim_tables.h"

#include <gtest/gtest.h>

#include "engine/handles.h"
#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::testing {
namespace {

using xbase::FieldSpec;

FieldSpec C(const char* name, int length) { return {name, 'C', length, 0}; }
FieldSpec N(const char* name, int length, int decimals = 0) {
  return {name, 'N', length, decimals};
}
FieldSpec M(const char* name) { return {name, 'M', 10, 0}; }
xbase::TagSpec Tag(const char* name, const char* expression) {
  xbase::TagSpec t;
  t.name = name;
  t.key_expression = expression;
  return t;
}

}  // namespace

const Schema kOldAttachments{
    {N("CLAIM", 10), N("LINE", 3), M("A_TRIPNAR"), M("A_STRCNAR"), M("A_CHIDESC")},
    {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")}};
const Schema kNewAttachments{{N("CLAIM", 10), N("LINE", 3), N("A_BEDDUR", 4), M("A_TRIPDSC"),
                              M("A_STRCDSC"), M("A_CHIRDSC")},
                             {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")}};
const Schema kOldClaims{
    {N("CLAIM", 10), C("C_STATUS", 1), C("C_PAYER_S", 2), C("C_REFLNAME", 25), C("C_REFFNAME", 15),
     C("C_REFMI", 1), C("C_REFSUFX", 3), C("C_FACNAME", 30), C("C_DOCIND", 1), C("C_DOCTYPE", 1),
     C("C_DOCACN", 15), C("C_CPPROV", 15)},
    {Tag("C_CLAIM", "STR(CLAIM,10)+C_STATUS")}};
const Schema kNames{{N("NM_CLAIM", 10), C("NM_TYPE", 4), N("NM_SEQA", 3), N("NM_SEQB", 3),
                     N("NM_SEQC", 3), C("NM_QUAL", 2), C("NM_ENTCD", 1), C("NM_LNAME", 60),
                     C("NM_FNAME", 25), C("NM_MI", 10), C("NM_SUFX", 10)},
                    {Tag("BY_TYPE", "STR(NM_CLAIM,10)+NM_TYPE")}};
const Schema kRecords{
    {N("RE_CLAIM", 10), C("RE_TYPE", 3), N("RE_SEQA", 3), N("RE_SEQB", 3), N("RE_SEQC", 3),
     C("RE_SEGID", 3), C("RE_PWRTC", 2), C("RE_PWATC", 2), C("RE_NTTYP", 3), C("RE_NRTVA", 80)},
    {Tag("BY_CLMTYP", "STR(RE_CLAIM,10)+RE_TYPE")}};
const Schema kIdentifiers{{N("ID_CLAIM", 10), C("ID_TYPE", 4), N("ID_SEQA", 3), N("ID_SEQB", 3),
                           N("ID_SEQC", 3), C("ID_ID", 30), C("ID_IDTP", 3)},
                          {Tag("BY_TYPE", "STR(ID_CLAIM,10)+ID_TYPE")}};
const Schema kAmounts{{N("CO_CLAIM", 10), C("CO_TYPE", 2), N("CO_LNSEQA", 3), N("CO_LNSEQB", 3),
                       N("CO_LNSEQC", 3), C("CO_GRPCD", 2), C("CO_RSNCD", 5), C("CO_AMTCD", 3),
                       N("CO_AMOUNT", 10, 2), N("CO_UNITS", 7, 1)},
                      {Tag("BY_CLMTYP", "STR(CO_CLAIM,10)+CO_TYPE")}};
// Amounts with four decimals, so that amounts below a cent can be shown.
const Schema kOldPayers{
    {N("CP_CLAIM", 10), C("CP_PAYSEQ", 2), C("CP_PAYLOB", 3), C("CP_MSPTYP", 2), C("CP_PRIAUT", 30),
     C("CP_PRIATP", 2), C("CP_PRIAUT2", 30), C("CP_PRIATP2", 2), C("CP_PRIAUT3", 30),
     C("CP_PRIATP3", 2), N("CP_ALLOW", 12, 4), N("CP_PAID", 12, 4), N("CP_DEDUCT", 12, 4),
     N("CP_COINS", 12, 4)},
    {Tag("CP_CLAIM", "STR(CP_CLAIM,10)+CP_PAYSEQ")}};
const Schema kNewPayers{{N("CP_CLAIM", 10), C("CP_PAYSEQ", 2), C("CP_PAYLOB", 3),
                         C("CP_ICNTACT", 35), C("CP_INSTYP", 2)},
                        {Tag("CP_CLAIM", "STR(CP_CLAIM,10)+CP_PAYSEQ")}};
const Schema kOldLines{
    {N("CLAIM", 10),     N("LINE", 3),          C("LA_PURSVNM", 35), C("LA_ORDRLN", 25),
     C("LA_ORDRFN", 15), C("LA_ORDRMI", 1),     C("LA_ORDRSX", 3),   C("LA_REFRLN", 25),
     C("LA_REFRFN", 15), C("LA_REFRMI", 1),     C("LA_REFRSX", 3),   C("LA_SUPRLN", 25),
     C("LA_SUPRFN", 15), C("LA_SUPRMI", 1),     C("LA_SUPRSX", 3),   C("LA_NRTVTP", 3),
     M("LA_NRTV"),       C("LA_REFNO1", 30),    C("LA_REFTP1", 2),   C("LA_REFNO2", 30),
     C("LA_REFTP2", 2),  N("LA_DEDUCT", 10, 2), N("LA_COINS", 10, 2)},
    {Tag("L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)")}};

TranslationDirs::TranslationDirs(platform::Env& env, const std::string& name) : env_(env) {
  root_ = ScratchFolder(env, "translations", name);
  old_ = root_ + "old\\";
  new_ = root_ + "new\\";
  EXPECT_OK(MakeFolders(env, old_));
  EXPECT_OK(MakeFolders(env, new_));
}

Outcome TranslationDirs::Run(Status (*translation)(const TranslationCall&), platform::Env* env) {
  platform::FaultEnv counting(env != nullptr ? *env : env_);  // never armed: it counts
  engine::EngineContext context(counting);
  TranslationCall call;
  call.old_directory = old_;
  call.new_directory = new_;
  call.c4 = context.get();
  cause_.clear();
  Outcome outcome = Outcome::kFalse;
  try {
    const Status s = translation(call);
    outcome = s.ok() ? Outcome::kTrue : Outcome::kFalse;
    cause_ = s.message();
  } catch (const std::exception& e) {
    cause_ = e.what();
    outcome = Outcome::kThrew;
  }
  EXPECT_EQ(counting.open_files(), 0) << "a file is still open";
  EXPECT_EQ(engine::error4code(context.get()), 0) << "an engine error is pending";
  return outcome;
}

std::vector<std::string> TranslationDirs::Rows(const std::string& dir, const std::string& table,
                                               const std::vector<std::string>& fields) {
  const TableContents t = ReadTable(env_, dir, table);
  EXPECT_TRUE(t.ok) << dir << table;
  std::vector<std::string> out;
  for (const auto& r : t.records) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '|';
      auto it = r.find(fields[i]);
      line += it == r.end() ? "?" : it->second;
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace morv::testing
