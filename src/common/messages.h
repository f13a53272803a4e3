// Every message the library gives its host in MORV_ERR, each text once and
// by name. The library, the tools that show what a call would answer, and
// the tests all take the texts from here; docs/guide.md explains each one
// (a test holds the two together).
//
// A text with values names them in braces ("... version number
// [{version}]."), filled by Format. The kind says how a text is given:
//   kCall    as it stands;
//   kUpdate  after the update's prefix, "Update" + four digits + "- "
//            (UpdateMessage);
//   kFrame   around a text of the call's own (the revenue exports);
//   kPart    inside another message ("[TEXT]" of a failed reindex).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace morv::msg {

enum class Kind { kCall, kUpdate, kFrame, kPart };

struct Message {
  const char* name;
  Kind kind;
  const char* text;
};

// name, kind, text
#define MORV_MESSAGES(X)                                                                           \
  /* every export */                                                                               \
  X(kNoDirectories, kCall, "Unable to locate (or create) critical directories.")                   \
  X(kBusy, kCall, "Another database update is in progress. Try again when it has finished.")       \
  X(kNoLockFile, kCall, "Unable to create the lock file {path}.")                                  \
  X(kUnexpectedException, kCall, "Unexpected exception.")                                          \
  X(kUnexpectedFailure, kCall, "Unexpected failure.")                                              \
  /* UpdateDatabaseStructures */                                                                   \
  X(kNoVersion, kCall, "Unable to determine (or invalid) TAVIK32.EXE version number.")             \
  X(kInvalidVersion, kCall, "Invalid TAVIK32.EXE version number [{version}].")                     \
  X(kNoEngine, kCall, "Unable to open the table engine.")                                          \
  X(kInterruptedElsewhere, kCall,                                                                  \
    "A database update started from {install} was interrupted. Run the update again on that "      \
    "workstation first.")                                                                          \
  X(kNoComputerName, kCall, "Unable to determine the name of this computer.")                      \
  X(kNoMarker, kCall, "Unable to read the database update marker {path}.")                         \
  X(kNoJournal, kCall,                                                                             \
    "Unable to read the update journal {path}: {why}. Put the tables back by hand if the "         \
    "interrupted update left them half done, then run \"morvhost recover --abandon\".")            \
  X(kJournalGone, kCall,                                                                           \
    "The database update marker {path} is left from an interrupted update, but its journal "       \
    "{journal} is gone, so the update cannot put the tables back. Put the data directory back "    \
    "from a backup taken before the update, then run \"morvhost recover --abandon\".")             \
  X(kMarkerGone, kCall,                                                                            \
    "The update journal {path} names an interrupted update, but the database update marker "       \
    "{marker} that goes with it is gone: the data directory may have been put back by hand. Run "  \
    "\"morvhost recover\" to see what the journal would put back; \"morvhost recover --abandon\" " \
    "keeps the tables as they are.")                                                               \
  X(kBackupGone, kCall,                                                                            \
    "The update journal {path} names the backup {file}, which is missing: the interrupted update " \
    "cannot be rolled back. Put the data directory back from a backup taken before the update, "   \
    "then run \"morvhost recover --abandon\".")                                                    \
  X(kTablesChanged, kCall,                                                                         \
    "Table {tables} has changed since the interrupted update left it: rolling back would "         \
    "overwrite the newer work. Keep the tables as they are with \"morvhost recover --abandon\" "   \
    "and run the update again, or put the data directory back from a backup taken before the "     \
    "update.")                                                                                     \
  X(kNotRolledBack, kCall, "The interrupted database update could not be rolled back: {cause}.")   \
  X(kJournalNotRemoved, kCall, "Unable to remove the update journal {path}.")                      \
  X(kJournalNotClosed, kCall, "Unable to write the update journal {path}.")                        \
  /* the second line of a message when a roll-back left tables in the backups */                   \
  X(kTablesKept, kPart,                                                                            \
    "Some tables could not be put back; their copies are kept in {backup}. Free disk space "       \
    "and run the update again.")                                                                   \
  X(kTablesKeptSeeLog, kPart,                                                                      \
    "Some tables could not be put back; their copies are kept in {backup}. The cause of each is "  \
    "written in {log}; mend it and run the update again.")                                         \
  /* one update */                                                                                 \
  X(kNoSpace, kUpdate,                                                                             \
    "Not enough free disk space: {needed} MB needed, {free} MB free in {folder}.")                 \
  X(kJournal, kUpdate, "Unable to write the update journal.")                                      \
  X(kLocate, kUpdate, "Unable to locate table files in data directory.")                           \
  X(kClearUpdate, kUpdate, "Unable to delete files from previous update.")                         \
  X(kCopyClone, kUpdate, "Unable to copy clone table files.")                                      \
  X(kClearBackup, kUpdate, "Unable to delete previous table backup files.")                        \
  X(kBackup, kUpdate, "Unable to backup table files prior to update.")                             \
  X(kCommonCopy, kUpdate, "Unable to perform common field copy.")                                  \
  X(kTranslate, kUpdate, "Unable to translate special field values.")                              \
  X(kClearLive, kUpdate, "Unable to delete original table files.")                                 \
  X(kCopyBack, kUpdate, "Unable to copy updated files to data directory.")                         \
  X(kException, kUpdate, "Unexpected exception.")                                                  \
  /* ReindexAllDatabaseFiles */                                                                    \
  X(kNoIni, kCall, "Unable to locate system configuration file (TAVIK32.INI).")                    \
  X(kEmptyTableList, kCall, "Database files list is empty.")                                       \
  X(kNoTable, kCall, "Unable to locate database file: {name}.DBF")                                 \
  X(kNoIndex, kCall,                                                                               \
    "Unable to locate index file: {name}.MDX\r\nPerform a reindex of all database files in the "   \
    "File Maintenance module before attempting this update again.")                                \
  X(kReindexFailed, kCall, "Unable to reindex database file: {name}.DBF{engine}")                  \
  X(kNoArchiveTable, kCall,                                                                        \
    "Unable to locate claim archive database file: {path}\r\nThe claim archive is corrupt and "    \
    "will require manual repair or removal.")                                                      \
  X(kNoArchiveIndex, kCall,                                                                        \
    "Unable to locate claim archive index file: {path}\r\nThe claim archive is corrupt and "       \
    "will require manual repair or removal.")                                                      \
  X(kArchiveReindexFailed, kCall, "Unable to reindex claim archive database file: {path}{engine}") \
  X(kTableNotOpened, kPart, "Unable to open database file.")                                       \
  X(kIndexNotOpened, kPart, "Unable to open index file.")                                          \
  /* BackupRevenueCodeChargeData, RestoreRevenueCodeChargeData */                                  \
  X(kBackupFrame, kFrame, "Error backing up Revenue Code charge data [{text}]")                    \
  X(kRestoreFrame, kFrame, "Error restoring Revenue Code charge data [{text}]")                    \
  X(kDumpNotDeleted, kCall, "Unable to delete temporary Revenue Code charge data file.")           \
  X(kRevcodeNotOpened, kCall, "Unable to open Revenue Codes reference file.")                      \
  X(kChargesNotBackedUp, kCall, "Unable to back up Revenue Codes charges data.")                   \
  X(kChargesNotRestored, kCall, "Unable to restore Revenue Codes charges data.")

