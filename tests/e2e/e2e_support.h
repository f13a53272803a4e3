// What the end-to-end tests share: a scratch installation root per test, an
// Env whose registry is private to the test (so tests can run side by side,
// also under Wine, without touching the user's settings), the export call,
// and the checks of an installation after a call.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory_registry_env.h"
#include "survey.h"
#include "updates/catalogue_row.h"

namespace morv::e2e {

// Drive-qualified form of a fresh, empty folder below the test scratch root,
// named after the test.
std::string ScratchRoot(const std::string& name);

using PrivateRegistryEnv = platform::MemoryRegistryEnv;

// UpdateDatabaseStructures with the version as parameter text; *error gets
// MORV_ERR when the call set it.
int CallUpdate(platform::Env& env, const std::string& version, std::string* error);
// Any export, with an optional parameter text.
int CallExport(platform::Env& env, int which, const std::string& parameter, std::string* error);

// The catalogue with every translation standing in as a success, except
// the one of `failing` (0 for none), which fails. With `keep_built`, the
// translations that are built run for real and only the others stand in.
std::vector<CatalogueRow> StandInTranslations(int failing, bool keep_built = false);

// Problems, one line each; empty when the check passes.
std::vector<std::string> FinalStructureProblems(platform::Env& env, const std::string& data);
std::vector<std::string> IndexProblems(platform::Env& env, const std::string& data);
// Every live record of every table of `before` is in the same table of
// `after`, in the same order, with the same values in the fields both
// structures have. Tables named in `skip` are not compared.
std::vector<std::string> RecordProblems(platform::Env& env, const std::string& before,
                                        const std::string& after,
                                        const std::set<std::string>& skip = {});
// The first catalogue row with a call form but no routine attached; 0
// when every such row has its routine. A run of the real catalogue through
// it fails there with TranslateMessage(number).
int FirstMissingTranslation();
std::string TranslateMessage(int number);

// For every table whose files the call changed, the backup area holds the
// table as it was before the call ("original\" copy first).
std::vector<std::string> BackupProblems(platform::Env& env, const std::string& before,
                                        const std::string& after, const std::string& backup);

}  // namespace morv::e2e
