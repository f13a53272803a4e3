// The catalogue of structure updates: every update the library can apply,
// as data, in the order the driver runs them. A row names its procedure and
// gives it everything it needs; nothing about an update lives elsewhere
// except its special field translation.
//
// Rows that have a translation carry its call form and get its routine from
// TranslationFor; a row without its routine fails the update at the
// translation step with "Unable to translate special field values." and the
// run is rolled back. A missing routine must never read as "nothing to
// translate".
//
// Length tests marked `unchecked_length` (ShorterUnchecked below: 0132,
// 0161, 0175, 0176, 0181, 0182) were written without a test that the field
// exists. We give them the answer every other length test gives: a table
// without the field needs the update. The update ships a table that has the
// field, so "needed" is the only answer that leaves the table in the
// structure the application expects; "not needed" would skip the update for
// good and leave a table the application cannot use.
#include <string>
#include <utility>
#include <vector>

#include "updates/catalogue_row.h"

namespace morv {
namespace {

struct Procedure {
  UpdateProcedure procedure;
  TestMode mode;
};
constexpr Procedure kSingle{UpdateProcedure::SingleTable, TestMode::PerDirectory};
constexpr Procedure kArchive{UpdateProcedure::ClaimArchive, TestMode::PerDirectory};
constexpr Procedure kArchiveWhole{UpdateProcedure::ClaimArchive, TestMode::WholeList};
constexpr Procedure kNew{UpdateProcedure::NewTable, TestMode::PerDirectory};

constexpr bool kLocate = true;
constexpr bool kNoLocate = false;
constexpr bool kIfTableExists = true;

struct Translated {
  TranslationForm form;
  const char* table;
};
constexpr Translated kNoTranslation{TranslationForm::None, ""};
constexpr Translated kPerClaimDirectory{TranslationForm::PerClaimDirectory, ""};
constexpr Translated kLiveAndNew{TranslationForm::LiveAndNew, ""};
constexpr Translated kNewAndBcprov{TranslationForm::NewAndTable, "bcprov"};
constexpr Translated kNewOnly{TranslationForm::NewOnly, ""};

UpdateNeededTest Test(NeededTestKind kind, std::string name, int n = 0,
                      bool if_table_exists = false, bool unchecked = false) {
  UpdateNeededTest t;
  t.kind = kind;
  t.name = std::move(name);
  t.n = n;
  t.if_table_exists = if_table_exists;
  t.unchecked_length = unchecked;
  return t;
}
UpdateNeededTest NoTest() { return UpdateNeededTest{}; }
UpdateNeededTest Missing(std::string field, bool if_table_exists = false) {
  return Test(NeededTestKind::FieldMissing, std::move(field), 0, if_table_exists);
}
UpdateNeededTest Present(std::string field) {
  return Test(NeededTestKind::FieldPresent, std::move(field));
}
UpdateNeededTest Shorter(std::string field, int n, bool if_table_exists = false) {
  return Test(NeededTestKind::FieldShorter, std::move(field), n, if_table_exists);
}
// A length test written without a test that the field exists (file comment):
// a missing field still counts as needed.
UpdateNeededTest ShorterUnchecked(std::string field, int n) {
  return Test(NeededTestKind::FieldShorter, std::move(field), n, false, /*unchecked=*/true);
}
UpdateNeededTest DecimalsBelow(std::string field, int n) {
  return Test(NeededTestKind::DecimalsBelow, std::move(field), n);
}
UpdateNeededTest NoDecimals(std::string field) {
  return Test(NeededTestKind::NoDecimals, std::move(field));
}
UpdateNeededTest TagMissing(std::string tag) {
  return Test(NeededTestKind::TagMissing, std::move(tag));
}

CatalogueRow Row(int number, Procedure procedure, std::vector<std::string> tables,
                 MemoRule memo_rule, std::string list_table, std::string test_table,
                 UpdateNeededTest test, bool locate, std::string clone_folder,
                 Translated translated) {
  CatalogueRow row;
  row.number = number;
  row.procedure = procedure.procedure;
  row.test_mode = procedure.mode;
  row.tables = std::move(tables);
  row.memo_rule = memo_rule;
  row.list_table = std::move(list_table);
  row.test_table = std::move(test_table);
  row.test = std::move(test);
  row.locate = locate;
  row.clone_folder = std::move(clone_folder);
  row.translation_form = translated.form;
  row.translation_table = translated.table;
  if (translated.form != TranslationForm::None) {
    row.translation = TranslationFor(number);
    row.growth = GrowthBoundFor(number);
  }
  return row;
}

std::vector<CatalogueRow> BuildCatalogue() {
  return {
      Row(92, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_SPLT837"), kNoLocate,
          "updt0036", kNoTranslation),
      Row(94, kSingle, {"bcprov"}, MemoRule::MemoRequired, "", "bcprov", Missing("P_PLMATCH"),
          kNoLocate, "updt0037", kNoTranslation),
      Row(95, kSingle, {"bsprov"}, MemoRule::MemoRequired, "", "bsprov", Missing("P_PLMATCH"),
          kNoLocate, "updt0037", kNoTranslation),
      Row(100, kArchiveWhole, {"bccpayer"}, MemoRule::NoMemo, "bccpayer.dbf", "bccpayer",
          Missing("CP_ICNTRY"), kNoLocate, "updt0039", kNoTranslation),
      Row(102, kArchiveWhole, {"bscpayer"}, MemoRule::NoMemo, "bscpayer.dbf", "bscpayer",
          Missing("CP_ICNTRY"), kNoLocate, "updt0039", kNoTranslation),
      Row(104, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_PROVBRK"), kNoLocate,
          "updt0039", kNoTranslation),
      Row(105, kSingle, {"bcprov"}, MemoRule::MemoRequired, "", "bcprov", Missing("P_NPI"),
          kNoLocate, "updt0040", kNoTranslation),
      Row(106, kNew, {"bcrecid", "bcrecnm"}, MemoRule::NoMemo, "bcclaim.dbf", "", NoTest(),
          kNoLocate, "updt0040", kNoTranslation),
      Row(107, kArchive, {"bcclaim", "bcrecid"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Present("C_ATTEND"), kNoLocate, "updt0040", kPerClaimDirectory),
      Row(110, kSingle, {"upin"}, MemoRule::NoMemo, "", "upin", Shorter("UPIN", 30), kNoLocate,
          "updt0041", kNoTranslation),
      Row(111, kSingle, {"facility"}, MemoRule::NoMemo, "", "facility", Shorter("FAC_ID", 30),
          kNoLocate, "updt0041", kNoTranslation),
      Row(112, kSingle, {"bsprov"}, MemoRule::MemoRequired, "", "bsprov", Missing("P_NPI"),
          kNoLocate, "updt0041", kNoTranslation),
      Row(113, kNew, {"bsrecid", "bsrecnm"}, MemoRule::NoMemo, "bsclaim.dbf", "", NoTest(),
          kNoLocate, "updt0041", kNoTranslation),
      Row(114, kSingle, {"bsroster"}, MemoRule::NoMemo, "", "bsroster", Missing("R_REFNPI"),
          kNoLocate, "updt0041", kNoTranslation),
      Row(115, kArchive, {"bsclaim", "bsrecid"}, MemoRule::MemoIfPresent, "bsclaim.dbf", "bsclaim",
          Present("C_REFUPIN"), kNoLocate, "updt0041", kPerClaimDirectory),
      Row(116, kArchive, {"bslines", "bsrecid"}, MemoRule::NoMemo, "bsclaim.dbf", "bslines",
          Present("L_PURSVCID"), kNoLocate, "updt0041", kPerClaimDirectory),
      Row(117, kArchive, {"bslinesa", "bsrecid"}, MemoRule::MemoIfPresent, "bsclaim.dbf",
          "bslinesa", Missing("LA_SUPLSZ"), kNoLocate, "updt0041", kPerClaimDirectory),
      Row(119, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_270ISA05"),
          kNoLocate, "updt0043", kNoTranslation),
      Row(120, kArchive, {"bsattach"}, MemoRule::MemoIfPresent, "bsattach.dbf", "bsattach",
          NoDecimals("A_HGBRSLT"), kNoLocate, "updt0043", kNoTranslation),
      Row(121, kSingle, {"patient"}, MemoRule::MemoRequired, "", "patient", Present("PT_MSA"),
          kNoLocate, "updt0044", kLiveAndNew),
      Row(123, kArchive, {"bscpymnt"}, MemoRule::MemoRequired, "bscpymnt.dbf", "bscpymnt",
          Shorter("CY_DISUNIT", 9), kNoLocate, "updt0045", kNoTranslation),
      Row(126, kArchive, {"bclines"}, MemoRule::NoMemo, "bclines.dbf", "bclines",
          DecimalsBelow("L_NDCCOST", 3), kNoLocate, "updt0045", kNoTranslation),
      Row(127, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_NOLEGBP"), kNoLocate,
          "updt0046", kNoTranslation),
      Row(131, kArchive, {"bsattchd"}, MemoRule::MemoIfPresent, "bsclaim.dbf", "bsattchd",
          Missing("D_RAL20N02"), kNoLocate, "updt0047", kNoTranslation),
      Row(132, kSingle, {"patient"}, MemoRule::MemoRequired, "", "patient",
          ShorterUnchecked("PT_L_NAME", 35), kNoLocate, "updt0047", kNoTranslation),
      Row(133, kSingle, {"upin"}, MemoRule::NoMemo, "", "upin", TagMissing("BYNPI"), kNoLocate,
          "updt0048", kNoTranslation),
      Row(134, kSingle, {"bcelgrq"}, MemoRule::NoMemo, "", "bcelgrq",
          Missing("E_SVTYPE", kIfTableExists), kNoLocate, "updt0049", kNoTranslation),
      Row(135, kSingle, {"bselgrq"}, MemoRule::NoMemo, "", "bselgrq",
          Missing("E_SVTYPE", kIfTableExists), kNoLocate, "updt0049", kNoTranslation),
      Row(136, kArchive, {"bcclaim"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Missing("C_BILLNPI"), kNoLocate, "updt0050", kNoTranslation),
      Row(137, kArchive, {"bccpayer"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bccpayer",
          Missing("CP_PROVNPI"), kNoLocate, "updt0050", kNoTranslation),
      Row(138, kArchive, {"bsclaim"}, MemoRule::MemoRequired, "bsclaim.dbf", "bsclaim",
          Missing("C_BILLNPI"), kNoLocate, "updt0050", kNoTranslation),
      Row(139, kSingle, {"bcprov"}, MemoRule::MemoRequired, "", "bcprov", Missing("P_FORCLEG"),
          kNoLocate, "updt0051", kNoTranslation),
      Row(140, kSingle, {"bsprov"}, MemoRule::MemoRequired, "", "bsprov", Missing("P_FORCLEG"),
          kNoLocate, "updt0051", kNoTranslation),
      Row(141, kSingle, {"careason"}, MemoRule::NoMemo, "", "careason",
          Missing("CARC_EFFDT", kIfTableExists), kNoLocate, "updt0052", kNoTranslation),
      Row(142, kSingle, {"respcode"}, MemoRule::NoMemo, "", "respcode",
          Missing("SRC_EFFDT", kIfTableExists), kNoLocate, "updt0052", kNoTranslation),
      Row(143, kSingle, {"bcelgrq"}, MemoRule::NoMemo, "", "bcelgrq",
          Missing("E_FACTYPE", kIfTableExists), kNoLocate, "updt0053", kNoTranslation),
      Row(144, kSingle, {"bselgrq"}, MemoRule::NoMemo, "", "bselgrq",
          Missing("E_FACTYPE", kIfTableExists), kNoLocate, "updt0053", kNoTranslation),
      Row(145, kArchive, {"bcclaim"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Missing("C_POATYPE"), kNoLocate, "updt0054", kNoTranslation),
      Row(146, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_ORDPRIM"), kNoLocate,
          "updt0055", kNoTranslation),
      Row(147, kSingle, {"bcprov"}, MemoRule::MemoRequired, "", "bcprov", Missing("P_POAREQD"),
          kNoLocate, "updt0056", kNewAndBcprov),
      Row(148, kArchive, {"bcclaim"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Missing("C_NPIEXPT"), kNoLocate, "updt0057", kNoTranslation),
      Row(150, kSingle, {"taxonomy"}, MemoRule::NoMemo, "", "taxonomy",
          Missing("TX_EFFDT", kIfTableExists), kNoLocate, "updt0058", kNoTranslation),
      Row(151, kSingle, {"remitrem"}, MemoRule::MemoRequired, "", "remitrem",
          Missing("RARC_EFFDT", kIfTableExists), kNoLocate, "updt0058", kNoTranslation),
      Row(153, kArchive, {"bcclaim", "bcccodes"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Missing("C_ODIAG18"), kLocate, "updt0060", kPerClaimDirectory),
      Row(154, kArchive, {"bccpayer"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bccpayer",
          Present("CP_EADDR"), kLocate, "updt0060", kNoTranslation),
      Row(155, kArchive, {"bclines"}, MemoRule::NoMemo, "bclines.dbf", "bclines",
          Missing("L_PROCDSC"), kLocate, "updt0060", kNoTranslation),
      Row(156, kArchive, {"bclinesc"}, MemoRule::NoMemo, "bclinesc.dbf", "bclinesc",
          Missing("LC_PATOWED"), kLocate, "updt0060", kNoTranslation),
      Row(157, kArchive, {"bcrecid"}, MemoRule::NoMemo, "bcrecid.dbf", "bcrecid",
          Missing("ID_PAYID", kIfTableExists), kLocate, "updt0060", kNoTranslation),
      Row(158, kArchive, {"bcrecnm"}, MemoRule::NoMemo, "bcrecnm.dbf", "bcrecnm",
          Shorter("NM_LNAME", 60, kIfTableExists), kLocate, "updt0060", kNoTranslation),
      Row(159, kSingle, {"bcprov"}, MemoRule::MemoRequired, "", "bcprov", Missing("P_EMAIL"),
          kLocate, "updt0060", kNoTranslation),
      Row(160, kSingle, {"facility"}, MemoRule::NoMemo, "", "facility", Shorter("FAC_ID", 50),
          kLocate, "updt0060", kNoTranslation),
      Row(161, kSingle, {"patient"}, MemoRule::MemoRequired, "", "patient",
          ShorterUnchecked("PT_L_NAME", 60), kLocate, "updt0060", kNoTranslation),
      Row(162, kSingle, {"payer"}, MemoRule::NoMemo, "", "payer", Shorter("PAYFULDESC", 60),
          kLocate, "updt0060", kNoTranslation),
      Row(163, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_DELREPIT"), kLocate,
          "updt0060", kNewOnly),
      Row(164, kSingle, {"upin"}, MemoRule::NoMemo, "", "upin", Shorter("LASTNAME", 60), kLocate,
          "updt0060", kNoTranslation),
      Row(165, kArchive, {"bsattach"}, MemoRule::MemoIfPresent, "bsattach.dbf", "bsattach",
          Missing("A_BEDDUR"), kLocate, "updt0061", kPerClaimDirectory),
      Row(166, kArchive, {"bsattchd"}, MemoRule::MemoIfPresent, "bsclaim.dbf", "bsattchd",
          Missing("D_ORDRSX"), kLocate, "updt0061", kNoTranslation),
      Row(167, kArchive, {"bsclaim", "bsrecnm", "bsrecrn", "bsrecid"}, MemoRule::MemoIfPresent,
          "bsclaim.dbf", "bsclaim", Missing("C_HRVSDATE"), kLocate, "updt0061", kPerClaimDirectory),
      Row(168, kArchive, {"bscpayer", "bsrecid", "bscob"}, MemoRule::MemoIfPresent, "bsclaim.dbf",
          "bscpayer", Missing("CP_ICNTACT"), kLocate, "updt0061", kPerClaimDirectory),
      Row(169, kArchive, {"bslinesa", "bsrecnm", "bsrecrn", "bsrecid", "bscob"},
          MemoRule::MemoIfPresent, "bslinesa.dbf", "bslinesa", Missing("LA_SCRPTYP"), kLocate,
          "updt0061", kPerClaimDirectory),
      Row(170, kArchive, {"bslines"}, MemoRule::NoMemo, "bslines.dbf", "bslines",
          Missing("L_PSSLNS"), kLocate, "updt0061", kNoTranslation),
      Row(171, kArchive, {"bslinesc"}, MemoRule::NoMemo, "bslinesc.dbf", "bslinesc",
          Missing("LC_PATOWED"), kLocate, "updt0061", kNoTranslation),
      Row(172, kArchive, {"bsrecid"}, MemoRule::NoMemo, "bsclaim.dbf", "bsrecid",
          Missing("ID_PAYID", kIfTableExists), kLocate, "updt0061", kNoTranslation),
      Row(173, kArchive, {"bsrecnm"}, MemoRule::NoMemo, "bsclaim.dbf", "bsrecnm",
          Shorter("NM_LNAME", 60, kIfTableExists), kLocate, "updt0061", kNoTranslation),
      Row(174, kSingle, {"bsprov"}, MemoRule::MemoRequired, "", "bsprov", Missing("P_EMAIL"),
          kLocate, "updt0061", kNoTranslation),
      Row(175, kSingle, {"bsroster"}, MemoRule::NoMemo, "", "bsroster",
          ShorterUnchecked("R_REFLNAME", 36), kLocate, "updt0061", kNoTranslation),
      Row(176, kSingle, {"bsrostln"}, MemoRule::NoMemo, "", "bsrostln",
          ShorterUnchecked("RL_HIC", 26), kLocate, "updt0061", kNoTranslation),
      Row(177, kArchive, {"bcrspns"}, MemoRule::NoMemo, "bcrspns.dbf", "bcrspns",
          Missing("CR_TOB", kIfTableExists), kLocate, "updt0062", kNoTranslation),
      Row(178, kArchive, {"bsrspns"}, MemoRule::NoMemo, "bsrspns.dbf", "bsrspns",
          Missing("CR_TOB", kIfTableExists), kLocate, "updt0062", kNoTranslation),
      Row(179, kArchive, {"bsattach"}, MemoRule::MemoIfPresent, "bsattach.dbf", "bsattach",
          Missing("A_AMBDOLOC"), kLocate, "updt0063", kNoTranslation),
      Row(181, kArchive, {"bcclaim"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          ShorterUnchecked("C_TOTUNITS", 8), kNoLocate, "updt0065", kNoTranslation),
      Row(182, kArchive, {"bclines"}, MemoRule::NoMemo, "bclines.dbf", "bclines",
          ShorterUnchecked("L_UNITS", 8), kNoLocate, "updt0065", kNoTranslation),
      Row(184, kArchive, {"bslines"}, MemoRule::NoMemo, "bslines.dbf", "bslines",
          DecimalsBelow("L_UNITS", 2), kNoLocate, "updt0065", kNoTranslation),
      Row(185, kArchive, {"bscpymnt"}, MemoRule::MemoRequired, "bscpymnt.dbf", "bscpymnt",
          Shorter("CY_DISUNIT", 10), kNoLocate, "updt0065", kNoTranslation),
      Row(187, kArchive, {"bslinesa"}, MemoRule::MemoIfPresent, "bslinesa.dbf", "bslinesa",
          Missing("LA_NDCTP"), kNoLocate, "updt0066", kNoTranslation),
      Row(189, kSingle, {"bcelgrql"}, MemoRule::NoMemo, "", "bcelgrql",
          Missing("EL_SPNDTB", kIfTableExists), kNoLocate, "updt0066", kNoTranslation),
      Row(191, kSingle, {"bselgrql"}, MemoRule::NoMemo, "", "bselgrql",
          Missing("EL_SPNDTB", kIfTableExists), kNoLocate, "updt0066", kNoTranslation),
      Row(192, kSingle, {"submit"}, MemoRule::NoMemo, "", "submit", Missing("S_EMAIL"), kLocate,
          "updt0067", kNoTranslation),
      Row(194, kArchive, {"bcclaim"}, MemoRule::MemoIfPresent, "bcclaim.dbf", "bcclaim",
          Missing("C_PDIAGVS"), kNoLocate, "updt0068", kNoTranslation),
      Row(195, kSingle, {"bcelgrq"}, MemoRule::NoMemo, "", "bcelgrq",
          Missing("E_SBDIAGVS", kIfTableExists), kNoLocate, "updt0068", kNoTranslation),
      Row(196, kArchive, {"bsclaim"}, MemoRule::MemoRequired, "bsclaim.dbf", "bsclaim",
          Missing("C_DIAGVS"), kNoLocate, "updt0068", kNoTranslation),
      Row(197, kSingle, {"bselgrq"}, MemoRule::NoMemo, "", "bselgrq",
          Missing("E_SBDIAGVS", kIfTableExists), kNoLocate, "updt0068", kNoTranslation),
      Row(198, kSingle, {"bsrostln"}, MemoRule::NoMemo, "", "bsrostln", Missing("RL_DIAGVS"),
          kLocate, "updt0068", kNoTranslation),
      Row(199, kSingle, {"bsroster"}, MemoRule::NoMemo, "", "bsroster", Missing("R_PROCDSC"),
          kLocate, "updt0069", kNoTranslation),
      Row(200, kSingle, {"upin"}, MemoRule::NoMemo, "", "upin", Missing("TAXONOMY"), kNoLocate,
          "updt0070", kNoTranslation),
      Row(201, kArchive, {"bsclaim"}, MemoRule::MemoRequired, "bsclaim.dbf", "bsclaim",
          Missing("C_ACCDATE"), kNoLocate, "updt0071", kNoTranslation),
      Row(202, kSingle, {"isec"}, MemoRule::NoMemo, "", "isec", Missing("SEC_EMAIL"), kNoLocate,
          "updt0072", kNoTranslation),
      Row(203, kSingle, {"bcpoc"}, MemoRule::MemoRequired, "", "bcpoc", Missing("T_PDIAGVS"),
          kNoLocate, "updt0073", kNoTranslation),
  };
}

}  // namespace

const std::vector<CatalogueRow>& UpdateCatalogue() {
  static const std::vector<CatalogueRow> catalogue = BuildCatalogue();
  return catalogue;
}

}  // namespace morv
