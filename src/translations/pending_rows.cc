#include "translations/pending_rows.h"

namespace morv::translations {

using namespace engine;

size_t& PendingRowBudget() {
  // 16 MiB: some 75,000 name rows. With two or three open indexes keeping
  // their page caches, the translation stays well within its memory goal.
  static size_t budget = size_t{16} << 20;
  return budget;
}

class PendingRows::HeldValues final : public RowValues {
 public:
  HeldValues(const PendingRows& p, const Row& row) : p_(p), row_(row) {}
  std::string Text(FIELD4* field) const override {
    const Op* op = Find(field);
    if (op == nullptr || (op->kind != Kind::kText && op->kind != Kind::kCopy)) return {};
    std::string_view text(p_.text_.data() + op->text_begin, op->text_length);
    return std::string(TrimBelow33(text));
  }
  long Int(FIELD4* field) const override {
    const Op* op = Find(field);
    return op != nullptr && (op->kind == Kind::kInt || op->kind == Kind::kNumber)
               ? static_cast<long>(op->number)
               : 0;
  }
  double Number(FIELD4* field) const override {
    const Op* op = Find(field);
    return op != nullptr && (op->kind == Kind::kInt || op->kind == Kind::kNumber) ? op->number : 0;
  }

 private:
  // The last assignment of the field wins, as in a record.
  const Op* Find(FIELD4* field) const {
    const Op* found = nullptr;
    for (uint32_t i = 0; i < row_.ops; ++i) {
      const Op& op = p_.ops_[row_.first_op + i];
      if (op.field == field) found = &op;
    }
    return found;
  }
  const PendingRows& p_;
  const Row& row_;
};

void PendingRows::Begin(long claim) {
  rows_.push_back(Row{claim, static_cast<uint32_t>(ops_.size()), 0});
}

void PendingRows::Add(FIELD4* field, Kind kind, std::string_view text, double number) {
  Op op{field, kind, static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size()),
        number};
  text_.append(text);
  ops_.push_back(op);
  ++rows_.back().ops;
}

void PendingRows::Text(FIELD4* field, std::string_view text) {
  // f4assign takes the text up to its first zero and fits it to the width.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  Add(field, Kind::kText, text.substr(0, f4len(field)), 0);
}

void PendingRows::Copy(FIELD4* field, FIELD4* source) {
  const std::string_view stored(f4str(source), f4len(source));
  Add(field, Kind::kCopy, stored.substr(0, f4len(field)), 0);
}

void PendingRows::Int(FIELD4* field, long value) {
  Add(field, Kind::kInt, {}, static_cast<double>(value));
}

void PendingRows::Number(FIELD4* field, double value) { Add(field, Kind::kNumber, {}, value); }

size_t PendingRows::Bytes() const {
  return rows_.capacity() * sizeof(Row) + ops_.capacity() * sizeof(Op) + text_.capacity();
}

bool PendingRows::End() { return Bytes() < PendingRowBudget() || Flush(); }

void PendingRows::Clear() {
  // Swapped out, so that the memory goes back at once.
  std::vector<Row>().swap(rows_);
  std::vector<Op>().swap(ops_);
  std::string().swap(text_);
}

bool PendingRows::Replay() {
  for (const Row& row : rows_) {
    if (!table_.AppendBlank()) return false;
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
    if (!table_.WriteCurrent()) return false;
  }
  Clear();
  return true;
}

bool PendingRows::AppendAll() {
  if (rows_.empty()) return true;
  // Records appended now are left out of the index until the rebuild.
  (void)d4deferIndexMaintenance(table_.data(), 1);
  return Replay();
}

bool PendingRows::Flush() {
  if (rows_.empty()) return true;
  // Keeping the index up costs some 40 microseconds a record appended, a
  // rebuild about half a microsecond a record of the table. The cheaper of
  // the two is taken, so that a walk's work stays proportional to the rows
  // it makes however large the table grows.
  constexpr long kRebuildPerAppend = 50;
  const long records = d4recCount(table_.data());
  if (records > kRebuildPerAppend * static_cast<long>(rows_.size())) return Replay();
  if (!AppendAll() || !table_.Reindex()) return false;
  (void)d4deferIndexMaintenance(table_.data(), 0);
  return table_.SelectTop(tag_);
}

bool PendingRows::ForEachOfClaim(long claim,
                                 const std::function<bool(const RowValues&)>& visit) const {
  // The rows of the claim in hand are the last ones held.
  size_t first = rows_.size();
  while (first > 0 && rows_[first - 1].claim == claim) --first;
  for (size_t i = first; i < rows_.size(); ++i) {
    if (!visit(HeldValues(*this, rows_[i]))) return false;
  }
  return true;
}

}  // namespace morv::translations
