// The catalogue against the published table of structure updates: one line
// per row, column by column, so a mistyped field name, width, memo rule or
// clone folder shows up as a one-line difference. Then the properties the
// driver and the procedures rely on whatever the rows say.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "updates/catalogue_row.h"

namespace morv {
namespace {

// update procedure tables memo-rule list-table test-table test locate
// clone-folder translation
const char* const kPublished[] = {
    "0092 single submit NoMemo - submit FieldMissing(S_SPLT837) no updt0036 -",
    "0094 single bcprov MemoRequired - bcprov FieldMissing(P_PLMATCH) no updt0037 -",
    "0095 single bsprov MemoRequired - bsprov FieldMissing(P_PLMATCH) no updt0037 -",
    "0100 archive-whole bccpayer NoMemo bccpayer.dbf bccpayer FieldMissing(CP_ICNTRY) no updt0039 "
    "-",
    "0102 archive-whole bscpayer NoMemo bscpayer.dbf bscpayer FieldMissing(CP_ICNTRY) no updt0039 "
    "-",
    "0104 single submit NoMemo - submit FieldMissing(S_PROVBRK) no updt0039 -",
    "0105 single bcprov MemoRequired - bcprov FieldMissing(P_NPI) no updt0040 -",
    "0106 new bcrecid,bcrecnm NoMemo bcclaim.dbf - None no updt0040 -",
    "0107 archive bcclaim,bcrecid MemoIfPresent bcclaim.dbf bcclaim FieldPresent(C_ATTEND) no "
    "updt0040 per-claim-directory",
    "0110 single upin NoMemo - upin FieldShorter(UPIN,30) no updt0041 -",
    "0111 single facility NoMemo - facility FieldShorter(FAC_ID,30) no updt0041 -",
    "0112 single bsprov MemoRequired - bsprov FieldMissing(P_NPI) no updt0041 -",
    "0113 new bsrecid,bsrecnm NoMemo bsclaim.dbf - None no updt0041 -",
    "0114 single bsroster NoMemo - bsroster FieldMissing(R_REFNPI) no updt0041 -",
    "0115 archive bsclaim,bsrecid MemoIfPresent bsclaim.dbf bsclaim FieldPresent(C_REFUPIN) no "
    "updt0041 per-claim-directory",
    "0116 archive bslines,bsrecid NoMemo bsclaim.dbf bslines FieldPresent(L_PURSVCID) no updt0041 "
    "per-claim-directory",
    "0117 archive bslinesa,bsrecid MemoIfPresent bsclaim.dbf bslinesa FieldMissing(LA_SUPLSZ) no "
    "updt0041 per-claim-directory",
    "0119 single submit NoMemo - submit FieldMissing(S_270ISA05) no updt0043 -",
    "0120 archive bsattach MemoIfPresent bsattach.dbf bsattach NoDecimals(A_HGBRSLT) no updt0043 -",
    "0121 single patient MemoRequired - patient FieldPresent(PT_MSA) no updt0044 live-and-new",
    "0123 archive bscpymnt MemoRequired bscpymnt.dbf bscpymnt FieldShorter(CY_DISUNIT,9) no "
    "updt0045 -",
    "0126 archive bclines NoMemo bclines.dbf bclines DecimalsBelow(L_NDCCOST,3) no updt0045 -",
    "0127 single submit NoMemo - submit FieldMissing(S_NOLEGBP) no updt0046 -",
    "0131 archive bsattchd MemoIfPresent bsclaim.dbf bsattchd FieldMissing(D_RAL20N02) no updt0047 "
    "-",
    "0132 single patient MemoRequired - patient FieldShorter(PT_L_NAME,35,unchecked) no updt0047 -",
    "0133 single upin NoMemo - upin TagMissing(BYNPI) no updt0048 -",
    "0134 single bcelgrq NoMemo - bcelgrq FieldMissing(E_SVTYPE,if-exists) no updt0049 -",
    "0135 single bselgrq NoMemo - bselgrq FieldMissing(E_SVTYPE,if-exists) no updt0049 -",
    "0136 archive bcclaim MemoIfPresent bcclaim.dbf bcclaim FieldMissing(C_BILLNPI) no updt0050 -",
    "0137 archive bccpayer MemoIfPresent bcclaim.dbf bccpayer FieldMissing(CP_PROVNPI) no updt0050 "
    "-",
    "0138 archive bsclaim MemoRequired bsclaim.dbf bsclaim FieldMissing(C_BILLNPI) no updt0050 -",
    "0139 single bcprov MemoRequired - bcprov FieldMissing(P_FORCLEG) no updt0051 -",
    "0140 single bsprov MemoRequired - bsprov FieldMissing(P_FORCLEG) no updt0051 -",
    "0141 single careason NoMemo - careason FieldMissing(CARC_EFFDT,if-exists) no updt0052 -",
    "0142 single respcode NoMemo - respcode FieldMissing(SRC_EFFDT,if-exists) no updt0052 -",
    "0143 single bcelgrq NoMemo - bcelgrq FieldMissing(E_FACTYPE,if-exists) no updt0053 -",
    "0144 single bselgrq NoMemo - bselgrq FieldMissing(E_FACTYPE,if-exists) no updt0053 -",
    "0145 archive bcclaim MemoIfPresent bcclaim.dbf bcclaim FieldMissing(C_POATYPE) no updt0054 -",
    "0146 single submit NoMemo - submit FieldMissing(S_ORDPRIM) no updt0055 -",
    "0147 single bcprov MemoRequired - bcprov FieldMissing(P_POAREQD) no updt0056 "
    "new-and-table(bcprov)",
    "0148 archive bcclaim MemoIfPresent bcclaim.dbf bcclaim FieldMissing(C_NPIEXPT) no updt0057 -",
    "0150 single taxonomy NoMemo - taxonomy FieldMissing(TX_EFFDT,if-exists) no updt0058 -",
    "0151 single remitrem MemoRequired - remitrem FieldMissing(RARC_EFFDT,if-exists) no updt0058 -",
    "0153 archive bcclaim,bcccodes MemoIfPresent bcclaim.dbf bcclaim FieldMissing(C_ODIAG18) yes "
    "updt0060 per-claim-directory",
    "0154 archive bccpayer MemoIfPresent bcclaim.dbf bccpayer FieldPresent(CP_EADDR) yes updt0060 "
    "-",
    "0155 archive bclines NoMemo bclines.dbf bclines FieldMissing(L_PROCDSC) yes updt0060 -",
    "0156 archive bclinesc NoMemo bclinesc.dbf bclinesc FieldMissing(LC_PATOWED) yes updt0060 -",
    "0157 archive bcrecid NoMemo bcrecid.dbf bcrecid FieldMissing(ID_PAYID,if-exists) yes updt0060 "
    "-",
    "0158 archive bcrecnm NoMemo bcrecnm.dbf bcrecnm FieldShorter(NM_LNAME,60,if-exists) yes "
    "updt0060 -",
    "0159 single bcprov MemoRequired - bcprov FieldMissing(P_EMAIL) yes updt0060 -",
    "0160 single facility NoMemo - facility FieldShorter(FAC_ID,50) yes updt0060 -",
    "0161 single patient MemoRequired - patient FieldShorter(PT_L_NAME,60,unchecked) yes updt0060 "
    "-",
    "0162 single payer NoMemo - payer FieldShorter(PAYFULDESC,60) yes updt0060 -",
    "0163 single submit NoMemo - submit FieldMissing(S_DELREPIT) yes updt0060 new-only",
    "0164 single upin NoMemo - upin FieldShorter(LASTNAME,60) yes updt0060 -",
    "0165 archive bsattach MemoIfPresent bsattach.dbf bsattach FieldMissing(A_BEDDUR) yes updt0061 "
    "per-claim-directory",
    "0166 archive bsattchd MemoIfPresent bsclaim.dbf bsattchd FieldMissing(D_ORDRSX) yes updt0061 "
    "-",
    "0167 archive bsclaim,bsrecnm,bsrecrn,bsrecid MemoIfPresent bsclaim.dbf bsclaim "
    "FieldMissing(C_HRVSDATE) yes updt0061 per-claim-directory",
    "0168 archive bscpayer,bsrecid,bscob MemoIfPresent bsclaim.dbf bscpayer "
    "FieldMissing(CP_ICNTACT) yes updt0061 per-claim-directory",
    "0169 archive bslinesa,bsrecnm,bsrecrn,bsrecid,bscob MemoIfPresent bslinesa.dbf bslinesa "
    "FieldMissing(LA_SCRPTYP) yes updt0061 per-claim-directory",
    "0170 archive bslines NoMemo bslines.dbf bslines FieldMissing(L_PSSLNS) yes updt0061 -",
    "0171 archive bslinesc NoMemo bslinesc.dbf bslinesc FieldMissing(LC_PATOWED) yes updt0061 -",
    "0172 archive bsrecid NoMemo bsclaim.dbf bsrecid FieldMissing(ID_PAYID,if-exists) yes updt0061 "
    "-",
    "0173 archive bsrecnm NoMemo bsclaim.dbf bsrecnm FieldShorter(NM_LNAME,60,if-exists) yes "
    "updt0061 -",
    "0174 single bsprov MemoRequired - bsprov FieldMissing(P_EMAIL) yes updt0061 -",
    "0175 single bsroster NoMemo - bsroster FieldShorter(R_REFLNAME,36,unchecked) yes updt0061 -",
    "0176 single bsrostln NoMemo - bsrostln FieldShorter(RL_HIC,26,unchecked) yes updt0061 -",
    "0177 archive bcrspns NoMemo bcrspns.dbf bcrspns FieldMissing(CR_TOB,if-exists) yes updt0062 -",
    "0178 archive bsrspns NoMemo bsrspns.dbf bsrspns FieldMissing(CR_TOB,if-exists) yes updt0062 -",
    "0179 archive bsattach MemoIfPresent bsattach.dbf bsattach FieldMissing(A_AMBDOLOC) yes "
    "updt0063 -",
    "0181 archive bcclaim MemoIfPresent bcclaim.dbf bcclaim FieldShorter(C_TOTUNITS,8,unchecked) "
    "no updt0065 -",
    "0182 archive bclines NoMemo bclines.dbf bclines FieldShorter(L_UNITS,8,unchecked) no updt0065 "
    "-",
    "0184 archive bslines NoMemo bslines.dbf bslines DecimalsBelow(L_UNITS,2) no updt0065 -",
    "0185 archive bscpymnt MemoRequired bscpymnt.dbf bscpymnt FieldShorter(CY_DISUNIT,10) no "
    "updt0065 -",
    "0187 archive bslinesa MemoIfPresent bslinesa.dbf bslinesa FieldMissing(LA_NDCTP) no updt0066 "
    "-",
    "0189 single bcelgrql NoMemo - bcelgrql FieldMissing(EL_SPNDTB,if-exists) no updt0066 -",
    "0191 single bselgrql NoMemo - bselgrql FieldMissing(EL_SPNDTB,if-exists) no updt0066 -",
    "0192 single submit NoMemo - submit FieldMissing(S_EMAIL) yes updt0067 -",
    "0194 archive bcclaim MemoIfPresent bcclaim.dbf bcclaim FieldMissing(C_PDIAGVS) no updt0068 -",
    "0195 single bcelgrq NoMemo - bcelgrq FieldMissing(E_SBDIAGVS,if-exists) no updt0068 -",
    "0196 archive bsclaim MemoRequired bsclaim.dbf bsclaim FieldMissing(C_DIAGVS) no updt0068 -",
    "0197 single bselgrq NoMemo - bselgrq FieldMissing(E_SBDIAGVS,if-exists) no updt0068 -",
    "0198 single bsrostln NoMemo - bsrostln FieldMissing(RL_DIAGVS) yes updt0068 -",
    "0199 single bsroster NoMemo - bsroster FieldMissing(R_PROCDSC) yes updt0069 -",
    "0200 single upin NoMemo - upin FieldMissing(TAXONOMY) no updt0070 -",
    "0201 archive bsclaim MemoRequired bsclaim.dbf bsclaim FieldMissing(C_ACCDATE) no updt0071 -",
    "0202 single isec NoMemo - isec FieldMissing(SEC_EMAIL) no updt0072 -",
    "0203 single bcpoc MemoRequired - bcpoc FieldMissing(T_PDIAGVS) no updt0073 -",
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::string Describe(const CatalogueRow& row) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d", row.number);
  std::string procedure;
  switch (row.procedure) {
    case UpdateProcedure::SingleTable:
      procedure = "single";
      break;
    case UpdateProcedure::NewTable:
      procedure = "new";
      break;
    case UpdateProcedure::ClaimArchive:
      procedure = row.test_mode == TestMode::WholeList ? "archive-whole" : "archive";
      break;
  }
  const char* memo = row.memo_rule == MemoRule::NoMemo         ? "NoMemo"
                     : row.memo_rule == MemoRule::MemoRequired ? "MemoRequired"
                                                               : "MemoIfPresent";
  std::string test;
  const UpdateNeededTest& t = row.test;
  switch (t.kind) {
    case NeededTestKind::None:
      test = "None";
      break;
    case NeededTestKind::FieldMissing:
      test = "FieldMissing";
      break;
    case NeededTestKind::FieldPresent:
      test = "FieldPresent";
      break;
    case NeededTestKind::FieldShorter:
      test = "FieldShorter";
      break;
    case NeededTestKind::DecimalsBelow:
      test = "DecimalsBelow";
      break;
    case NeededTestKind::NoDecimals:
      test = "NoDecimals";
      break;
    case NeededTestKind::TagMissing:
      test = "TagMissing";
      break;
  }
  if (t.kind != NeededTestKind::None) {
    test += "(" + t.name;
    if (t.n != 0) test += "," + std::to_string(t.n);
    if (t.unchecked_length) test += ",unchecked";
    if (t.if_table_exists) test += ",if-exists";
    test += ")";
  }
  std::string translation;
  switch (row.translation_form) {
    case TranslationForm::None:
      translation = "-";
      break;
    case TranslationForm::PerClaimDirectory:
      translation = "per-claim-directory";
      break;
    case TranslationForm::LiveAndNew:
      translation = "live-and-new";
      break;
    case TranslationForm::NewAndTable:
      translation = "new-and-table(" + row.translation_table + ")";
      break;
    case TranslationForm::NewOnly:
      translation = "new-only";
      break;
  }
  auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  return std::string(number) + " " + procedure + " " + Join(row.tables) + " " + memo + " " +
         dash(row.list_table) + " " + dash(row.test_table) + " " + test + " " +
         (row.locate ? "yes" : "no") + " " + row.clone_folder + " " + translation;
}

TEST(Catalogue, MatchesThePublishedTableRowByRow) {
  const auto& catalogue = UpdateCatalogue();
  const size_t published = sizeof kPublished / sizeof kPublished[0];
  ASSERT_EQ(published, 88u);
  ASSERT_EQ(catalogue.size(), published);
  for (size_t i = 0; i < published; ++i) {
    EXPECT_EQ(Describe(catalogue[i]), kPublished[i]) << "row " << i;
  }
}

TEST(Catalogue, NumbersAscendAndSkipTheNonUpdates) {
  const std::set<int> gaps = {91,  93,  96,  97,  98,  99,  101, 103, 108, 109, 118, 122, 124,
                              125, 128, 129, 130, 149, 152, 180, 183, 186, 188, 190, 193};
  const auto& catalogue = UpdateCatalogue();
  EXPECT_EQ(catalogue.front().number, 92);
  EXPECT_EQ(catalogue.back().number, 203);
  std::set<int> numbers;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(catalogue[i - 1].number, catalogue[i].number);
    }
    numbers.insert(catalogue[i].number);
  }
  for (int n = 91; n <= 203; ++n) {
    EXPECT_EQ(numbers.count(n) == 0, gaps.count(n) == 1) << n;
  }
}

