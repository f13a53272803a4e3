// mkinstall: writes a sample installation, or checks the generator.
//
//   mkinstall --root DIR [--force] [--app-version V] [--claims N] [--seed S]
//             [--archives K] [--all-tables] [--registry STORE|HKCU]
//   mkinstall --check [--root DIR]
//
// DIR is an absolute path in Windows form ("Z:\tmp\inst"; natively the drive
// letter stands for "/"), new or empty (root.h; --force replaces an
// installation written there before). Besides the installation it writes
// DIR\registry.reg and DIR\wine-reg.sh; the registry settings themselves
// only with --registry, into the text store it names natively, into the
// current user's registry on Windows. Prints one line per written table and
// where the settings went.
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
#include "platform/ascii.h"
#include "platform/env.h"
#include "platform/registry_store.h"
#include "platform/temp_dir.h"
#include "root.h"
#include "structures.h"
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

// Where --registry writes the settings: the text store natively, the
// current user's registry ("HKCU") on Windows. "" when `where` does not fit
// this build, with the reason in `problem`.
bool RegistryTarget(const std::string& where, std::string* problem) {
  if (platform::RegistryStoreVariable()[0] != '\0') {
    if (!where.empty() && where[0] == '/') return true;
    *problem = "--registry: \"" + where + "\" is not an absolute path of the store to write";
    return false;
  }
  if (platform::EqualsIgnoreCase(where, "HKCU")) return true;
  *problem = "--registry: this build writes the settings into the registry: give HKCU";
  return false;
}

int Write(platform::Env& env, const InstallOptions& options, bool force,
          const std::string& registry) {
  const std::string who = "mkinstall";
  RootState root_state;
  Status s = PrepareRoot(env, options.root, force, &root_state);
  if (!s.ok()) return tools::ReportFailure(who, s);
  if (root_state == RootState::kReplaced) {
    std::cout << "removed the installation written in " << options.root << " before\n";
  }
  InstallSummary summary;
  s = WriteInstallation(env, options, &summary);
  if (s.ok())
    s = WriteTextFile(env, summary.layout.root + kRegFileName, RegFileText(summary.layout));
  if (s.ok()) {
    s = WriteTextFile(env, summary.layout.root + kWineRegFileName, WineRegCommands(summary.layout));
  }
  const bool store = platform::RegistryStoreVariable()[0] != '\0';
  if (s.ok() && !registry.empty()) {
    s = store ? WriteRegistryStore(registry, summary.layout)
              : WriteRegistrySettings(env, summary.layout);
  }
  if (!s.ok()) return tools::ReportFailure(who, s);
  std::cout << "installation of " << options.version;
  if (summary.first_update >= kFinal) {
    std::cout << " (needs no update)";
  } else {
    std::cout << " (first update " << summary.first_update << ")";
  }
  std::cout << " in " << summary.layout.root << "\n";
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
  if (registry.empty()) {
    std::cout << "registry settings: not written (in " << summary.layout.root << kRegFileName
              << " and " << kWineRegFileName << "; --registry writes them)\n";
  } else if (store) {
    std::cout << "registry settings written to the store " << registry
              << " (for the tools: " << platform::RegistryStoreVariable() << "=" << registry
              << ")\n";
  } else {
    std::cout << "registry settings written to the registry (HKCU)\n";
  }
  return tools::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  InstallOptions options;
  bool check = false, no_registry = false, force = false;
  std::string registry;
  const bool store = platform::RegistryStoreVariable()[0] != '\0';
  tools::CommandLine cli(
      "mkinstall",
      "Writes a sample installation of an application version, or checks the generator.");
  cli.Text("--root", &options.root,
           "installation folder, absolute in Windows form (Z:\\tmp\\inst), new or empty")
      .Placeholder("DIR")
      .AbsolutePath();
  cli.Flag("--force", &force,
           "write into a folder that holds files, replacing an installation mkinstall wrote there");
  cli.Text("--app-version", &options.version,
           "application version to write (1.65.0.100; morvhost versions lists them)")
      .Placeholder("V");
  cli.Number("--claims", &options.claims, "claims in the data directory (2000)")
      .Placeholder("N")
      .Range(0, 10000000);
  cli.Number("--seed", &options.seed, "seed of the records (1)").Placeholder("S");
  cli.Number("--archives", &options.archives, "claim archives (3)").Placeholder("K").Range(0, 1000);
  cli.Flag("--all-tables", &options.all_optional_tables, "write the optional tables too");
  cli.Text("--registry", &registry,
           store ? "write the registry settings into this text store (absolute path; the "
                   "library reads the store MORV_REGISTRY names)"
                 : "write the registry settings into the current user's registry: HKCU")
      .Placeholder(store ? "STORE" : "HKCU");
  cli.Flag("--no-registry", &no_registry, "write no registry settings (the default)");
  cli.Flag("--check", &check,
           "check the structures against the catalogue; with --root, on that "
           "installation (read only)");
  cli.Environment({{platform::TempDirectoryVariables(), "where --check makes its scratch folder"}});
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  platform::Env& env = platform::DefaultEnv();
  if (check) {
    for (const char* o : {"--app-version", "--claims", "--seed", "--archives", "--all-tables",
                          "--no-registry", "--registry", "--force"}) {
      if (cli.Given(o)) return cli.UsageError(std::string(o) + " does not go with --check");
    }
    return Check(env, options);
  }
  if (options.root.empty()) return cli.UsageError("--root is required");
  if (no_registry && !registry.empty())
    return cli.UsageError("--no-registry does not go with --registry");
  std::string problem;
  if (!registry.empty() && !RegistryTarget(registry, &problem)) return cli.UsageError(problem);
  // Before an earlier installation is removed.
  int first_update = 0;
  if (Status v = FirstUpdateOf(options.version, &first_update); !v.ok())
    return cli.UsageError("--app-version: " + v.message());
  return Write(env, options, force, registry);
}
