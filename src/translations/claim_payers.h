// Update 0168: the payer content that the old professional claim payer table
// `bscpayer` kept per payer row moves into the new tables: the MSP type of
// one payer becomes the insurance type "CP_INSTYP" of the next payer (when
// that one's line of business is "MCB"), the prior authorizations become
// "MSCP" identifier rows of `bsrecid`, the allowed and paid amounts of the
// first and second payer amount rows ("MP", "MS") and their deductible and
// coinsurance adjustment rows ("CP", "CS") of `bscob`.
//
// An authorization is not written again when the claim has an equal "MSCP"
// row already (the same payer in ID_SEQB, the same number and qualifier),
// so a second run adds nothing. "MSCP" rows of other origin, such as the
// payer numbers update 0167 makes from C_CPPROV in the same run, do not keep
// a claim's authorizations out: this update removes the fields that held
// them, so they would be lost for good. A payer without "MSCP" rows gets its
// authorizations numbered 1, 2, 3 in ID_SEQC; otherwise they follow the
// highest ID_SEQC of that payer's rows.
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
  IdFields id;
  // The old payers are walked twice: once for the insurance types of the
  // new payers and the amounts into `bscob`, once for the authorizations
  // into `bsrecid`. `made` has the rows the walk in progress made.
  enum class Part { kTypesAndAmounts, kAuthorizations };
  Part part = Part::kAuthorizations;
  NewRows* made = nullptr;
  // The live "MSCP" rows the claim in hand had before this translation
  // (trimmed texts), while its authorizations are written.
  struct KnownAuthorization {
    long payer, sequence;  // ID_SEQB, ID_SEQC
    std::string id, qualifier;
  };
  std::vector<KnownAuthorization> known;
  // What the tables had for the claim in hand, read once for all its payers:
  // the `bscob` rows of each type (trimmed texts, the amount as its text),
  // and the seek of the claim in `bsclaim` with whether it names a
  // referring provider. The tables' own rows do not change while the claim
  // is worked through; the rows made since are in `made`.
  struct KnownAmount {
    std::string group, reason, amount_code, amount;
    long sequence;  // CO_LNSEQC
  };
  struct {
    bool any = false;
    long claim = 0;
    std::vector<std::pair<std::string, std::vector<KnownAmount>>> by_type;
  } amounts_of_claim;
  struct {
    bool any = false;
    long claim = 0;
    int seek = 0;  // the seek's result
    bool referred = false;
  } claim_row;
};

// Shifts the MSP types one payer on, reads the claim's "MSCP" identifier
// rows into `t.known` (while authorizations are written, for a claim that
// has any: they decide nothing else), and moves the slots that carry
// anything to `actions` (the slots are to be cleared after). Not OK on an
// engine error.
[[nodiscard]] Status FlushPayerSlots(PayerTables& t, long claim, PayerSlots& slots,
                                     ActionList* actions);

// Appends one "MSCP" row for a non-empty authorization number, numbering it
// with *counter (which then counts on), unless `t.known` has an equal row
// (nothing appended, the counter unchanged). An empty qualifier becomes
// "9F" when the claim names a referring provider, "G1" when it does not, and
// stays empty for a claim not in `bsclaim`. Throws ClaimTextNotANumber when
// the payer sequence is not an integer.
[[nodiscard]] Status AppendPriorAuthorization(PayerTables& t, long claim,
                                              const std::string& payer_sequence, long* counter,
                                              const std::string& number, std::string qualifier);

// Appends one amount ("AMT": code is the amount qualifier) or adjustment
// ("CAS": code is the group, with a reason) row of the first or second payer,
// unless the amount is 0 or the claim has an equal row (same type, codes and
// amount to the cent).
[[nodiscard]] Status AppendPayerAmount(PayerTables& t, long claim,
                                       const std::string& payer_sequence, const char* kind,
                                       const char* code, const char* reason, double amount);

// The amount as the rows are compared: fixed, two decimals, "." separator.
std::string AmountText(double amount);

// The translation of one claim directory: old = BackupDirectory + entry,
// new = UpdateDirectory + entry.
[[nodiscard]] Status TranslateUpdate0168(const TranslationCall& call);

// What it adds at most (translation.h): of each live old payer row, an
// amount row per amount other than 0 of the first two payers, and an
// authorization row per authorization number.
[[nodiscard]] Status BoundUpdate0168(const GrowthCall& call, std::vector<TableGrowth>* growth);

}  // namespace morv::translations
