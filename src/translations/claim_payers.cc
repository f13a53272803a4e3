#include "translations/claim_payers.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "translations/keyed_rows.h"
#include "translations/new_rows.h"

namespace morv::translations {

using namespace engine;

namespace {

Status LookUpFields(PayerTables& t) {
  auto& o = t.old_payer;
  static constexpr const char* kAuthorizations[3] = {"CP_PRIAUT", "CP_PRIAUT2", "CP_PRIAUT3"};
  static constexpr const char* kQualifiers[3] = {"CP_PRIATP", "CP_PRIATP2", "CP_PRIATP3"};
  for (int i = 0; i < 3; ++i) {
    MORV_RETURN_IF_ERROR(t.old_payers.Require(kAuthorizations[i], &o.authorization[i]));
    MORV_RETURN_IF_ERROR(t.old_payers.Require(kQualifiers[i], &o.qualifier[i]));
  }
  auto& n = t.new_payer;
  auto& c = t.cob;
  MORV_RETURN_IF_ERROR(t.claims.Require("C_REFLNAME", &t.ref_last));
  MORV_RETURN_IF_ERROR(t.old_payers.RequireAll({{"CP_CLAIM", &o.claim},
                                                {"CP_PAYSEQ", &o.payer_sequence},
                                                {"CP_MSPTYP", &o.msp_type},
                                                {"CP_PAYLOB", &o.line_of_business},
                                                {"CP_ALLOW", &o.allowed},
                                                {"CP_PAID", &o.paid},
                                                {"CP_DEDUCT", &o.deductible},
                                                {"CP_COINS", &o.coinsurance}}));
  MORV_RETURN_IF_ERROR(t.new_payers.RequireAll(
      {{"CP_PAYSEQ", &n.payer_sequence}, {"CP_INSTYP", &n.insurance_type}}));
  MORV_RETURN_IF_ERROR(t.amounts.RequireAll({{"CO_CLAIM", &c.claim},
                                             {"CO_TYPE", &c.type},
                                             {"CO_LNSEQA", &c.seq_a},
                                             {"CO_LNSEQB", &c.seq_b},
                                             {"CO_LNSEQC", &c.seq_c},
                                             {"CO_GRPCD", &c.group},
                                             {"CO_RSNCD", &c.reason},
                                             {"CO_AMTCD", &c.amount_code},
                                             {"CO_AMOUNT", &c.amount}}));
  return RequireIdFields(t.ids, &t.id);
}

// A text as a field holds it once assigned, read back trimmed: a number
// longer than the field compares equal to the row that holds its cut.
std::string StoredText(FIELD4* field, std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return std::string(TrimBelow33(text.substr(0, f4len(field))));
}

double Amount(FIELD4* field) {
  double v = 0;
  (void)f4double2(field, &v);  // a failed read is caught by the caller's Check
  return v;
}

// The current old payer row into its slot.
Status FillSlot(PayerTables& t, PayerSlots& slots) {
  const auto& o = t.old_payer;
  ActionItem item;
  item.payer_sequence = Trimmed(o.payer_sequence);
  item.msp_type = Trimmed(o.msp_type);
  item.line_of_business = Trimmed(o.line_of_business);
  for (int i = 0; i < 3; ++i) {
    item.authorization[i] = Trimmed(o.authorization[i]);
    item.qualifier[i] = Trimmed(o.qualifier[i]);
  }
  item.allowed = Amount(o.allowed);
  item.paid = Amount(o.paid);
  item.deductible = Amount(o.deductible);
  item.coinsurance = Amount(o.coinsurance);
  MORV_RETURN_IF_ERROR(t.old_payers.Check("reading the payer row"));
  slots.slot[PayerSlots::SlotOf(item.payer_sequence)] = std::move(item);
  return Status::OK();
}

// The `bscob` rows the table has for the claim and type, read on the first
// look of the claim in hand at that type.
Status KnownAmounts(PayerTables& t, long claim, const char* type,
                    const std::vector<PayerTables::KnownAmount>** rows) {
  auto& known = t.amounts_of_claim;
  if (!known.any || known.claim != claim) {
    known.by_type.clear();
    known.any = true;
    known.claim = claim;
  }
  for (const auto& [kind, list] : known.by_type) {
    if (kind == type) {
      *rows = &list;
      return Status::OK();
    }
  }
  const auto& c = t.cob;
  std::vector<PayerTables::KnownAmount> list;
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkKey(
      t.amounts, ClaimKey(claim) + type,
      [&] {
        double amount = 0;
        (void)f4double2(c.amount, &amount);  // a failed read is caught by the walk's Check
        list.push_back({Trimmed(c.group), Trimmed(c.reason), Trimmed(c.amount_code),
                        AmountText(amount), f4int(c.seq_c)});
        return true;
      },
      &walk));
  known.by_type.emplace_back(type, std::move(list));
  *rows = &known.by_type.back().second;
  return Status::OK();
}

bool HasInsuranceType(const ActionItem& item) {
  return !item.msp_type.empty() && item.line_of_business == "MCB";
}

// The MSP type goes to the claim's new payer row of the item's sequence.
Status SetInsuranceType(PayerTables& t, long claim, const ActionItem& item) {
  // Why the visitor stopped the walk, when it failed.
  Status failed;
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkKey(
      t.new_payers, ClaimKey(claim),
      [&] {
        bool deleted = false;
        failed = t.new_payers.Deleted(&deleted);
        if (!failed.ok()) return false;
        if (deleted || Trimmed(t.new_payer.payer_sequence) != item.payer_sequence) return true;
        failed = t.new_payers.LockCurrent();
        if (!failed.ok()) return false;
        f4assign(t.new_payer.insurance_type, item.msp_type.c_str());
        return false;
      },
      &walk));
  return failed;
}

