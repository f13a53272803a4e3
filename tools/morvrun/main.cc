// morvrun: runs UpdateDatabaseStructures in-process (the library linked in,
// the operating system's Env) and prints what the call does, update by
// update, from the library's progress sink; and prints the summary of a run
// from a copy of the installation taken before it.
//
//   morvrun update [--param VERSION]
//   morvrun summary --before ROOT --after ROOT [--seconds S]
//
// ROOTs are installation roots as mkinstall writes them (Windows form). The
// update reads the installation's directories from the registry settings
// (the MORV_REGISTRY text store natively), as the DLL does.
// Interrupted while the update runs (Ctrl-C, SIGTERM), it says what the next
// call will do and ends with 130 (tools/interrupted).
// Exit code: update: 0 when the export returned 0, 1 when it returned -1,
// 130 when interrupted;
// summary: 0 when every table's index is consistent, 1 otherwise; 2 usage.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/directories.h"
#include "common/failure.h"
#include "host/call_block.h"
#include "host/exports.h"
#include "platform/env.h"
#include "survey.h"
#include "tools/cli/cli.h"
#include "tools/interrupted/interrupted.h"
#include "updates/driver.h"
#include "updates/progress.h"
#include "version_list.h"

namespace {

using namespace morv;

// A table outside any claim directory is shown under the name "data", so the column is never
// blank.
std::string Where(const std::string& entry) { return entry.empty() ? "data" : entry; }

std::string Cause(const std::string& cause) { return cause.empty() ? "not known" : cause; }

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int Update(const std::string& param) {
  int applied = 0, not_needed = 0, steps_failed = 0;
  std::vector<std::string> filled;
  // Printed under MORV_ERR: the failed update's cause, and how many roll-back
  // steps could not be done (each is printed with its cause as it fails).
  std::vector<std::string> causes;
  bool update_failed = false;
  SetUpdateProgressSink([&](const UpdateProgress& p) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", p.number);
    switch (p.step) {
      case UpdateProgress::Step::kStarted:
        filled.clear();
        break;
      case UpdateProgress::Step::kTableFilled:
      case UpdateProgress::Step::kTableAdded: {
        char line[200];
        std::snprintf(line, sizeof line, "  %s %-9s %-22s %7ld records%s", number, p.table.c_str(),
                      Where(p.claim_directory).c_str(), p.records < 0 ? 0L : p.records,
                      p.step == UpdateProgress::Step::kTableAdded ? " (added)" : "");
        std::cout << line << "\n";
        break;
      }
      case UpdateProgress::Step::kNotNeeded:
        ++not_needed;
        std::cout << "Update" << number << " not needed\n";
        break;
      case UpdateProgress::Step::kApplied:
        ++applied;
        std::cout << "Update" << number << " applied\n";
        break;
      case UpdateProgress::Step::kFailed:
        std::cout << "Update" << number << " FAILED: " << p.message << "\n"
                  << "  cause: " << Cause(p.cause) << "\n";
        causes.push_back("cause: " + Cause(p.cause));
        update_failed = true;
        break;
      case UpdateProgress::Step::kRollBackStarted:
        if (p.recovery)
          std::cout << "roll-back of the interrupted " << p.message << ": "
                    << Counted(p.count, "update", "updates") << "\n";
        else
          std::cout << "roll-back: " << Counted(p.count, "update", "updates") << "\n";
        break;
      case UpdateProgress::Step::kRestoreFailed:
        ++steps_failed;
        std::cout << "Update" << number << " roll-back step failed: " << Cause(p.cause) << "\n";
        break;
      case UpdateProgress::Step::kRestored:
        std::cout << "Update" << number << " rolled back\n";
        break;
      case UpdateProgress::Step::kNotRestored:
        std::cout << "Update" << number
                  << " not rolled back: " << Counted(p.count, "step failed", "steps failed")
                  << "\n";
        break;
      case UpdateProgress::Step::kRollBackEnded:
        std::cout << "roll-back ended: "
                  << (p.count == 0 ? std::string("every table put back")
                                   : Counted(p.count, "step failed", "steps failed") +
                                         ", kept in the journal")
                  << "\n";
        break;
      case UpdateProgress::Step::kLogNotWritten:
        std::cout << "morv.log not written: " << Cause(p.cause) << "\n";
        break;
    }
    std::cout.flush();
  });

