#include "translations/new_rows.h"

namespace morv::translations {

using namespace engine;

class NewRows::KeptValues final : public RowValues {
 public:
  KeptValues(const NewRows& n, const Row& row) : n_(n), row_(row) {}
  std::string Text(FIELD4* field) const override {
    const Op* op = Find(field);
    if (op == nullptr || (op->kind != Kind::kText && op->kind != Kind::kCopy)) return {};
    return std::string(
        TrimBelow33(std::string_view(n_.text_.data() + op->text_begin, op->text_length)));
  }
  long Int(FIELD4* field) const override { return static_cast<long>(Number(field)); }
  double Number(FIELD4* field) const override {
    const Op* op = Find(field);
    return op != nullptr && (op->kind == Kind::kInt || op->kind == Kind::kNumber) ? op->number : 0;
  }

 private:
  // The last assignment of the field wins, as in a record.
  const Op* Find(FIELD4* field) const {
    const Op* found = nullptr;
    for (uint32_t i = 0; i < row_.ops; ++i) {
      const Op& op = n_.ops_[row_.first_op + i];
      if (op.field == field) found = &op;
    }
    return found;
  }
  const NewRows& n_;
  const Row& row_;
};

NewRows::NewRows(TranslationTable& table) : table_(table) {
  (void)d4deferIndexMaintenance(table_.data(), 2);
}

void NewRows::Begin(long claim) {
  if (!any_claim_ || claim != claim_) {
    // The rows of the claim before are in the table; no test needs them.
    rows_.clear();
    ops_.clear();
    text_.clear();
    any_claim_ = true;
    claim_ = claim;
  }
  rows_.push_back(Row{static_cast<uint32_t>(ops_.size()), 0});
}

void NewRows::Add(FIELD4* field, Kind kind, std::string_view text, double number) {
  ops_.push_back(Op{field, kind, static_cast<uint32_t>(text_.size()),
                    static_cast<uint32_t>(text.size()), number});
  text_.append(text);
  ++rows_.back().ops;
}

void NewRows::Text(FIELD4* field, std::string_view text) {
  // f4assign takes the text up to its first zero and fits it to the width.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  Add(field, Kind::kText, text.substr(0, f4len(field)), 0);
}

void NewRows::Copy(FIELD4* field, FIELD4* source) {
  const std::string_view stored(f4str(source), f4len(source));
  Add(field, Kind::kCopy, stored.substr(0, f4len(field)), 0);
}

void NewRows::Int(FIELD4* field, long value) {
  Add(field, Kind::kInt, {}, static_cast<double>(value));
}

void NewRows::Number(FIELD4* field, double value) { Add(field, Kind::kNumber, {}, value); }

Status NewRows::End() {
  const Row& row = rows_.back();
  MORV_RETURN_IF_ERROR(table_.AppendBlank());
  for (uint32_t i = 0; i < row.ops; ++i) {
    const Op& op = ops_[row.first_op + i];
    switch (op.kind) {
      case Kind::kText: {
        // A copy of the text with its zero, as f4assign wants it.
        const std::string text(text_.data() + op.text_begin, op.text_length);
        f4assign(op.field, text.c_str());
        break;
      }
      case Kind::kCopy:
        (void)f4memoAssignN(op.field, text_.data() + op.text_begin, op.text_length);
        break;
      case Kind::kInt:
        f4assignInt(op.field, static_cast<long>(op.number));
        break;
      case Kind::kNumber:
        f4assignDouble(op.field, op.number);
        break;
    }
  }
  // An assignment that failed is pending and fails the write.
  return table_.WriteCurrent();
}

bool NewRows::ForEachOfClaim(long claim, const std::function<bool(const RowValues&)>& visit) const {
  if (!any_claim_ || claim != claim_) return true;
  for (const Row& row : rows_) {
    if (!visit(KeptValues(*this, row))) return false;
  }
  return true;
}

}  // namespace morv::translations