// Step 6 for one entry of the action list, the part of the walk in
// progress.
Status WorkThrough(PayerTables& t, const std::pair<std::string, ActionItem>& entry) {
  long claim = 0;
  MORV_RETURN_IF_ERROR(ClaimNumber(entry.first, &claim));
  const ActionItem& item = entry.second;
  switch (t.part) {
    case PayerTables::Part::kTypesAndAmounts:
      if (HasInsuranceType(item)) MORV_RETURN_IF_ERROR(SetInsuranceType(t, claim, item));
      MORV_RETURN_IF_ERROR(
          AppendPayerAmount(t, claim, item.payer_sequence, "AMT", "B6", "", item.allowed));
      MORV_RETURN_IF_ERROR(
          AppendPayerAmount(t, claim, item.payer_sequence, "AMT", "D", "", item.paid));
      MORV_RETURN_IF_ERROR(
          AppendPayerAmount(t, claim, item.payer_sequence, "CAS", "PR", "1", item.deductible));
      return AppendPayerAmount(t, claim, item.payer_sequence, "CAS", "PR", "2", item.coinsurance);
    case PayerTables::Part::kAuthorizations: {
      bool any = false;
      for (const std::string& a : item.authorization) any |= !a.empty();
      if (!any) return Status::OK();
      // The payer's own rows number on from their highest sequence. A
      // sequence that is not a number throws before any row is made, as
      // the first authorization's row would.
      long payer = 0;
      MORV_RETURN_IF_ERROR(ClaimNumber(item.payer_sequence, &payer));
      long counter = 1;
      for (const auto& k : t.known) {
        if (k.payer == payer) counter = std::max(counter, k.sequence + 1);
      }
      for (int i = 0; i < 3; ++i) {
        MORV_RETURN_IF_ERROR(AppendPriorAuthorization(t, claim, item.payer_sequence, &counter,
                                                      item.authorization[i], item.qualifier[i]));
      }
      return Status::OK();
    }
  }
  return Status::Internal("no such part of the payer walk");
}

// Flushes the slots of one claim and works its entries through at once:
// the entries of one claim touch only that claim's rows, and the next
// claim's flush looks only at its own, so the order of the rows made is
// that of one list worked through at the end, with memory bounded by one
// claim's payers instead of the whole table.
Status FinishClaim(PayerTables& t, long claim, PayerSlots& slots) {
  ActionList actions;
  actions.reserve(3);  // one entry per slot at most
  MORV_RETURN_IF_ERROR(FlushPayerSlots(t, claim, slots, &actions));
  for (const auto& entry : actions) MORV_RETURN_IF_ERROR(WorkThrough(t, entry));
  slots = PayerSlots();
  return Status::OK();
}

}  // namespace

int PayerSlots::SlotOf(const std::string& payer_sequence) {
  if (payer_sequence == "01") return 0;
  if (payer_sequence == "02") return 1;
  return 2;
}

std::string AmountText(double amount) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return "*";
  return std::string(buf, r.ptr);
}

