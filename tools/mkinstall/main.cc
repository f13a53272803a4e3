// mkinstall: writes a sample installation, or checks the generator.
//
//   mkinstall --root DIR [--version V] [--claims N] [--seed S] [--archives K]
//             [--all-tables] [--no-registry]
//   mkinstall --check [--root DIR]
//
// DIR is a Windows-form absolute path ("Z:\tmp\inst"; natively the drive
// letter stands for "/"). Besides the installation it writes DIR\registry.reg
// and DIR\wine-reg.sh, and (unless --no-registry) the registry settings
// through the platform: the text store named by MORV_REGISTRY natively, the
// registry under Wine. Prints one line per written table.
// Exit code: 0 done / consistent, 1 failure or inconsistency, 2 usage.
#include <cstdlib>
#include <iostream>
#include <string>

#include "check.h"
#include "install.h"
#include "platform/env.h"

namespace {

int Usage(const std::string& problem) {
  std::cerr << "mkinstall: " << problem << "\n"
            << "usage: mkinstall --root DIR [--version V] [--claims N] [--seed S]"
               " [--archives K] [--all-tables] [--no-registry]\n"
               "       mkinstall --check [--root DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morv::mkinstall;
  InstallOptions options;
  bool check = false, registry = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--check") {
      check = true;
    } else if (a == "--all-tables") {
      options.all_optional_tables = true;
    } else if (a == "--no-registry") {
      registry = false;
    } else if (a == "--root" && value(&v)) {
      options.root = v;
    } else if (a == "--version" && value(&v)) {
      options.version = v;
    } else if (a == "--claims" && value(&v)) {
      options.claims = std::atoi(v.c_str());
    } else if (a == "--seed" && value(&v)) {
      options.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--archives" && value(&v)) {
      options.archives = std::atoi(v.c_str());
    } else {
      return Usage("unknown or incomplete argument " + a);
    }
  }
  if (check) {
    auto problems = CheckStructures();
    if (problems.empty() && !options.root.empty()) {
      // The same on files: a small installation for its clone folders, and
      // the library's own update-needed test.
      InstallOptions small = options;
      small.claims = 24;  // a dozen of each kind: every case of the generator
      small.archives = 0;
      InstallSummary summary;
      morv::Status s = WriteInstallation(morv::platform::DefaultEnv(), small, &summary);
      if (!s.ok()) {
        problems.push_back(s.ToString());
      } else {
        problems = CheckStructureFiles(morv::platform::DefaultEnv(),
                                       summary.layout.root + "check\\", summary.layout.clone_root);
        for (const auto& p : CheckTranslationCases(morv::platform::DefaultEnv(),
                                                   summary.layout.data, summary.first_update)) {
          problems.push_back(p);
        }
      }
    }
    for (const auto& p : problems) std::cout << p << "\n";
    std::cout << (problems.empty() ? "consistent" : "INCONSISTENT") << "\n";
    return problems.empty() ? 0 : 1;
  }
  if (options.root.empty()) return Usage("--root is required");

  morv::platform::Env& env = morv::platform::DefaultEnv();
  InstallSummary summary;
  morv::Status s = WriteInstallation(env, options, &summary);
  if (s.ok())
    s = WriteTextFile(env, summary.layout.root + "registry.reg", RegFileText(summary.layout));
  if (s.ok()) {
    s = WriteTextFile(env, summary.layout.root + "wine-reg.sh", WineRegCommands(summary.layout));
  }
  if (s.ok() && registry) s = WriteRegistrySettings(env, summary.layout);
  if (!s.ok()) {
    std::cerr << "mkinstall: " << s.ToString() << "\n";
    return 1;
  }
  std::cout << "installation of " << options.version << " (first update " << summary.first_update
            << ") in " << summary.layout.root << "\n";
  for (const auto& t : summary.tables) {
    std::cout << "  " << (t.entry.empty() ? "data\\" : "data\\" + t.entry) << t.table << ": "
              << t.records << " records (" << t.deleted << " deleted)\n";
  }
  for (const auto& a : summary.archives) {
    std::cout << "  archive " << a.entry << " at the structure before update " << a.first_update
              << "\n";
  }
  std::cout << "  " << summary.clone_tables << " clone tables\n";
  return 0;
}
