// The professional claim tables as the translations of updates 0165 to 0169
// meet them (old structures in the old-structure directory, the side tables
// in the new one), a run of one translation that checks it closed every
// file and left no engine error pending, and the rows of a table as texts.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "translations/translation.h"
#include "update_fixture.h"

namespace morv::testing {

// Structures with the fields and tags the translations use.
extern const Schema kOldAttachments;  // bsattach before 0165
extern const Schema kNewAttachments;  // bsattach after 0165
extern const Schema kOldClaims;       // bsclaim before 0167
extern const Schema kNames;           // bsrecnm
extern const Schema kRecords;         // bsrecrn
extern const Schema kIdentifiers;     // bsrecid
extern const Schema kAmounts;         // bscob
extern const Schema kOldPayers;       // bscpayer before 0168
extern const Schema kNewPayers;       // bscpayer after 0168
extern const Schema kOldLines;        // bslinesa before 0169

// What a translation did.
enum class Outcome { kTrue, kFalse, kThrew };

// A scratch folder with an old-structure and a new-structure directory.
class TranslationDirs {
 public:
  explicit TranslationDirs(platform::Env& env, const std::string& name);
  const std::string& old_dir() const { return old_; }
  const std::string& new_dir() const { return new_; }
  const std::string& root() const { return root_; }

  // Runs the translation over the two directories through a context of its
  // own on `env` (the default: the real files). Reports to the running test
  // when a file is still open afterwards or an engine error is pending.
  // cause() is why the last run failed or what it threw.
  Outcome Run(Status (*translation)(const TranslationCall&), platform::Env* env = nullptr);
  const std::string& cause() const { return cause_; }

  // The live records of a table in record order, each as the values of
  // `fields` (trimmed) joined by "|".
  std::vector<std::string> Rows(const std::string& dir, const std::string& table,
                                const std::vector<std::string>& fields);

 private:
  platform::Env& env_;
  std::string root_, old_, new_;
  std::string cause_;
};

}  // namespace morv::testing
