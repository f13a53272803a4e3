// mkinstall: writes a sample installation, or checks the generator.
//
//   mkinstall --root DIR [--app-version V] [--claims N] [--seed S] [--archives K]
//             [--all-tables] [--no-registry]
//   mkinstall --check [--root DIR]
//
// DIR is an absolute path in Windows form ("Z:\tmp\inst"; natively the drive
// letter stands for "/"). Besides the installation it writes DIR\registry.reg
// and DIR\wine-reg.sh, and (unless --no-registry) the registry settings
// through the platform: the text store named by MORV_REGISTRY natively, the
// registry under Wine. Prints one line per written table.
//
// --check never writes into an installation: its file checks write what
// they need in a scratch folder of its own below the temporary folder
// (removed afterwards); with --root they read that installation's clone
// folders. Without --root the small installation it writes is also checked
// for the cases the translations tell apart.
#include <iostream>
#include <string>

#include "check.h"
#include "install.h"
#include "platform/env.h"
#include "platform/temp_dir.h"
#include "survey.h"
#include "tools/cli/cli.h"

namespace {

using namespace morv;
using namespace morv::mkinstall;

// A new folder of our own below the temporary folder.
Status MakeScratchFolder(platform::Env& env, std::string* folder) {
  std::string temp;
  MORV_RETURN_IF_ERROR(platform::TempDirectory(&temp));
  for (int i = 1; i < 1000; ++i) {
    const std::string f = temp + "mkinstall-check-" + std::to_string(i);
    Status s = env.MakeDirectory(f);
    if (s.ok()) {
      *folder = f + "\\";
      return s;
    }
    if (s.code() != Status::Code::kAlreadyExists) return s;
  }
  return Status::AlreadyExists(temp + "mkinstall-check-*", "no free name for a scratch folder");
}

// The generator's checks; with root, on that installation's clone folders,
// else on a small installation written in the scratch folder.
int Check(platform::Env& env, const InstallOptions& options) {
  const std::string who = "mkinstall";
  std::string clone_root;
  if (!options.root.empty()) {
    clone_root = InstallLayout::For(options.root).clone_root;
    if (!env.DirectoryExists(clone_root)) {
      return tools::ReportFailure(
          who, Status::NotFound(options.root, "no installation here (no folder " + clone_root +
                                                  "); --check reads one, it writes none"));
    }
  }
  std::vector<std::string> problems = CheckStructures();
  if (problems.empty()) {
    std::string scratch;
    std::vector<std::string> translation_data;
    Status s = MakeScratchFolder(env, &scratch);
    std::vector<std::string> cases;
    if (s.ok() && clone_root.empty()) {
      InstallOptions small = options;
      small.root = scratch + "inst\\";
      // A dozen claims of each kind reach every case of the generator; the
      // random values the translations of 0165 to 0169 tell apart need more.
      small.claims = 2000;
      small.archives = 0;
      InstallSummary summary;
      s = WriteInstallation(env, small, &summary);
      clone_root = summary.layout.clone_root;
      if (s.ok()) {
        cases = CheckTranslationCases(env, summary.layout.data, summary.first_update);
        translation_data = CheckTranslationData(env, summary.layout.data);
      }
    }
    if (s.ok()) {
      problems = CheckStructureFiles(env, scratch + "check\\", clone_root);
      problems.insert(problems.end(), cases.begin(), cases.end());
      problems.insert(problems.end(), translation_data.begin(), translation_data.end());
    }
    if (!scratch.empty()) {
      Status r = RemoveTree(env, scratch);
      if (s.ok() && !r.ok()) tools::Warn(who, "scratch folder left behind: " + r.ToString());
    }
    if (!s.ok()) return tools::ReportFailure(who, s);
  }
  for (const auto& p : problems) std::cout << p << "\n";
  std::cout << (problems.empty() ? "consistent" : "INCONSISTENT") << "\n";
  return problems.empty() ? tools::kExitOk : tools::kExitFailure;
}

int Write(platform::Env& env, const InstallOptions& options, bool registry) {
  InstallSummary summary;
  Status s = WriteInstallation(env, options, &summary);
  if (s.ok())
    s = WriteTextFile(env, summary.layout.root + "registry.reg", RegFileText(summary.layout));
  if (s.ok()) {
    s = WriteTextFile(env, summary.layout.root + "wine-reg.sh", WineRegCommands(summary.layout));
  }
  if (s.ok() && registry) s = WriteRegistrySettings(env, summary.layout);
  if (!s.ok()) return tools::ReportFailure("mkinstall", s);
  std::cout << "installation of " << options.version << " (first update " << summary.first_update
            << ") in " << summary.layout.root << "\n";
  for (const auto& t : summary.tables) {
    std::cout << "  " << (t.entry.empty() ? "data\\" : "data\\" + t.entry) << t.table << ": "
              << t.records << (t.records == 1 ? " record (" : " records (") << t.deleted
              << " deleted)\n";
  }
  for (const auto& a : summary.archives) {
    std::cout << "  archive " << a.entry << " at the structure before update " << a.first_update
              << "\n";
  }
  std::cout << "  " << summary.clone_tables << " clone tables\n";
  return tools::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  InstallOptions options;
  bool check = false, no_registry = false;
  CLI::App app("Writes a sample installation of an application version, or checks the generator.",
               "mkinstall");
  tools::SetConventions(app);
  app.add_option("--root", options.root,
                 "installation folder, absolute in Windows form (Z:\\tmp\\inst)")
      ->type_name("DIR")
      ->check(tools::AbsolutePath());
  app.add_option("--app-version", options.version, "application version to write (1.65.0.100)")
      ->type_name("V");
  app.add_option("--claims", options.claims, "claims in the data directory (2000)")
      ->type_name("N")
      ->check(CLI::Range(0, 10000000));
  app.add_option("--seed", options.seed, "seed of the records (1)")->type_name("S");
  app.add_option("--archives", options.archives, "claim archives (3)")
      ->type_name("K")
      ->check(CLI::Range(0, 1000));
  app.add_flag("--all-tables", options.all_optional_tables, "write the optional tables too");
  app.add_flag("--no-registry", no_registry, "do not write the registry settings");
  app.add_flag("--check", check,
               "check the structures against the catalogue; with --root, on that "
               "installation (read only)");
  if (int rc = tools::Parse(app, argc, argv); rc != tools::kExitParsed) return rc;
  platform::Env& env = platform::DefaultEnv();
  if (check) {
    for (const char* o :
         {"--app-version", "--claims", "--seed", "--archives", "--all-tables", "--no-registry"}) {
      if (app.count(o) > 0)
        return tools::UsageError(app, std::string(o) + " does not go with --check");
    }
    return Check(env, options);
  }
  if (options.root.empty()) return tools::UsageError(app, "--root is required");
  return Write(env, options, !no_registry);
}
