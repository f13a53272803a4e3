// Update 0168: the payer content that the old professional claim payer table
// `bscpayer` kept per payer row moves into the new tables: the MSP type of
// one payer becomes the insurance type "CP_INSTYP" of the next payer (when
// that one's line of business is "MCB"), the prior authorizations become
// "MSCP" identifier rows of `bsrecid`, the allowed and paid amounts of the
// first and second payer amount rows ("MP", "MS") and their deductible and
// coinsurance adjustment rows ("CP", "CS") of `bscob`.
//
// The referring provider's last name decides the qualifier of an
// authorization that has none. Update 0167 moved it out of `bsclaim`, so it
// is read from the backup of `bsclaim` that 0167 made in the old-structure
// directory of the same claim directory; without that backup the
// translation fails.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "translations/new_rows.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

// The payer content of one payer of one claim (trimmed texts).
struct ActionItem {
  std::string payer_sequence;
  std::string msp_type;  // after the shift: the type entered on the payer before
  std::string line_of_business;
  std::string authorization[3];
  std::string qualifier[3];
  double allowed = 0, paid = 0, deductible = 0, coinsurance = 0;
};

// The three payer slots of the claim being read: "01" slot 1, "02" slot 2,
// any other sequence slot 3.
struct PayerSlots {
  ActionItem slot[3];
  static int SlotOf(const std::string& payer_sequence);
};

// (claim number as decimal text, item), in the order made.
using ActionList = std::vector<std::pair<std::string, ActionItem>>;

// The tables of the translation, opened, with their fields.
struct PayerTables {
  explicit PayerTables(engine::CODE4* c4)
      : claims(c4), old_payers(c4), new_payers(c4), amounts(c4), ids(c4) {}
  TranslationTable claims;      // old `bsclaim` ("C_CLAIM"), from 0167's backup
  TranslationTable old_payers;  // old `bscpayer` ("CP_CLAIM")
  TranslationTable new_payers;  // new `bscpayer` ("CP_CLAIM")
  TranslationTable amounts;     // `bscob` ("BY_CLMTYP")
  TranslationTable ids;         // `bsrecid` ("BY_TYPE")
  struct {
    engine::FIELD4 *claim, *payer_sequence, *msp_type, *line_of_business, *authorization[3],
        *qualifier[3], *allowed, *paid, *deductible, *coinsurance;
  } old_payer{};
  engine::FIELD4* ref_last = nullptr;
  struct {
    engine::FIELD4 *payer_sequence, *insurance_type;
  } new_payer{};
  struct {
    engine::FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *group, *reason, *amount_code, *amount;
  } cob{};
  struct {
    engine::FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *id, *qualifier;
  } id{};
  // The old payers are walked twice: once for the insurance types of the
  // new payers and the amounts into `bscob`, once for the authorizations
  // into `bsrecid`. `made` has the rows the walk in progress made.
  enum class Part { kTypesAndAmounts, kAuthorizations };
  Part part = Part::kAuthorizations;
  NewRows* made = nullptr;
};

// Shifts the MSP types one payer on, drops the authorizations of a claim
// that has "MSCP" identifier rows already (looked for while authorizations
// are written: it decides nothing else), and appends the slots that carry
// anything to `actions`. False (recorded) on an engine error.
bool FlushPayerSlots(PayerTables& t, long claim, PayerSlots& slots, ActionList* actions);

// Appends one "MSCP" row for a non-empty authorization number, numbering it
// with *counter (which then counts on). An empty qualifier becomes "9F" when
// the claim names a referring provider, "G1" when it does not, and stays
// empty for a claim not in `bsclaim`. Throws ClaimTextNotANumber when the
// payer sequence is not an integer.
bool AppendPriorAuthorization(PayerTables& t, long claim, const std::string& payer_sequence,
                              long* counter, const std::string& number, std::string qualifier);

// Appends one amount ("AMT": code is the amount qualifier) or adjustment
// ("CAS": code is the group, with a reason) row of the first or second payer,
// unless the amount is 0 or the claim has an equal row (same type, codes and
// amount to the cent).
bool AppendPayerAmount(PayerTables& t, long claim, const std::string& payer_sequence,
                       const char* kind, const char* code, const char* reason, double amount);

// The amount as the rows are compared: fixed, two decimals, "." separator.
std::string AmountText(double amount);

// The translation of one claim directory: old = BackupDirectory + entry,
// new = UpdateDirectory + entry.
bool TranslateUpdate0168(const TranslationCall& call);

}  // namespace morv::translations
