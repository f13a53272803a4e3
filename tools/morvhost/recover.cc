// morvhost recover (recover.h).
#include "recover.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "host/exports.h"
#include "platform/env.h"
#include "tools/cli/cli.h"
#include "updates/catalogue_row.h"

namespace morv::host {
namespace {

const char* KindName(RecoveryPlan::Kind kind) {
  switch (kind) {
    case RecoveryPlan::Kind::kNothing:
      return "nothing";
    case RecoveryPlan::Kind::kOtherWorkstation:
      return "another workstation";
    case RecoveryPlan::Kind::kFinished:
      return "finished";
    case RecoveryPlan::Kind::kRollBack:
      return "roll back";
    case RecoveryPlan::Kind::kRefused:
      return "refused";
  }
  return "";
}

std::string StepText(const RecoveryStep& r) {
  if (r.step.kind == RestoreStep::Kind::kRemove) return "remove " + r.step.live;
  return "put back " + r.step.table + " in " + r.step.live + " from " + r.source;
}

}  // namespace

void PrintRecovery(const RecoveryPlan& plan, std::ostream& out) {
  switch (plan.kind) {
    case RecoveryPlan::Kind::kNothing:
      return;
    case RecoveryPlan::Kind::kFinished:
      out << "finished update: " << plan.journal_path
          << " is left from a call that had finished; the next call removes it\n";
      return;
    case RecoveryPlan::Kind::kOtherWorkstation:
      out << "interrupted update of another workstation: " << plan.cause << "\n"
          << "the next call would fail with: " << plan.message << "\n";
      return;
    case RecoveryPlan::Kind::kRollBack:
    case RecoveryPlan::Kind::kRefused:
      break;
  }
  if (plan.have_journal && !plan.journal.run.stamp.empty())
    out << "interrupted update: " << plan.journal_path << " (started "
        << PrintableText(plan.journal.run.stamp) << " on "
        << PrintableText(plan.journal.run.computer) << ", update "
        << msg::UpdateNumber(plan.journal.running) << " running)\n";
  else
    out << "interrupted update: " << (plan.have_journal ? plan.journal_path : plan.marker_path)
        << "\n";
  if (!plan.steps.empty())
    out << (plan.kind == RecoveryPlan::Kind::kRollBack
                ? "the next call rolls it back first, newest update first:\n"
                : "its roll-back would be, newest update first:\n");
  for (const RecoveryStep& r : plan.steps)
    out << "  " << msg::UpdateNumber(r.number) << "  " << StepText(r) << "\n";
  for (const std::string& t : plan.changed_tables) out << "  changed since: " << t << "\n";
  if (plan.kind == RecoveryPlan::Kind::kRefused) {
    out << "recovery refuses: " << plan.message << "\n";
    if (!plan.cause.empty()) out << "  found: " << plan.cause << "\n";
  }
}

std::string RecoveryJson(const RecoveryPlan& plan) {
  nlohmann::ordered_json j = {{"kind", KindName(plan.kind)},
                              {"journal", plan.have_journal ? plan.journal_path : ""},
                              {"marker", plan.have_marker ? plan.marker_path : ""},
                              {"message", plan.message},
                              {"cause", plan.cause}};
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const RecoveryStep& r : plan.steps) {
    steps.push_back({{"update", msg::UpdateNumber(r.number)},
                     {"action", r.step.kind == RestoreStep::Kind::kRemove ? "remove" : "put back"},
                     {"table", r.step.table},
                     {"live", r.step.live},
                     {"source", r.source}});
  }
  j["steps"] = steps;
  j["changed_tables"] = plan.changed_tables;
  return j.dump();
}

std::string RecoveryProblem(const RecoveryPlan& plan) {
  switch (plan.kind) {
    case RecoveryPlan::Kind::kNothing:
    case RecoveryPlan::Kind::kFinished:
      return "";
    case RecoveryPlan::Kind::kRollBack:
      return "an interrupted update (" + std::to_string(plan.journal.entries.size()) +
             " updates past their point of no return): the tables may be half updated; the next "
             "UpdateDatabaseStructures call rolls it back first (\"morvhost recover\" shows how), "
             "then runs the updates";
    case RecoveryPlan::Kind::kOtherWorkstation:
    case RecoveryPlan::Kind::kRefused:
      return "an interrupted update that the next call cannot roll back: " + plan.message;
  }
  return "";
}

int RecoverMain(int argc, char** argv) {
  bool abandon = false, yes = false;
  tools::CommandLine cli(
      "morvhost recover",
      "Shows an interrupted update and what the next update call will do about it; with "
      "--abandon, after the tables were put back by hand, retires its journal and marker.");
  cli.Environment(tools::RegistryEnvironment());
  const tools::Arg abandon_flag = cli.Flag(
      "--abandon", &abandon,
      "retire the interrupted update's journal and marker, keeping the tables as they are");
  cli.Flag("--yes", &yes, "retire without asking").Needs(abandon_flag);
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  platform::Env& env = platform::DefaultEnv();
  Directories dirs;
  if (!ReadInstallDirectories(env, &dirs).ok() || !DirectoryExists(env, dirs.DataDirectory) ||
      !DirectoryExists(env, dirs.InstallDirectory)) {
    std::cerr << "morvhost recover: error: " << msg::kNoDirectories.text << "\n";
    return 1;
  }
  RecoveryPlan plan = PlanRecovery(env, dirs, UpdateCatalogue());
  if (plan.kind == RecoveryPlan::Kind::kNothing) std::cout << "no interrupted update\n";
  PrintRecovery(plan, std::cout);
  const bool stops = plan.kind == RecoveryPlan::Kind::kRefused ||
                     plan.kind == RecoveryPlan::Kind::kOtherWorkstation;
  if (!abandon) return stops ? 1 : 0;
  if (plan.kind == RecoveryPlan::Kind::kNothing) return 0;
  if (plan.kind == RecoveryPlan::Kind::kOtherWorkstation) {
    std::cerr << "morvhost recover: error: the interrupted update belongs to another "
                 "workstation; run the update there\n";
    return 1;
  }
  if (!yes) {
    std::cout << "Retire the journal and the marker, keeping every table as it is now? Do this "
                 "only once the data directory has been put back by hand (or is as it should "
                 "be): the update will not roll anything back afterwards. [y/N] "
              << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
      std::cout << "nothing retired\n";
      return 1;
    }
  }
  // Held while retiring, so that no update call starts or runs meanwhile;
  // the plan is made again under it.
  std::unique_ptr<platform::File> lock;
  if (const CallStatus locked = LockDataDirectory(env, dirs, &lock); !locked.ok()) {
    std::cerr << "morvhost recover: error: " << locked.message() << "\n";
    return 1;
  }
  plan = PlanRecovery(env, dirs, UpdateCatalogue());
  Status s = AbandonInterruptedRun(env, plan);
  if (!s.ok()) {
    std::cerr << "morvhost recover: error: " << s.ToString() << "\n";
    return 1;
  }
  std::cout << "retired:" << (plan.have_journal ? " " + plan.journal_path : "")
            << (plan.have_marker ? " " + plan.marker_path : "")
            << "; the next update call leaves the tables as they are\n";
  return 0;
}

}  // namespace morv::host
