#include "version_list.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "tools/cli/cli.h"

namespace morv::host {
namespace {

std::string Dotted(uint16_t major, uint16_t minor, uint16_t build) {
  return std::to_string(major) + "." + std::to_string(minor) + ".0." + std::to_string(build);
}

// The catalogue rows the call runs from `first` on.
int UpdatesFrom(const std::vector<CatalogueRow>& catalogue, int first) {
  int n = 0;
  for (const CatalogueRow& row : catalogue) n += row.number >= first ? 1 : 0;
  return n;
}

int LastUpdate(const std::vector<CatalogueRow>& catalogue) {
  int last = 0;
  for (const CatalogueRow& row : catalogue) last = row.number > last ? row.number : last;
  return last;
}

std::string Count(int updates) {
  return std::to_string(updates) + (updates == 1 ? " update" : " updates");
}

}  // namespace

std::string VersionsText(const VersionTableEntry& e) {
  std::string text = Dotted(e.major, e.minor_first, e.build);
  if (e.minor_last != e.minor_first) text += " to " + Dotted(e.major, e.minor_last, e.build);
  return text;
}

void PrintVersions(const std::vector<VersionTableEntry>& entries,
                   const std::vector<CatalogueRow>& catalogue, std::ostream& out) {
  out << "The versions UpdateDatabaseStructures knows (Release 0 only; a range takes every Minor\n"
         "number between, with the same Build). Any other version has no entry, and the call\n"
         "refuses it.\n\n";
  char line[160];
  std::snprintf(line, sizeof line, "%-26s %-13s %s", "VERSION", "FIRST UPDATE", "UPDATE NEEDED");
  out << line << "\n";
  const int last = LastUpdate(catalogue);
  for (const VersionTableEntry& e : entries) {
    const bool run = e.outcome == VersionOutcome::RunFrom;
    const std::string needed = run ? "yes: " + Count(UpdatesFrom(catalogue, e.first_update)) +
                                         ", " + msg::UpdateNumber(e.first_update) + " to " +
                                         msg::UpdateNumber(last)
                                   : std::string("no: up to date");
    std::snprintf(line, sizeof line, "%-26s %-13s %s", VersionsText(e).c_str(),
                  run ? msg::UpdateNumber(e.first_update).c_str() : "-", needed.c_str());
    out << line << "\n";
  }
  out << entries.size() << " entries\n";
}

std::string VersionsJson(const std::vector<VersionTableEntry>& entries,
                         const std::vector<CatalogueRow>& catalogue) {
  using nlohmann::ordered_json;
  ordered_json list = ordered_json::array();
  for (const VersionTableEntry& e : entries) {
    const bool run = e.outcome == VersionOutcome::RunFrom;
    ordered_json j = {{"versions", VersionsText(e)},
                      {"first", Dotted(e.major, e.minor_first, e.build)},
                      {"last", Dotted(e.major, e.minor_last, e.build)},
                      {"update_needed", run}};
    j["first_update"] =
        run ? ordered_json(msg::UpdateNumber(e.first_update)) : ordered_json(nullptr);
    j["updates"] = run ? UpdatesFrom(catalogue, e.first_update) : 0;
    list.push_back(j);
  }
  return ordered_json{{"versions", list}}.dump(2);
}

std::string VersionTableNote(VersionOutcome outcome, const std::string& version) {
  switch (outcome) {
    case VersionOutcome::NoEntry:
      return "version table: no entry for " + version +
             " (morvhost versions lists the versions it knows)";
    case VersionOutcome::NothingToRun:
      return "version table: " + version + " needs no update; the call runs none";
    case VersionOutcome::RunFrom:
      break;
  }
  return "";
}

int VersionsMain(int argc, char** argv) {
  bool json = false;
  tools::CommandLine cli("morvhost versions",
                         "The versions the library knows: each one's first update, or none.");
  cli.Flag("--json", &json, "print the table as one JSON object");
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  const std::vector<VersionTableEntry> entries = VersionTableEntries();
  if (json) {
    std::cout << VersionsJson(entries, UpdateCatalogue()) << "\n";
  } else {
    PrintVersions(entries, UpdateCatalogue(), std::cout);
  }
  return tools::kExitOk;
}

}  // namespace morv::host
