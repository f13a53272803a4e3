// What the journal and the marker an earlier call left mean, and what
// recovery does about them: one answer for the update call (which acts on
// it first, run_journal.h), `morvhost plan`, `verify` and `recover`, and a
// runner that tells the person what the next call will do.
//
// PlanRecovery only looks. Its kinds:
//   kNothing .......... no journal, no marker
//   kOtherWorkstation . another workstation's marker: that workstation
//                       must run the update first
//   kFinished ......... a journal that is done or names no update, with or
//                       without its marker: removed, nothing rolled back
//   kRollBack ......... an interrupted call of this workstation: its
//                       updates are rolled back, newest first
//   kRefused .......... what only a hand (or damage) can make, or what a
//                       roll-back would harm: a journal that cannot be read
//                       or does not belong to this installation, a marker
//                       without its journal, a journal naming updates
//                       without its marker, a backup the journal names that
//                       is missing, a live table changed since the
//                       interrupted call left it. The call fails with
//                       `message` and nothing is changed.
//
// The journal is outside input (anyone who can write the installation
// folder can change it): before anything is done, every step must be one
// the catalogue's own update would write for this installation (the
// update's procedure, tables and memo rule; paths that resolve to this
// call's BackupDirectory and DataDirectory or a claim directory below
// them), and its run line must name this computer, InstallDirectory and
// DataDirectory.
#pragma once

#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "platform/env.h"
#include "updates/catalogue_row.h"
#include "updates/journal.h"
#include "updates/run_log.h"

namespace morv {

struct RecoveryStep {
  int number = 0;  // the update
  RestoreStep step;
  // kTable, kClaimTable: the folder the copy is taken from (the backup
  // folder's "original\" when it holds the table).
  std::string source;
};

struct RecoveryPlan {
  enum class Kind { kNothing, kOtherWorkstation, kFinished, kRollBack, kRefused };
  Kind kind = Kind::kNothing;
  std::string journal_path, marker_path;
  bool have_journal = false, have_marker = false;
  Journal journal;   // have_journal and readable
  RunMarker marker;  // have_marker and readable
  // kOtherWorkstation, kRefused: the call's message, and what was found.
  std::string message, cause;
  // kRollBack: the steps in the order recovery does them (newest update
  // first). kRefused with a readable journal: the same, for the tools.
  std::vector<RecoveryStep> steps;
  // kRefused because live tables changed: "table in folder" of each.
  std::vector<std::string> changed_tables;
};

// Looks at this installation's journal and marker; changes nothing.
RecoveryPlan PlanRecovery(platform::Env& env, const Directories& dirs,
                          const std::vector<CatalogueRow>& catalogue);

// Does what the plan says: nothing, a refusal (its message, with what was
// found as the cause), the removal of a finished call's files, or the
// roll-back, each update and failed step reported to `log` when given. A
// roll-back step that fails keeps the journal, naming only what is still to
// be put back; the call fails with the message and the first cause.
[[nodiscard]] CallStatus CarryOutRecovery(platform::Env& env, const Directories& dirs,
                                          const RecoveryPlan& plan, RunLog* log = nullptr);

// After the tables were put back by hand: retires the journal and the
// marker of this workstation, leaving the tables as they are. Refuses
// (InvalidArgument) another workstation's marker and a plan with nothing
// to retire.
[[nodiscard]] Status AbandonInterruptedRun(platform::Env& env, const RecoveryPlan& plan);

// A text read from the journal or the marker, fit for a message: control
// characters as "?", at most `limit` characters (then "...").
std::string PrintableText(const std::string& text, size_t limit = 120);

}  // namespace morv