TEST(Catalogue, RowsAreSelfConsistent) {
  int translated = 0;
  std::string previous_clone;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    SCOPED_TRACE(row.number);
    // Clone folders: "updt" and four digits, never going back.
    ASSERT_EQ(row.clone_folder.size(), 8u);
    EXPECT_EQ(row.clone_folder.rfind("updt", 0), 0u);
    EXPECT_GE(row.clone_folder, previous_clone);
    previous_clone = row.clone_folder;
    ASSERT_FALSE(row.tables.empty());
    EXPECT_LE(row.tables.size(), 5u);
    for (const auto& table : row.tables) {
      for (char c : table) EXPECT_TRUE(c >= 'a' && c <= 'z') << table;
    }
    if (row.procedure == UpdateProcedure::NewTable) {
      EXPECT_EQ(row.test.kind, NeededTestKind::None);
      EXPECT_EQ(row.memo_rule, MemoRule::NoMemo);
      EXPECT_TRUE(row.test_table.empty());
    } else {
      EXPECT_NE(row.test.kind, NeededTestKind::None);
      EXPECT_EQ(row.test_table, row.tables.front());
    }
    if (row.procedure == UpdateProcedure::SingleTable) {
      EXPECT_EQ(row.tables.size(), 1u);
      EXPECT_TRUE(row.list_table.empty());
    } else {
      EXPECT_EQ(row.list_table.size() > 4 &&
                    row.list_table.compare(row.list_table.size() - 4, 4, ".dbf") == 0,
                true)
          << row.list_table;
    }
    EXPECT_EQ(row.test.unchecked_length && row.test.kind != NeededTestKind::FieldShorter, false);
    // A routine only where the row has a call form.
    if (row.translation_form == TranslationForm::None) {
      EXPECT_FALSE(static_cast<bool>(row.translation));
    }
    if (row.translation_form != TranslationForm::None) ++translated;
    EXPECT_EQ(row.translation_form == TranslationForm::NewAndTable, !row.translation_table.empty());
  }
  EXPECT_EQ(translated, 12);
}

}  // namespace
}  // namespace morv
