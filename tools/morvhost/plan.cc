// The plan of an update call (see plan.h): the forecast of src/updates
// (forecast.h) in the plan's words, and its presentation as text.
#include "plan.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "common/messages.h"
#include "host/exports.h"
#include "recover.h"
#include "tools/cli/cli.h"
#include "updates/forecast.h"
#include "updates/version.h"

namespace morv::host {
namespace {

std::string Where(const std::string& entry) { return entry.empty() ? "data" : entry; }

const char* ProcedureName(UpdateProcedure p) {
  switch (p) {
    case UpdateProcedure::SingleTable:
      return "single table";
    case UpdateProcedure::ClaimArchive:
      return "claim archive";
    case UpdateProcedure::NewTable:
      return "new tables";
  }
  return "";
}

// The forecast's rows and space in the plan.
void TakeForecast(platform::Env& env, const std::vector<CatalogueRow>& catalogue,
                  const CallForecast& forecast, Plan* plan) {
  for (const UpdateForecast& f : forecast.updates) {
    PlannedRow row;
    row.number = f.number;
    for (const CatalogueRow& r : catalogue) {
      if (r.number != f.number) continue;
      row.procedure = ProcedureName(r.procedure);
      row.tables = r.tables;
      break;
    }
    row.outcome = f.outcome;
    row.reason = f.reason;
    row.message = f.message;
    row.touched = f.touched;
    row.in_place = f.in_place;
    plan->rows.push_back(std::move(row));
  }
  plan->call_message = forecast.call_message;
  plan->backup_bytes = forecast.backup_bytes;
  plan->work_bytes = forecast.work_bytes;
  plan->data_bytes = forecast.data_bytes;
  // Which areas each drive holds.
  const std::pair<const char*, const std::string*> roles[] = {
      {"data", &plan->dirs.DataDirectory},
      {"work", &plan->dirs.UpdateDirectory},
      {"backup", &plan->dirs.BackupDirectory},
  };
  for (const DriveNeed& d : forecast.drives) {
    DriveSpace space;
    space.volume = d.volume;
    for (const auto& [role, folder] : roles)
      if (VolumeOf(env, *folder) == d.volume) space.roles.push_back(role);
    // What the run checks: the bytes with its margin.
    space.at_most = d.bytes;
    space.needed = d.bytes > 0 ? WithMargin(d.bytes) : 0;
    space.free_known = d.free_known;
    space.free = d.free;
    if (!d.free_known) space.problem = d.problem.ToString();
    if (space.free_known && space.needed > space.free) plan->space_short = true;
    plan->drives.push_back(space);
  }
}

std::string Bytes(uint64_t n) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  char b[32];
  if (u == 0) {
    std::snprintf(b, sizeof b, "%llu bytes", static_cast<unsigned long long>(n));
  } else {
    std::snprintf(b, sizeof b, "%.1f %s", v, units[u]);
  }
  return b;
}

std::string RecordsText(int64_t records) {
  return records < 0 ? "records not known before the run: a translation adds rows"
                     : std::to_string(records) + " records";
}

}  // namespace

const char* OutcomeName(RowOutcome outcome) {
  switch (outcome) {
    case RowOutcome::kNeeded:
      return "needed";
    case RowOutcome::kInPlace:
      return "already in place";
    case RowOutcome::kNotNeeded:
      return "not needed";
    case RowOutcome::kFails:
      return "FAILS";
    case RowOutcome::kNotReached:
      return "not reached";
  }
  return "";
}

Plan MakePlan(platform::Env& env, const char* parameter,
              const std::vector<CatalogueRow>& catalogue) {
  Plan plan;
  plan.directories_ok = ReadInstallDirectories(env, &plan.dirs).ok();
  if (plan.directories_ok) {
    for (const std::string* dir :
         {&plan.dirs.ServerDirectory, &plan.dirs.InstallDirectory, &plan.dirs.DataDirectory})
      plan.directories_ok = plan.directories_ok && DirectoryExists(env, *dir);
  }
  if (!plan.directories_ok) {
    plan.call_message = msg::kNoDirectories.text;
    plan.directories_problem = InstallDirectoriesProblem(env);
    return plan;
  }
  // As the call: recovery first; one that refuses stops it.
  plan.recovery = PlanRecovery(env, plan.dirs, catalogue);
  if (plan.recovery.kind == RecoveryPlan::Kind::kRefused ||
      plan.recovery.kind == RecoveryPlan::Kind::kOtherWorkstation) {
    plan.call_message = plan.recovery.message;
    return plan;
  }
  const std::string text = TrimmedParameterText(parameter);
  plan.version_source = text.empty() ? plan.dirs.ServerDirectory + "TAVIK32.EXE" : "parameter";
  TFileVersion version;
  plan.version_ok = InstalledVersion(env, plan.dirs, parameter, &version).ok();
  if (!plan.version_ok) {
    plan.version = text;
    plan.call_message = msg::kNoVersion.text;
    return plan;
  }
  plan.version = version.ToText();
  const VersionLookup lookup = LookUpVersion(version);
  plan.outcome = lookup.outcome;
  plan.first_update = lookup.first_update;
  if (lookup.outcome == VersionOutcome::NoEntry) {
    plan.call_message = msg::Format(msg::kInvalidVersion, {{"version", plan.version}});
    return plan;
  }
  // Nothing to run: the forecast of no update, for the drives alone.
  const CallForecast forecast = ForecastUpdates(
      env, plan.dirs,
      lookup.outcome == VersionOutcome::RunFrom ? catalogue : std::vector<CatalogueRow>(),
      lookup.first_update, plan.recovery);
  TakeForecast(env, catalogue, forecast, &plan);
  return plan;
}

