// The plan as one JSON object (morvhost plan --json), through nlohmann/json,
// kept apart so that only this file compiles the JSON library.
#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "plan.h"
#include "recover.h"

namespace morv::host {

std::string PlanJson(const Plan& plan) {
  using nlohmann::ordered_json;
  ordered_json j;
  j["directories"] = {
      {"found", plan.directories_ok},        {"problem", plan.directories_problem},
      {"server", plan.dirs.ServerDirectory}, {"install", plan.dirs.InstallDirectory},
      {"data", plan.dirs.DataDirectory},     {"update", plan.dirs.UpdateDirectory},
      {"backup", plan.dirs.BackupDirectory}};
  j["recovery"] = nlohmann::ordered_json::parse(RecoveryJson(plan.recovery));
  j["version"] = {
      {"text", plan.version}, {"source", plan.version_source}, {"valid", plan.version_ok}};
  const char* outcome = plan.outcome == VersionOutcome::RunFrom        ? "run from"
                        : plan.outcome == VersionOutcome::NothingToRun ? "nothing to run"
                                                                       : "no entry";
  j["version_table"] = {{"outcome", plan.version_ok ? outcome : ""},
                        {"first_update", plan.first_update}};
  ordered_json rows = ordered_json::array();
  for (const PlannedRow& row : plan.rows) {
    ordered_json r = {{"update", msg::UpdateNumber(row.number)},
                      {"procedure", row.procedure},
                      {"tables", row.tables},
                      {"outcome", OutcomeName(row.outcome)},
                      {"reason", row.reason}};
    if (!row.message.empty()) r["message"] = row.message;
    ordered_json touched = ordered_json::array();
    for (const PlannedTable& t : row.touched) {
      touched.push_back(
          {{"claim_directory", t.entry},
           {"table", t.table},
           {"records", t.records < 0 ? ordered_json(nullptr) : ordered_json(t.records)},
           {"added", t.added}});
    }
    r["touched"] = touched;
    r["in_place"] = row.in_place;
    rows.push_back(r);
  }
  j["updates"] = rows;
  j["call_succeeds"] = plan.call_message.empty();
  j["call_message"] = plan.call_message;
  ordered_json drives = ordered_json::array();
  for (const DriveSpace& d : plan.drives) {
    ordered_json dj = {{"volume", d.volume},
                       {"roles", d.roles},
                       {"peak_bytes", d.at_most},
                       {"needed_bytes", d.needed}};
    if (d.free_known) {
      dj["free_bytes"] = d.free;
    } else {
      dj["free_bytes"] = nullptr;
      dj["problem"] = d.problem;
    }
    drives.push_back(dj);
  }
  j["disk_space"] = {{"backup_bytes", plan.backup_bytes},
                     {"work_bytes", plan.work_bytes},
                     {"data_bytes", plan.data_bytes},
                     {"drives", drives},
                     {"short", plan.space_short}};
  return j.dump(2);
}

}  // namespace morv::host
