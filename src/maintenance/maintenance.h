// The maintenance work behind three exports: rebuilding the production
// indexes of every live and claim-archive table (after repairing .dbf headers
// whose record count disagrees with the file size), and carrying the
// revenue-code charges across a replacement of the revcode table through a
// text dump in the private directory.
//
// Each *Work function returns OK on success, else the message for the host
// with the Status behind it (the exports add the directory location step
// around them and the wrapping of the revenue messages). Every file, table,
// index and engine context opened is closed before they return.
#pragma once

#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/env.h"
#include "platform/status.h"

namespace morv {

namespace engine {
struct CODE4;
}

[[nodiscard]] CallStatus ReindexAllDatabaseFilesWork(platform::Env& env, const Directories& dirs);
[[nodiscard]] CallStatus BackupRevenueCodeChargeDataWork(platform::Env& env,
                                                         const Directories& dirs);
[[nodiscard]] CallStatus RestoreRevenueCodeChargeDataWork(platform::Env& env,
                                                          const Directories& dirs);

// What RestoreRevenueCodeChargeDataWork would refuse, changing nothing: OK
// when there is no dump or every line of it would restore; else
// InvalidArgument with the export's text and its cause (the line named).
[[nodiscard]] Status CheckRevenueChargeDump(platform::Env& env, const Directories& dirs);

// Makes the record count of a .dbf header agree with the file's size where
// whole records were lost or gained, restores a missing end-of-file marker,
// and drops a small unaligned tail. Not OK on a file error, or (Corrupt) a
// record length of 0 on a file that needs repair or a record count that does
// not fit a signed 32-bit integer (the file is left unchanged then); changes
// made before a later error stay.
[[nodiscard]] Status RepairDbfHeader(platform::Env& env, const std::string& dbf_path);

// What RepairDbfHeader would find and do, changing nothing: one finding per
// disagreement between the header and the file's size (with what the repair
// does about it); none when they agree. Not OK when the file cannot be
// opened or read.
[[nodiscard]] Status CheckDbfHeader(platform::Env& env, const std::string& dbf_path,
                                    std::vector<std::string>* findings);

// What the reindex visits, in its order. The configuration file:
// InstallDirectory + "TAVIK32.INI", else ServerDirectory's; empty when
// neither exists. Its live tables: the key of each line of section
// "Database Tables" up to its first "." (empty for a key without one), in
// file order. The claim archive tables: full paths of the ".DBF" files one
// folder below "archub92" and "arch1500", folder by folder in listing order.
std::string FindConfigurationFile(platform::Env& env, const Directories& dirs);
std::vector<std::string> ListedTableNames(platform::Env& env, const std::string& ini);
std::vector<std::string> ListArchiveTables(platform::Env& env, const Directories& dirs);

// Mends a production index that cannot be opened because it is damaged:
// missing while the table's header says there is one, empty, or
// unreadable (Corrupt: cut short, overwritten). The tags come from the clone
// folder below dirs->ServerDirectory (when dirs is given) that ships the
// table with exactly its fields, else from the library's definitions of
// the table at the stage with these fields. OK with *done saying what was
// rebuilt from what; OK with *done empty when the index opens (nothing to
// mend). NotFound when the table has no production index, or when its
// tags are not known (the index is left as it is); any other error (the
// index held by another program, the table unreadable) as it is met.
[[nodiscard]] Status RebuildDamagedIndex(platform::Env& env, const Directories* dirs,
                                         const std::string& dbf_path, std::string* done);

// Whether RebuildDamagedIndex knows the tags of the table at dbf_path.
bool IndexTagsKnown(platform::Env& env, const Directories* dirs, const std::string& dbf_path);

// Rebuilds every tag of directory + name + ".MDX" for directory + name +
// ".DBF". On a failure *engine_error_text is the short text the message
// shows ("Unable to open index file." or the engine's text of its error
// code), the Status the whole of it. The context's pending error is cleared
// before it returns.
[[nodiscard]] Status ReindexTable(engine::CODE4* c4, const std::string& directory,
                                  const std::string& name, std::string* engine_error_text);

}  // namespace morv