  std::vector<char> names(64 * 8, '\0'), values(1024 * 8, '\0');
  THostCallBlock block{};
  block.NameWidth = 64;
  block.ValueWidth = 1024;
  block.Names = names.data();
  block.Values = values.data();
  block.ParameterText = param.c_str();
  // What the version table says, for a call whose result alone would not
  // tell (a version without an entry, or with nothing to run).
  std::string version_note;
  Directories dirs;
  TFileVersion version;
  if (ReadInstallDirectories(platform::DefaultEnv(), &dirs).ok() &&
      InstalledVersion(platform::DefaultEnv(), dirs, param.c_str(), &version).ok()) {
    version_note = host::VersionTableNote(LookUpVersion(version).outcome, version.ToText());
  }
  const auto start = std::chrono::steady_clock::now();
  int32_t result = 0;
  CallStatus outcome;
  {
    tools::InterruptReport interrupted(platform::DefaultEnv(), "UpdateDatabaseStructures",
                                       std::cout);
    result = RunExport(Export::kUpdateDatabaseStructures, &block, platform::DefaultEnv(), &outcome);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetUpdateProgressSink(nullptr);
  if (!version_note.empty()) std::cout << version_note << "\n";
  std::cout << "result: " << result << "\n";
  // A call that failed before any update did keeps its cause only here;
  // that of a roll-back step is printed above.
  if (result != 0 && !update_failed && steps_failed == 0 && !outcome.cause_text().empty())
    causes.insert(causes.begin(), "cause: " + outcome.cause_text());
  if (steps_failed != 0)
    causes.push_back(Counted(steps_failed, "roll-back step", "roll-back steps") +
                     " could not be done (each above, with its cause)");
  for (int i = 0; i < block.VariableCount; ++i) {
    if (std::strcmp(block.Names + i * 64, "%MORV_ERR%") == 0) {
      std::cout << "MORV_ERR: " << (block.Values + i * 1024) << "\n";
      for (const std::string& c : causes) std::cout << "  " << c << "\n";
    }
  }
  std::cout << "updates applied: " << applied << ", not needed: " << not_needed << "\n";
  char t[64];
  std::snprintf(t, sizeof t, "call time: %.2f s\n", seconds);
  std::cout << t;
  return result == 0 ? 0 : 1;
}

// Compares two copies of an installation by file stamps and by table contents. Rows follow the
// tables of the later copy, so one found only in the earlier copy gets no row.
int Summary(const std::string& before_root, const std::string& after_root,
            const std::string& seconds) {
  platform::Env& env = platform::DefaultEnv();
  const std::string before_data = before_root + "\\server\\data\\";
  const std::string after_data = after_root + "\\server\\data\\";
  std::vector<mkinstall::TableRef> before_tables, after_tables;
  Status s = mkinstall::ListInstallationTables(env, before_data, &before_tables);
  // Runs only when the first listing worked, so s keeps the first error; the two stamps below are
  // chained the same way.
  if (s.ok()) s = mkinstall::ListInstallationTables(env, after_data, &after_tables);
  if (!s.ok()) {
    return tools::ReportFailure("morvrun summary", s);
  }
  mkinstall::TreeStamp b, a;
  s = mkinstall::StampTree(env, before_data, &b);
  if (s.ok()) s = mkinstall::StampTree(env, after_data, &a);
  if (!s.ok()) {
    return tools::ReportFailure("morvrun summary", s);
  }
  // Used as a set of changed tables, keyed by path without extension. A difference in a table's
  // ".DBF", ".DBT" or ".MDX" therefore marks the same table, and the key has to match t.entry +
  // t.table in the loop below.
  std::map<std::string, bool> replaced;
  for (const auto& path : mkinstall::TreeDifferences(b, a)) {
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) replaced[path.substr(0, dot)] = true;
  }
  int bad = 0, changed = 0;
  std::cout << "table                          records before -> after (live)  replaced  index\n";
  for (const auto& t : after_tables) {
    mkinstall::TableInfo before_info, after_info;
    // An earlier table that cannot be read counts as not existing and is shown as "(new)".
    const bool existed =
        mkinstall::ReadTableInfo(env, before_data + t.entry, t.table, &before_info).ok();
    Status r = mkinstall::ReadTableInfo(env, after_data + t.entry, t.table, &after_info);
    const bool was_replaced = replaced.count(t.entry + t.table) != 0;
    changed += was_replaced ? 1 : 0;
    // The order of the cases matters: the tags mean something only after a successful read, and a
    // table without tags must not come out as "ok (0 tags)". Only the first index problem is
    // shown.
    std::string index = !r.ok()                   ? "unreadable: " + r.ToString()
                        : after_info.tags.empty() ? "no index"
                        : after_info.index_problems.empty()
                            ? "ok (" + std::to_string(after_info.tags.size()) +
                                  (after_info.tags.size() == 1 ? " tag)" : " tags)")
                            : "PROBLEMS: " + after_info.index_problems.front();
    // A table with no tags and no reported problems does not count as bad, so it leaves the exit
    // code at 0.
    if (!r.ok() || !after_info.index_problems.empty()) ++bad;
    char line[400];
    // The earlier count is passed as text so that "(new)" can share its column. A changed table is
    // "yes" when it was there before and "added" when it was not.
    std::snprintf(line, sizeof line, "%-30s %7s -> %-7ld             %-9s %s",
                  (t.entry + t.table).c_str(),
                  existed ? std::to_string(before_info.live).c_str() : "(new)", after_info.live,
                  was_replaced ? (existed ? "yes" : "added") : "no", index.c_str());
    std::cout << line << "\n";
  }
  std::cout << "tables: " << after_tables.size() << ", replaced or added: " << changed
            << ", index problems: " << bad << "\n";
  if (!seconds.empty()) std::cout << "time taken: " << seconds << " s\n";
  return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  tools::CommandLine cli("morvrun",
                         "The main job's runner: the update in-process, and the summary of a run.");
  cli.RequireCommand();
  std::string param, before, after, seconds;
  tools::CommandLine& update =
      cli.Command("update", "UpdateDatabaseStructures in-process, with progress");
  update.Environment(tools::RegistryEnvironment());
  update.Text("--param", &param, "the installed application version").Placeholder("VERSION");
  tools::CommandLine& summary =
      cli.Command("summary", "records, replacements and index check of every table");
  summary.Text("--before", &before, "the installation as it was before the call")
      .Placeholder("ROOT")
      .Required()
      .AbsolutePath();
  summary.Text("--after", &after, "the installation after the call")
      .Placeholder("ROOT")
      .Required()
      .AbsolutePath();
  summary.Text("--seconds", &seconds, "the time the call took, to print")
      .Placeholder("S")
      .NonNegativeNumber();
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  if (update.chosen()) return Update(param);
  return Summary(before, after, seconds);
}
