// What every translation shares: the claim key by which the claim-ordered
// tags are searched, the claim number of a claim text, trimmed field texts,
// and one opened table with its production index that reports why it failed
// and is closed on every way out.
//
// The side tables (identifier, name, supplemental record, payer amount and
// claim payer tables) are the empty new-structure tables of the clone
// folders, filled by the common field copy; nothing here creates a structure.
// A translation relies only on their tag names and key prefixes: every
// claim-ordered tag begins with the claim key, the side tables' "BY_TYPE" /
// "BY_CLMTYP" tags continue with the row's type code.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.h"
#include "engine/handles.h"
#include "platform/status.h"

namespace morv::translations {

// The claim number's decimal text right-aligned in 10 characters, padded on
// the left with blanks; a longer text is cut to its first 10 characters.
std::string ClaimKey(long long claim);

// Thrown when a claim text is not an integer. The update procedure reports
// it as its unexpected exception; tables are closed by their destructors.
class ClaimTextNotANumber : public std::runtime_error {
 public:
  explicit ClaimTextNotANumber(const std::string& text)
      : std::runtime_error("claim text is not a number: \"" + text + "\"") {}
};

// The claim number of a claim text: an optional sign and decimal digits,
// with blanks (and other characters below 33) around them. Throws
// ClaimTextNotANumber when the text is not an integer. Not OK, saying so,
// when the number is outside the 32-bit range that the claim number fields
// and f4assignInt hold.
[[nodiscard]] Status ClaimNumber(std::string_view text, long* claim);

// Characters below 33 removed at both ends.
std::string_view TrimBelow33(std::string_view text);
// The field's text trimmed of characters below 33; empty for a null field
// (an optional field the table does not have).
std::string Trimmed(engine::FIELD4* field);
// The field's text as stored, blank-padded (the claim key seeks use it).
std::string Untrimmed(engine::FIELD4* field);

// Why a translation failed, for the run's log and progress report (the
// update's own message stays "Unable to translate special field values.").
inline Status TranslationFailed(const std::string& why) { return Status::IoError(why); }

// One table of a translation with its production index. Close() and the
// destructor close in the order every translation uses: the index, then the
// table is unlocked and closed. Every failing call says why: the table's
// path, the step and the engine's message.
class TranslationTable {
 public:
  explicit TranslationTable(engine::CODE4* c4) : table_(c4) {}
  TranslationTable(const TranslationTable&) = delete;
  TranslationTable& operator=(const TranslationTable&) = delete;

  // Opens directory + table + ".dbf", then its ".mdx". A missing trailing
  // backslash on directory is supplied.
  [[nodiscard]] Status Open(const std::string& directory, const std::string& table);
  // Selects the tag (null: record order) and goes to the top. The top must
  // give 0 (on a record) or 3 (empty); *top, when given, receives which.
  [[nodiscard]] Status SelectTop(const char* tag, int* top = nullptr);
  // Goes to the top in the selected order (0 or 3 expected).
  [[nodiscard]] Status Top(int* top = nullptr);
  // Skips one record in the selected order: *at_end false on the next
  // record, true past the last; not OK on an engine error (a walk never ends
  // on an error as if it were the end).
  [[nodiscard]] Status Next(bool* at_end);
  // Seeks in the selected tag: *rc the engine's result (0 found, 2 after,
  // 3 end of file); not OK on an engine error.
  [[nodiscard]] Status Seek(const std::string& key, int* rc);
  [[nodiscard]] Status SeekNext(const std::string& key, int* rc);
  // Whether the current record is marked deleted.
  [[nodiscard]] Status Deleted(bool* deleted);
  [[nodiscard]] Status Delete();
  // Locks the current record (released by Close).
  [[nodiscard]] Status LockCurrent();
  // Not OK (naming `what`) when the engine has an error pending: a field
  // read after a seek, a memo read or an assignment that failed gives a
  // blank value, so a value is only trusted after this check.
  [[nodiscard]] Status Check(const std::string& what);

