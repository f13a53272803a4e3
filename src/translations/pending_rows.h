// Rows a translation makes in a side table, held back and appended after the
// walk that makes them, with the table's index left alone meanwhile: every
// translation ends with a rebuild of the index, so keeping it up row by row
// (the key of each blank record inserted, then moved to its real key, each
// change written through) would only be paid twice.
//
// While rows are held, the tests a translation makes before it writes (does
// the line have a row of this kind, what is the highest sequence) must see
// them too: WalkRows visits the table's rows of a claim and type and then the
// held rows of that claim and type. The translations walk their old tables in
// claim order, so the held rows a test needs are those of the claim in hand.
// When the held rows reach their memory budget they go to the table at once,
// the index kept up or rebuilt over them (whichever costs less for the
// table's size), and seeks find them there from then on.
//
// A held row is replayed with the engine calls that would have made it
// (f4assign, f4assignInt, f4assignDouble, and a character field copied as
// stored), in the same order, so the table ends with the same records. Read
// back by a test, a held text is fitted to its field's width as the engine
// would store it; a held number reads as assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "translations/keyed_rows.h"
#include "translations/side_tables.h"

namespace morv::translations {

// The memory (bytes) the held rows of one table may take before they go to
// the table; tests lower it to reach that path.
size_t& PendingRowBudget();

class PendingRows {
 public:
  // `tag`: the tag the translation seeks in, selected again after a rebuild.
  PendingRows(TranslationTable& table, const char* tag) : table_(table), tag_(tag) {}
  PendingRows(const PendingRows&) = delete;
  PendingRows& operator=(const PendingRows&) = delete;

  // A row of `claim`, then its fields, then End.
  void Begin(long claim);
  void Text(engine::FIELD4* field, std::string_view text);   // as f4assign
  void Copy(engine::FIELD4* field, engine::FIELD4* source);  // a character field, as stored
  void Int(engine::FIELD4* field, long value);               // as f4assignInt
  void Number(engine::FIELD4* field, double value);          // as f4assignDouble
  // Past the budget, the rows held go to the table (Flush). False (recorded)
  // when that fails.
  bool End();

  // The rows held go to the table, its index kept up or rebuilt (and the tag
  // selected again): seeks find them from now on.
  bool Flush();
  // The rows held go to the table with its index left stale, for the
  // rebuild the caller makes next (the translation's last step on it).
  bool AppendAll();

  // Calls visit on each held row of `claim` until it returns false; false
  // when it was stopped.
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
    long claim;
    uint32_t first_op, ops;
  };
  class HeldValues;

  void Add(engine::FIELD4* field, Kind kind, std::string_view text, double number);
  // Appends the rows held, whatever the table's index is doing, and forgets
  // them.
  bool Replay();
  size_t Bytes() const;
  void Clear();

  TranslationTable& table_;
  const char* tag_;
  std::vector<Row> rows_;
  std::vector<Op> ops_;
  std::string text_;
};

// The rows of `claim` with the type code `type` (in `type_field`): first the
// table's, found by a seek with the claim key and the type code in its
// selected tag, then those held back in `pending` (none when null). visit()
// returns true to go on.
template <typename Visit>
Walk WalkRows(TranslationTable& t, const PendingRows* pending, long claim, const char* type,
              engine::FIELD4* type_field, Visit&& visit) {
  const RecordValues record;
  const Walk walk = WalkKey(t, ClaimKey(claim) + type,
                            [&] { return visit(static_cast<const RowValues&>(record)); });
  if (walk != Walk::kDone || pending == nullptr) return walk;
  const bool done = pending->ForEachOfClaim(
      claim, [&](const RowValues& v) { return v.Text(type_field) != type || visit(v); });
  return done ? Walk::kDone : Walk::kStopped;
}

}  // namespace morv::translations
