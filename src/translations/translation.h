// The contract between the update procedures and a special field
// translation: what a translation is given and what it must leave behind.
//
// A translation runs after the common field copy has filled the
// new-structure tables and after its update's point of no return. It reads
// the old-structure tables (never changing them) and corrects, appends or
// deletes rows of the new-structure tables. It returns OK when the values
// were translated, else why not (the table, the step, the engine's error).
// On every path it closes every table and index it opened and leaves the
// engine's pending error at 0, because the procedure then copies and
// deletes those files. A failure makes the procedure fail the update with
// "Unable to translate special field values."; an exception (a claim text
// that is not a number) with "Unexpected exception.". Either way the driver
// then rolls the update back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/status.h"

namespace morv {

// The directories a translation is given, by call form (fixed per update).
enum class TranslationForm {
  None,
  PerClaimDirectory,  // old = BackupDirectory + entry, new = UpdateDirectory + entry
  LiveAndNew,         // old = DataDirectory, new = UpdateDirectory
  NewAndTable,        // new = UpdateDirectory, table = a table name
  NewOnly,            // new = UpdateDirectory
};

struct TranslationCall {
  std::string old_directory;  // empty where the form has none
  std::string new_directory;
  std::string table;  // NewAndTable only
  // The engine context of the update call; every table is opened through it.
  engine::CODE4* c4 = nullptr;
};

using Translation = std::function<Status(const TranslationCall&)>;

// The routine of update `number`, or an empty function when none is listed
// for it.
Translation TranslationFor(int number);

// What a translation adds to one of its update's new tables in one claim
// directory, at most: the disk space its update needs is checked before
// anything is copied, so it is bounded from the data, counting in the live
// tables the translation will read (as they are before the update) the
// values that make rows, memo texts or index entries.
struct TableGrowth {
  std::string table;
  uint64_t rows = 0;        // records appended
  uint64_t memo_texts = 0;  // memo texts written into new blocks ...
  uint64_t memo_bytes = 0;  // ... and their bytes
  // Its index is built anew at the end (written beside the old one until
  // it takes its place), and before that the rows appended were put into
  // it one by one (d4indexAppends), which can grow it up to twice its
  // built size.
  bool rebuilt = false;
  bool index_takes_appends = false;
};

struct GrowthCall {
  // The claim directory's live tables; the bound only reads them.
  std::string live_directory;
  engine::CODE4* c4 = nullptr;
};

// Fills the growth of each table a translation adds to (none for one that
// only writes values in place). Not OK when a table it reads cannot be
// read: the translation, which reads the same tables, fails then too.
using GrowthBound = std::function<Status(const GrowthCall&, std::vector<TableGrowth>*)>;

// The bound that goes with update `number`'s routine, or an empty function.
GrowthBound GrowthBoundFor(int number);

}  // namespace morv