Status FlushPayerSlots(PayerTables& t, long claim, PayerSlots& slots, ActionList* actions) {
  ActionItem* s = slots.slot;
  s[2].msp_type = s[1].msp_type;
  s[1].msp_type = s[0].msp_type;
  s[0].msp_type.clear();
  bool any_authorization = false;
  for (int k = 0; k < 3; ++k) {
    for (const std::string& a : s[k].authorization) any_authorization |= !a.empty();
  }
  t.known.clear();
  // Only authorizations look at the claim's rows; a claim without any needs
  // no seek. The seek answers for the rows the table had, not for those
  // made since (left out of its tags): two equal numbers of one payer row
  // still make two rows.
  if (any_authorization && t.part == PayerTables::Part::kAuthorizations) {
    const auto& d = t.id;
    Status failed;
    Walk walk = Walk::kDone;
    MORV_RETURN_IF_ERROR(WalkKey(
        t.ids, ClaimKey(claim) + "MSCP",
        [&] {
          bool deleted = false;
          failed = t.ids.Deleted(&deleted);
          if (!failed.ok()) return false;
          if (!deleted)
            t.known.push_back(
                {f4int(d.seq_b), f4int(d.seq_c), Trimmed(d.id), Trimmed(d.qualifier)});
          return true;
        },
        &walk));
    MORV_RETURN_IF_ERROR(failed);
  }
  const std::string claim_text = std::to_string(claim);
  for (int k = 0; k < 3; ++k) {
    ActionItem& item = s[k];
    bool carries = HasInsuranceType(item) || item.allowed != 0 || item.paid != 0 ||
                   item.deductible != 0 || item.coinsurance != 0;
    for (const std::string& a : item.authorization) carries |= !a.empty();
    if (carries) actions->emplace_back(claim_text, std::move(item));
  }
  return Status::OK();
}

Status AppendPriorAuthorization(PayerTables& t, long claim, const std::string& payer_sequence,
                                long* counter, const std::string& number, std::string qualifier) {
  if (number.empty()) return Status::OK();
  if (qualifier.empty()) {
    auto& c = t.claim_row;
    if (!c.any || c.claim != claim) {
      c.any = false;
      MORV_RETURN_IF_ERROR(t.claims.Seek(ClaimKey(claim), &c.seek));
      c.referred = c.seek == r4success && !Trimmed(t.ref_last).empty();
      if (c.seek == r4success) MORV_RETURN_IF_ERROR(t.claims.Check("reading the claim"));
      c.any = true;
      c.claim = claim;
    }
    if (c.seek == r4success) qualifier = c.referred ? "9F" : "G1";
  }
  // Before anything is appended: a sequence that is not a number ends the
  // update as its unexpected exception.
  long payer = 0;
  MORV_RETURN_IF_ERROR(ClaimNumber(payer_sequence, &payer));
  const auto& d = t.id;
  const std::string stored_number = StoredText(d.id, number);
  const std::string stored_qualifier = StoredText(d.qualifier, qualifier);
  for (const auto& k : t.known) {
    if (k.payer == payer && k.id == stored_number && k.qualifier == stored_qualifier)
      return Status::OK();
  }
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(d.claim, claim);
  made.Text(d.type, "MSCP");
  made.Int(d.seq_a, 0);
  made.Int(d.seq_b, payer);
  made.Int(d.seq_c, *counter);
  made.Text(d.id, number);
  made.Text(d.qualifier, qualifier);
  MORV_RETURN_IF_ERROR(made.End());
  ++*counter;
  return Status::OK();
}

Status AppendPayerAmount(PayerTables& t, long claim, const std::string& payer_sequence,
                         const char* kind, const char* code, const char* reason, double amount) {
  const bool adjustment = std::string_view(kind) == "CAS";
  const char* type = nullptr;
  if (payer_sequence == "01") type = adjustment ? "CP" : "MP";
  if (payer_sequence == "02") type = adjustment ? "CS" : "MS";
  if (type == nullptr || amount == 0) return Status::OK();
  const auto& c = t.cob;
  const std::vector<PayerTables::KnownAmount>* rows = nullptr;
  MORV_RETURN_IF_ERROR(KnownAmounts(t, claim, type, &rows));
  const std::string text = AmountText(amount);
  long highest = 0;
  for (const PayerTables::KnownAmount& k : *rows) {
    const bool codes = adjustment ? k.group == code && k.reason == reason : k.amount_code == code;
    if (codes && k.amount == text) return Status::OK();
    highest = std::max(highest, k.sequence);
  }
  const bool none = t.made == nullptr || t.made->ForEachOfClaim(claim, [&](const RowValues& v) {
    if (v.Text(c.type) != type) return true;
    const bool codes = adjustment ? v.Text(c.group) == code && v.Text(c.reason) == reason
                                  : v.Text(c.amount_code) == code;
    if (codes && AmountText(v.Number(c.amount)) == text) return false;
    highest = std::max(highest, v.Int(c.seq_c));
    return true;
  });
  if (!none) return Status::OK();
  NewRows& made = *t.made;
  made.Begin(claim);
  made.Int(c.claim, claim);
  made.Text(c.type, type);
  made.Int(c.seq_a, 0);
  made.Int(c.seq_b, 0);
  made.Int(c.seq_c, highest + 1);
  if (adjustment) {
    made.Text(c.group, code);
    made.Text(c.reason, reason);
  } else {
    made.Text(c.amount_code, code);
  }
  made.Number(c.amount, amount);
  return made.End();
}

