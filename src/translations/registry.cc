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
  Status (*bound)(const GrowthCall&, std::vector<TableGrowth>*);
};

// The translations that only write values in place add nothing: no field
// they write is part of a key, so records, memo files and indexes keep
// their size.
Status InPlace(const GrowthCall&, std::vector<TableGrowth>*) { return Status::OK(); }

// Kept in update order.
constexpr Entry kTranslations[] = {
    {107, translations::TranslateUpdate0107, translations::BoundUpdate0107},  // claim identifiers
    {115, translations::TranslateUpdate0115, translations::BoundUpdate0115},  // claim identifiers
    {116, translations::TranslateUpdate0116, translations::BoundUpdate0116},  // claim identifiers
    {117, translations::TranslateUpdate0117, translations::BoundUpdate0117},  // claim identifiers
    {121, translations::TranslateUpdate0121, InPlace},                        // patient
    {147, translations::TranslateUpdate0147, InPlace},                        // provider
    {153, translations::TranslateUpdate0153, translations::BoundUpdate0153},  // claim codes
    {163, translations::TranslateUpdate0163, InPlace},                        // submitter
    {165, translations::TranslateUpdate0165, translations::BoundUpdate0165},  // attachments
    {167, translations::TranslateUpdate0167, translations::BoundUpdate0167},  // professional
    {168, translations::TranslateUpdate0168, translations::BoundUpdate0168},  // claim payers
    {169, translations::TranslateUpdate0169, translations::BoundUpdate0169},  // line supplements
};

}  // namespace

Translation TranslationFor(int number) {
  for (const Entry& e : kTranslations) {
    if (e.number == number && e.routine != nullptr) return e.routine;
  }
  return {};
}

GrowthBound GrowthBoundFor(int number) {
  for (const Entry& e : kTranslations) {
    if (e.number == number && e.bound != nullptr) return e.bound;
  }
  return {};
}

}  // namespace morv
