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

#include <functional>
#include <string>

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

}  // namespace morv
