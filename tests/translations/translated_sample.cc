// Writes the tables that update 0117 and update 0153 leave for a small set
// of cases, below the scratch folder, for perl_compat.sh to read back with
// Perl's XBase (the expected rows are written out in that script).
#include <gtest/gtest.h>

#include "translation_fixture.h"
#include "translations/claim_codes.h"
#include "translations/claim_identifiers.h"

namespace morv {
namespace {

using testing::Row;
using testing::Schema;

class PerlSample : public testing::TranslationTest {};

TEST_F(PerlSample, TranslatedTables) {
  Schema lines{{{"CLAIM", 'N', 10}, {"LINE", 'N', 3}}, {{"L_CLAIM", "STR(CLAIM,10)+STR(LINE,3)"}}};
  for (const char* p : {"LA_SUPR", "LA_ORDR", "LA_REFR"}) {
    const std::string n = p;
    for (const auto& [suffix, width] :
         {std::pair{"", 15}, std::pair{"TP", 2}, std::pair{"UPN", 15}, std::pair{"UTP", 2}}) {
      lines.fields.push_back({n + suffix, 'C', width});
    }
  }
  Write(old_, "bslinesa", lines,
        {Row{{{"CLAIM", "471"}, {"LINE", "2"}, {"LA_SUPR", "A12345"}, {"LA_SUPRUPN", "ABCD12"}}},
         Row{{{"CLAIM", "471"}, {"LINE", "1"}, {"LA_ORDR", "X1"}, {"LA_ORDRTP", "S"}}},
         Row{{{"CLAIM", "1471"},
              {"LINE", "1"},
              {"LA_REFR", "R9"},
              {"LA_REFRUPN", "AB1234"},
              {"LA_REFRUTP", "0B"}}}});
  const Schema recid{{{"ID_CLAIM", 'N', 10},
                      {"ID_TYPE", 'C', 4},
                      {"ID_SEQA", 'N', 3},
                      {"ID_SEQB", 'N', 3},
                      {"ID_SEQC", 'N', 3},
                      {"ID_ID", 'C', 30},
                      {"ID_IDTP", 'C', 3}},
                     {{"ID_CLAIM",
                       "STR(ID_CLAIM,10)+ID_TYPE+STR(ID_SEQA,3)+STR(ID_SEQB,3)+"
                       "STR(ID_SEQC,3)"}}};
  Write(new_, "bsrecid", recid,
        {Row{{{"ID_CLAIM", "471"}, {"ID_TYPE", "SUPL"}, {"ID_ID", "OLD"}}},
         Row{{{"ID_CLAIM", "471"},
              {"ID_TYPE", "MSCP"},
              {"ID_SEQB", "1"},
              {"ID_SEQC", "1"},
              {"ID_ID", "KEEP"}}}});
  ASSERT_OK(translations::TranslateUpdate0117(Call()));

  const Schema claims{{{"CLAIM", 'N', 10},
                       {"C_COVDAYS", 'N', 3},
                       {"C_NCOVDAY", 'N', 3},
                       {"C_CODAYS", 'N', 3},
                       {"C_LTRDAYS", 'N', 3}},
                      {{"CLM_ALL", "STR(CLAIM,10)"}}};
  Write(old_, "bcclaim", claims,
        {Row{{{"CLAIM", "5"}, {"C_COVDAYS", "10"}, {"C_NCOVDAY", "2"}, {"C_LTRDAYS", "1"}}},
         Row{{{"CLAIM", "6"}, {"C_COVDAYS", "4"}}}});
  const Schema codes{{{"CD_CLAIM", 'N', 10},
                      {"CD_TYPE", 'C', 1},
                      {"CD_SEQ", 'C', 2},
                      {"CD_CODE", 'C', 2},
                      {"CD_AMOUNT", 'N', 10, 2}},
                     {{"BY_TYPESEQ", "STR(CD_CLAIM,10)+CD_TYPE+CD_SEQ"}}};
  Write(new_, "bcccodes", codes,
        {Row{{{"CD_CLAIM", "6"},
              {"CD_TYPE", "V"},
              {"CD_SEQ", "03"},
              {"CD_CODE", "81"},
              {"CD_AMOUNT", "7.50"}}}});
  ASSERT_OK(translations::TranslateUpdate0153(Call()));
}

}  // namespace
}  // namespace morv
