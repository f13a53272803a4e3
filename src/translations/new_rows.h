// The rows a translation makes in a side table during the walk of its old
// table: appended at once with the table's index left behind (every
// translation ends with a rebuild of it), since keeping it up row by row
// (the blank record's key inserted, then moved to its real key, each change
// written through) costs some 40 microseconds a row and would only be paid
// twice.
//
// The tests a translation makes before it writes (does the line have a row
// of this kind, what is the highest sequence) must still see every row:
// those the table had find their way through the index, which the engine
// lets answer for them while only appends are left out of it
// (d4deferIndexMaintenance mode 2); those made since are kept here. The old
// tables are walked in claim order, so the rows a test needs from here are
// those of the claim in hand, and only those are kept.
//
// A row is made with the engine calls that would have made it (f4assign,
// f4assignInt, f4assignDouble, and a character field copied as stored). Read
// back by a test, a kept text is fitted to its field's width as the engine
// stores it; a kept number reads as assigned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "translations/keyed_rows.h"
#include "translations/side_tables.h"

namespace morv::translations {

class NewRows {
 public:
  // The table, open with its production index; from now on its appends are
  // left out of the index until it is rebuilt.
  explicit NewRows(TranslationTable& table);
  NewRows(const NewRows&) = delete;
  NewRows& operator=(const NewRows&) = delete;

  // A row of `claim`, then its fields, then End, which appends it; not OK
  // when the append or the write fails.
  void Begin(long claim);
  void Text(engine::FIELD4* field, std::string_view text);   // as f4assign
  void Copy(engine::FIELD4* field, engine::FIELD4* source);  // a character field, as stored
  void Int(engine::FIELD4* field, long value);               // as f4assignInt
  void Number(engine::FIELD4* field, double value);          // as f4assignDouble
  [[nodiscard]] Status End();

  // Calls visit on each row made for `claim`, if it is the claim in hand,
  // until it returns false; false when it was stopped.
  bool ForEachOfClaim(long claim, const std::function<bool(const RowValues&)>& visit) const;

 private:
  enum class Kind : uint8_t { kText, kCopy, kInt, kNumber };
  struct Op {
    engine::FIELD4* field;
    Kind kind;
    uint32_t text_begin, text_length;  // kText, kCopy: in text_
    double number;                     // kInt, kNumber
  };
  struct Row {
    uint32_t first_op, ops;
  };
  class KeptValues;

  void Add(engine::FIELD4* field, Kind kind, std::string_view text, double number);

  TranslationTable& table_;
  bool any_claim_ = false;
  long claim_ = 0;  // the claim in hand
  std::vector<Row> rows_;
  std::vector<Op> ops_;
  std::string text_;
};

// The rows of `claim` with the type code `type` (in `type_field`): first the
// table's, found by a seek with the claim key and the type code in its
// selected tag, then those made since (`made`, none when null). visit()
// returns true to go on; *walk says whether it stopped the walk.
template <typename Visit>
[[nodiscard]] Status WalkRows(TranslationTable& t, const NewRows* made, long claim,
                              const char* type, engine::FIELD4* type_field, Visit&& visit,
                              Walk* walk) {
  const RecordValues record;
  MORV_RETURN_IF_ERROR(WalkKey(
      t, ClaimKey(claim) + type, [&] { return visit(static_cast<const RowValues&>(record)); },
      walk));
  if (*walk != Walk::kDone || made == nullptr) return Status::OK();
  const bool done = made->ForEachOfClaim(
      claim, [&](const RowValues& v) { return v.Text(type_field) != type || visit(v); });
  *walk = done ? Walk::kDone : Walk::kStopped;
  return Status::OK();
}

}  // namespace morv::translations
