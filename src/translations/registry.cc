// Which update each translation belongs to. The catalogue asks here for the
// routine of every row that has a translation; a row whose routine is not
// listed fails with its "Unable to translate special field values.".
#include <utility>

#include "translations/attachments.h"
#include "translations/claim_codes.h"
#include "translations/claim_identifiers.h"
#include "translations/claim_payers.h"
#include "translations/line_supplements.h"
#include "translations/patient_provider.h"
#include "translations/professional_parties.h"
#include "translations/submitter.h"
#include "translations/translation.h"

namespace morv {
namespace {

struct Entry {
  int number;
  Status (*routine)(const TranslationCall&);
};

// Kept in update order.
constexpr Entry kTranslations[] = {
    {107, translations::TranslateUpdate0107},  // claim identifiers
    {115, translations::TranslateUpdate0115},  // claim identifiers
    {116, translations::TranslateUpdate0116},  // claim identifiers
    {117, translations::TranslateUpdate0117},  // claim identifiers
    {121, translations::TranslateUpdate0121},  // patient
    {147, translations::TranslateUpdate0147},  // provider
    {153, translations::TranslateUpdate0153},  // claim codes
    {163, translations::TranslateUpdate0163},  // submitter
    {165, translations::TranslateUpdate0165},  // attachments
    {167, translations::TranslateUpdate0167},  // professional claim parties
    {168, translations::TranslateUpdate0168},  // claim payers
    {169, translations::TranslateUpdate0169},  // service line supplements
};

}  // namespace

Translation TranslationFor(int number) {
  for (const Entry& e : kTranslations) {
    if (e.number == number && e.routine != nullptr) return e.routine;
  }
  return {};
}

}  // namespace morv
