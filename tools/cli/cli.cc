#include "tools/cli/cli.h"

#include <iostream>

#include "morv_version.h"

namespace morv::tools {
namespace {

// The deepest subcommand the parse had reached: its usage is the one that
// goes with an error.
const CLI::App* Reached(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    auto subs = at->get_subcommands();
    if (subs.empty()) return at;
    at = subs.front();
  }
}

int Report(const CLI::App& app, const std::string& what) {
  const std::string parents = app.get_parent() != nullptr ? Who(*app.get_parent()) : "";
  std::cerr << Who(app) << ": error: " << what << "\n" << app.help(parents) << std::flush;
  return kExitUsage;
}

}  // namespace

void SetConventions(CLI::App& app) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", app.get_name() + " " + MORV_VERSION_TEXT,
                       "print the version and exit");
  app.get_formatter()->column_width(34);
  app.get_formatter()->label("REQUIRED", "");
}

std::string Who(const CLI::App& app) {
  std::string who = app.get_name();
  for (const CLI::App* p = app.get_parent(); p != nullptr; p = p->get_parent()) {
    who = p->get_name() + " " + who;
  }
  return who;
}

int Parse(CLI::App& app, int argc, char** argv) {
  // CLI11 reports a missing argument before an unknown option, and an
  // unknown command as a missing one ("A subcommand is required"): the
  // first word it does not know is named first.
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* o = at->get_option_no_throw(name);
      if (o == nullptr) return Report(*at, "unknown option \"" + name + "\"");
      if (o->get_items_expected_max() > 0 && name.size() == word.size()) ++i;  // its value
      continue;
    }
    const auto commands = at->get_subcommands({});
    if (commands.empty()) continue;
    CLI::App* next = nullptr;
    for (CLI::App* c : commands) {
      if (c->get_name() == word) next = c;
    }
    if (next == nullptr) return Report(*at, "unknown command \"" + word + "\"");
    at = next;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Report(*Reached(app), e.what());
  }
  return kExitParsed;
}

int UsageError(const CLI::App& app, const std::string& what) { return Report(app, what); }

int ReportFailure(const std::string& who, const Status& status) {
  std::cout.flush();
  std::cerr << who << ": error: " << status.ToString() << "\n" << std::flush;
  return kExitFailure;
}

void Warn(const std::string& who, const std::string& text) {
  std::cout.flush();
  std::cerr << who << ": warning: " << text << "\n" << std::flush;
}

CLI::Validator AbsolutePath() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
        const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
        if (drive || rooted) return std::string();
        return "\"" + path + "\" is not an absolute path (e.g. Z:\\tmp\\inst)";
      },
      "ABSOLUTE_PATH");
}

}  // namespace morv::tools
