// Which update each translation belongs to. The catalogue asks here for the
// routine of every row that has a translation; a row whose routine is not
// listed fails with its "Unable to translate special field values.".
#include <utility>

#include "translations/attachments.h"
#include "translations/claim_payers.h"
#include "translations/line_supplements.h"
#include "translations/professional_parties.h"
#include "translations/translation.h"

namespace morv {
namespace {

struct Entry {
  int number;
  bool (*routine)(const TranslationCall&);
};

// Kept in update order.
constexpr Entry kTranslations[] = {
    {0, nullptr},  // placeholder until the first routine joins
    {165, translations::TranslateUpdate0165},
    {167, translations::TranslateUpdate0167},
    {168, translations::TranslateUpdate0168},
    {169, translations::TranslateUpdate0169},
};

}  // namespace

Translation TranslationFor(int number) {
  for (const Entry& e : kTranslations) {
    if (e.number == number && e.routine != nullptr) return e.routine;
  }
  return {};
}

}  // namespace morv