#define MORV_MESSAGE_CONSTANT(name_, kind_, text_) \
  inline constexpr Message name_{#name_, Kind::kind_, text_};
MORV_MESSAGES(MORV_MESSAGE_CONSTANT)
#undef MORV_MESSAGE_CONSTANT

#define MORV_MESSAGE_ENTRY(name_, kind_, text_) &name_,
inline constexpr const Message* kAllMessages[] = {MORV_MESSAGES(MORV_MESSAGE_ENTRY)};
#undef MORV_MESSAGE_ENTRY

// A value of a message: its name in the text, without the braces, and what
// it stands for.
using Value = std::pair<std::string_view, std::string_view>;

// The message's text with each "{name}" replaced by its value; a name given
// no value stays as it is. Values are put in as they are (a path holding
// braces is not read again).
std::string Format(const Message& message, std::initializer_list<Value> values = {});

// An update's number as the catalogue, the messages and the run log write
// it: four digits ("0091").
std::string UpdateNumber(int number);

// "Update" + UpdateNumber + "- ": the prefix of a kUpdate text.
std::string UpdatePrefix(int number);

// A kUpdate message as the call gives it: UpdatePrefix + Format.
std::string UpdateMessage(int number, const Message& message,
                          std::initializer_list<Value> values = {});

}  // namespace morv::msg