Status TranslateUpdate0168(const TranslationCall& call) {
  PayerTables t(call.c4);
  int top = r4eof;
  MORV_RETURN_IF_ERROR(t.claims.Open(call.old_directory, "bsclaim"));
  MORV_RETURN_IF_ERROR(t.claims.SelectTop("C_CLAIM"));
  MORV_RETURN_IF_ERROR(t.old_payers.Open(call.old_directory, "bscpayer"));
  MORV_RETURN_IF_ERROR(t.old_payers.SelectTop("CP_CLAIM", &top));
  MORV_RETURN_IF_ERROR(t.new_payers.Open(call.new_directory, "bscpayer"));
  MORV_RETURN_IF_ERROR(t.new_payers.SelectTop("CP_CLAIM"));
  MORV_RETURN_IF_ERROR(t.amounts.Open(call.new_directory, "bscob"));
  MORV_RETURN_IF_ERROR(t.amounts.SelectTop("BY_CLMTYP"));
  MORV_RETURN_IF_ERROR(t.ids.Open(call.new_directory, "bsrecid"));
  MORV_RETURN_IF_ERROR(t.ids.SelectTop("BY_TYPE"));
  MORV_RETURN_IF_ERROR(LookUpFields(t));
  // Two walks of the old payers, so that a walk touches three indexes, not
  // five; the rows made, and their order, are those of one walk.
  const struct {
    PayerTables::Part part;
    TranslationTable* side;  // the table that gets rows appended
  } walks[] = {{PayerTables::Part::kTypesAndAmounts, &t.amounts},
               {PayerTables::Part::kAuthorizations, &t.ids}};
  for (const auto& walk : walks) {
    NewRows made(*walk.side);
    t.part = walk.part;
    t.made = &made;
    PayerSlots slots;
    std::optional<long> previous;
    bool at_end = top == r4eof;
    if (walk.part != PayerTables::Part::kTypesAndAmounts) MORV_RETURN_IF_ERROR(t.old_payers.Top());
    while (!at_end) {
      bool deleted = false;
      MORV_RETURN_IF_ERROR(t.old_payers.Deleted(&deleted));
      if (!deleted) {
        long claim = 0;
        MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(t.old_payer.claim), &claim));
        if (previous && claim != *previous) MORV_RETURN_IF_ERROR(FinishClaim(t, *previous, slots));
        MORV_RETURN_IF_ERROR(FillSlot(t, slots));
        previous = claim;
      }
      MORV_RETURN_IF_ERROR(t.old_payers.Next(&at_end));
    }
    if (previous) MORV_RETURN_IF_ERROR(FinishClaim(t, *previous, slots));
    t.made = nullptr;
    // One rebuild over the rows made; the new payers are not rebuilt (their
    // keys did not change). Each table is closed as soon as it is done with,
    // so that its index's memory is given back.
    MORV_RETURN_IF_ERROR(walk.side->Reindex());
    MORV_RETURN_IF_ERROR(walk.side->Close());
    if (walk.part == PayerTables::Part::kTypesAndAmounts)
      MORV_RETURN_IF_ERROR(t.new_payers.Close());
    if (walk.part == PayerTables::Part::kAuthorizations) MORV_RETURN_IF_ERROR(t.claims.Close());
  }
  return t.old_payers.Close();
}

Status BoundUpdate0168(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  TranslationTable payers(call.c4);
  MORV_RETURN_IF_ERROR(payers.Open(call.live_directory, "bscpayer"));
  FIELD4* sequence = payers.Optional("CP_PAYSEQ");
  FIELD4* amounts[4] = {payers.Optional("CP_ALLOW"), payers.Optional("CP_PAID"),
                        payers.Optional("CP_DEDUCT"), payers.Optional("CP_COINS")};
  FIELD4* authorizations[3] = {payers.Optional("CP_PRIAUT"), payers.Optional("CP_PRIAUT2"),
                               payers.Optional("CP_PRIAUT3")};
  uint64_t cob = 0, ids = 0;
  MORV_RETURN_IF_ERROR(ForEachLiveRecord(payers, nullptr, [&] {
    const std::string s = Trimmed(sequence);
    if (s == "01" || s == "02")
      for (FIELD4* a : amounts) cob += a != nullptr && Amount(a) != 0 ? 1 : 0;
    for (FIELD4* a : authorizations) ids += NonEmpty({a});
    return payers.Check("reading the payer row");
  }));
  MORV_RETURN_IF_ERROR(payers.Close());
  growth->push_back({"bscob", cob, 0, 0, true, false});
  growth->push_back({"bsrecid", ids, 0, 0, true, false});
  return Status::OK();
}

}  // namespace morv::translations