  // A field the translation uses without a presence test: a table without
  // it fails the translation, naming the table and the field.
  [[nodiscard]] Status Require(const char* name, engine::FIELD4** field);
  // Require of each (name, handle) in turn; the first field missing.
  [[nodiscard]] Status RequireAll(
      std::initializer_list<std::pair<const char*, engine::FIELD4**>> fields);
  // A field that may be absent: null when the table has none (no error is
  // left pending).
  engine::FIELD4* Optional(const char* name);

  // Appending a row: AppendBlank, assign the fields, WriteCurrent (to the
  // current record number).
  [[nodiscard]] Status AppendBlank();
  [[nodiscard]] Status WriteCurrent();
  // From here on appends and writes leave the index alone (it is marked
  // stale) until Pack or Reindex rebuilds it once: for a table that is only
  // appended to and then packed, which makes the appends linear whatever the
  // tags (a unique tag otherwise looks for another holder of the blank key
  // on every append). Tag order and seeks fail until the rebuild.
  [[nodiscard]] Status DeferIndexMaintenance();
  // From here on appends are left out of the index (d4deferIndexMaintenance
  // mode 2): seeks still answer for the rows the table had, also as they
  // are written, until TakeAppendsIn, Pack or Reindex.
  [[nodiscard]] Status LeaveAppendsOut();
  // Puts the rows appended since into the index, so that seeks answer for
  // them too (d4indexAppends).
  [[nodiscard]] Status TakeAppendsIn();
  [[nodiscard]] Status Pack();
  // Rebuilds the index; straight after Pack (which rebuilt it) there is
  // nothing left to do.
  [[nodiscard]] Status Reindex();
  // OK when the engine has no error pending; otherwise why, naming `what`.
  // For field values read after a seek, whose record is read when first
  // used.
  [[nodiscard]] Status NoPendingError(const std::string& what);

  // Closes the index and the table; not OK when the last writes failed.
  // Safe to call twice.
  [[nodiscard]] Status Close();

  engine::DATA4* data() const { return table_.data(); }
  engine::CODE4* code() const { return table_.code(); }
  const std::string& path() const { return table_.path(); }

 private:
  // The step `what` failed: the path, the step and the engine's error.
  Status EngineFailed(const std::string& what);

  engine::OpenTable table_;
  bool packed_ = false;  // the last call was a Pack that rebuilt the index
};

// Closes each table in the order given, every one of them; the first
// failure.
[[nodiscard]] Status CloseAll(std::initializer_list<TranslationTable*> tables);

// For the bounds of what a translation adds (translation.h): calls visit()
// on every record of the open table not marked deleted, in the order of
// `tag` (null: record order); the first failure.
template <typename Visit>
[[nodiscard]] Status ForEachLiveRecord(TranslationTable& t, const char* tag, Visit&& visit) {
  int top = 0;
  MORV_RETURN_IF_ERROR(t.SelectTop(tag, &top));
  for (bool end = top == engine::r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (!deleted) MORV_RETURN_IF_ERROR(visit());
    MORV_RETURN_IF_ERROR(t.Next(&end));
  }
  return Status::OK();
}

// How many of the fields hold a text (null ones do not).
int NonEmpty(std::initializer_list<engine::FIELD4*> fields);

// The fields of the identifier side table `bsrecid` ("ID_..."), for the
// translations that add its rows.
struct IdFields {
  engine::FIELD4 *claim = nullptr, *type = nullptr, *seq_a = nullptr, *seq_b = nullptr,
                 *seq_c = nullptr, *id = nullptr, *qualifier = nullptr;
};
[[nodiscard]] Status RequireIdFields(TranslationTable& ids, IdFields* f);

// The fields of the name side table `bsrecnm` ("NM_...").
struct NameFields {
  engine::FIELD4 *claim = nullptr, *type = nullptr, *seq_a = nullptr, *seq_b = nullptr,
                 *seq_c = nullptr, *qual = nullptr, *entity = nullptr, *last = nullptr,
                 *first = nullptr, *mi = nullptr, *suffix = nullptr;
};
[[nodiscard]] Status RequireNameFields(TranslationTable& names, NameFields* f);

}  // namespace morv::translations