void PrintPlan(const Plan& plan, std::ostream& out) {
  if (!plan.directories_ok) {
    out << "installation: "
        << (plan.directories_problem.empty()
                ? std::string("the registry settings do not lead to existing directories")
                : plan.directories_problem)
        << "\nthe call would fail with: " << plan.call_message << "\n";
    return;
  }
  out << "data directory:   " << plan.dirs.DataDirectory << "\n"
      << "update directory: " << plan.dirs.UpdateDirectory << "\n"
      << "backup directory: " << plan.dirs.BackupDirectory << "\n";
  PrintRecovery(plan.recovery, out);
  if (plan.recovery.kind == RecoveryPlan::Kind::kRefused ||
      plan.recovery.kind == RecoveryPlan::Kind::kOtherWorkstation) {
    out << "the call would fail with: " << plan.call_message << "\n";
    return;
  }
  if (!plan.version_ok) {
    out << "installed version: cannot be determined"
        << (plan.version_source == "parameter" ? " (parameter \"" + plan.version + "\")"
                                               : " (from " + plan.version_source + ")")
        << "\nthe call would fail with: " << plan.call_message << "\n";
    return;
  }
  out << "installed version: " << plan.version << " (from "
      << (plan.version_source == "parameter" ? std::string("the parameter")
                                             : "the version resource of " + plan.version_source)
      << ")\n";
  switch (plan.outcome) {
    case VersionOutcome::NoEntry:
      out << "version table: no entry for this version (morvhost versions lists the versions "
             "it knows)\n"
          << "the call would fail with: " << plan.call_message << "\n";
      return;
    case VersionOutcome::NothingToRun:
      out << "version table: nothing to run (the tables of this version are up to date)\n";
      break;
    case VersionOutcome::RunFrom:
      out << "version table: run from update " << msg::UpdateNumber(plan.first_update) << "\n";
      break;
  }
  int needed = 0, in_place = 0, not_needed = 0, tables = 0;
  for (const PlannedRow& row : plan.rows) {
    out << "  " << msg::UpdateNumber(row.number) << "  ";
    char status[24];
    std::snprintf(status, sizeof status, "%-17s", OutcomeName(row.outcome));
    out << status;
    std::string names;
    for (const std::string& t : row.tables) names += (names.empty() ? "" : ", ") + t;
    out << names;
    if (!row.reason.empty()) out << ": " << row.reason;
    out << "\n";
    if (row.outcome == RowOutcome::kNeeded) {
      ++needed;
      tables += static_cast<int>(row.touched.size());
      for (const PlannedTable& t : row.touched) {
        out << "          " << (t.added ? "adds " : "fills ") << Where(t.entry) << " " << t.table;
        if (!t.added) out << " (" << RecordsText(t.records) << ")";
        out << "\n";
      }
      if (!row.in_place.empty()) {
        out << "          already in place in:";
        for (const std::string& e : row.in_place) out << " " << e;
        out << "\n";
      }
    } else if (row.outcome == RowOutcome::kInPlace) {
      ++in_place;
    } else if (row.outcome == RowOutcome::kNotNeeded) {
      ++not_needed;
    } else if (row.outcome == RowOutcome::kFails) {
      for (const PlannedTable& t : row.touched)
        out << "          fills " << Where(t.entry) << " " << t.table << " ("
            << RecordsText(t.records) << ")\n";
      out << "          the call stops here with \"" << row.message
          << "\" and rolls back the updates it applied before\n";
    }
  }
  if (plan.outcome == VersionOutcome::RunFrom) {
    out << "updates needed: " << needed << " (tables filled or added: " << tables
        << "), already in place: " << in_place << ", not needed: " << not_needed << "\n";
  }
  if (!plan.call_message.empty()) {
    out << "the call would fail with: " << plan.call_message << "\n";
  }
  out << "disk space at most: backups " << Bytes(plan.backup_bytes) << ", work copies "
      << Bytes(plan.work_bytes) << ", growth of the data directory " << Bytes(plan.data_bytes)
      << "\n";
  for (const DriveSpace& d : plan.drives) {
    std::string roles;
    for (const std::string& r : d.roles) roles += (roles.empty() ? "" : ", ") + r;
    out << "  " << d.volume << " (" << roles << "): needs " << Bytes(d.needed);
    if (d.at_most > 0) out << " (at most " << Bytes(d.at_most) << " at once, and the margin)";
    if (!d.free_known) {
      out << ", free space unknown (" << d.problem << ")\n";
    } else {
      out << ", free " << Bytes(d.free) << "\n";
      if (d.needed > d.free) {
        out << "WARNING: " << d.volume << " is short by " << Bytes(d.needed - d.free)
            << "; free some space before the update\n";
      }
    }
  }
}

int RunPlanCommand(platform::Env& env, const char* parameter, bool json, std::ostream& out) {
  const Plan plan = MakePlan(env, parameter, UpdateCatalogue());
  if (json) {
    out << PlanJson(plan) << "\n";
  } else {
    PrintPlan(plan, out);
  }
  return plan.call_message.empty() && !plan.space_short ? 0 : 1;
}

}  // namespace morv::host

namespace morv::host {

int PlanMain(int argc, char** argv) {
  std::string parameter;
  bool json = false;
  tools::CommandLine cli(
      "morvhost plan",
      "What UpdateDatabaseStructures would do to the installation, changing nothing.");
  cli.Environment(tools::RegistryEnvironment());
  const tools::Arg param =
      cli.Text("--param", &parameter, "the installed version (else from TAVIK32.EXE)")
          .Placeholder("VERSION");
  cli.Flag("--json", &json, "print the plan as one JSON object");
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  return RunPlanCommand(platform::DefaultEnv(), param.given() ? parameter.c_str() : nullptr, json,
                        std::cout);
}

}  // namespace morv::host
