#include "tools/cli/cli.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>

#include "morv_version.h"
#include "platform/registry_store.h"

namespace morv::tools {
namespace {

// The deepest command the parse had reached: its usage is the one that
// goes with an error.
const CLI::App* Reached(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    auto subs = at->get_subcommands();
    if (subs.empty()) return at;
    at = subs.front();
  }
}

std::string WhoOf(const CLI::App& app) {
  std::string who = app.get_name();
  for (const CLI::App* p = app.get_parent(); p != nullptr; p = p->get_parent()) {
    who = p->get_name() + " " + who;
  }
  return who;
}

int Report(const CLI::App& app, const std::string& what) {
  const std::string parents = app.get_parent() != nullptr ? WhoOf(*app.get_parent()) : "";
  std::cerr << WhoOf(app) << ": error: " << what << "\n" << app.help(parents) << std::flush;
  return kExitUsage;
}

// The version line names the tool, also under one of its commands.
std::string VersionLine(const std::string& name) {
  return name.substr(0, name.find(' ')) + " " + MORV_VERSION_TEXT;
}

}  // namespace

std::vector<EnvironmentVariable> RegistryEnvironment() {
  const std::string variable = platform::RegistryStoreVariable();
  if (variable.empty()) return {};
  return {{variable,
           "the registry store the installation's settings are read from, a text file "
           "(default " +
               std::string(platform::RegistryStoreDefault()) + ")"}};
}

// ---- Arg

Arg& Arg::Placeholder(const std::string& word) {
  option_->type_name(word);
  return *this;
}

Arg& Arg::Required() {
  option_->required();
  return *this;
}

Arg& Arg::AbsolutePath() {
  option_->check(CLI::Validator(
      [](std::string& path) -> std::string {
        const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
        const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
        if (drive || rooted) return std::string();
        return "\"" + path + "\" is not an absolute path (e.g. Z:\\tmp\\inst)";
      },
      "ABSOLUTE_PATH"));
  return *this;
}

Arg& Arg::Range(int64_t low, int64_t high) {
  option_->check(CLI::Range(low, high));
  return *this;
}

Arg& Arg::NonNegativeNumber() {
  option_->check(CLI::NonNegativeNumber);
  return *this;
}

Arg& Arg::OneOf(const std::vector<std::string>& choices) {
  option_->check(CLI::IsMember(choices).description(""));
  return *this;
}

Arg& Arg::Needs(const Arg& other) {
  option_->needs(other.option_);
  return *this;
}

Arg& Arg::OneValueEach() {
  option_->allow_extra_args(false);
  return *this;
}

bool Arg::given() const { return option_->count() > 0; }

// ---- CommandLine

CommandLine::CommandLine(const std::string& name, const std::string& description)
    : owned_(std::make_unique<CLI::App>(description, name)), app_(owned_.get()) {
  app_->set_help_flag("-h,--help", "print this help and exit");
  app_->set_version_flag("--version", VersionLine(name), "print the version and exit");
  app_->get_formatter()->column_width(34);
  app_->get_formatter()->label("REQUIRED", "");
}

CommandLine::CommandLine(CommandLine* parent, CLI::App* app) : parent_(parent), app_(app) {
  // The help flag and the formatter come with CLI11's inheritance; the
  // version is set on every level.
  app_->set_version_flag("--version", VersionLine(WhoOf(*app_)), "print the version and exit");
}

CommandLine::~CommandLine() = default;

CommandLine& CommandLine::Command(const std::string& name, const std::string& description) {
  commands_.push_back(
      std::unique_ptr<CommandLine>(new CommandLine(this, app_->add_subcommand(name, description))));
  return *commands_.back();
}

void CommandLine::RequireCommand() { app_->require_subcommand(1); }

void CommandLine::Footer(const std::string& text) { footer_ = text; }

void CommandLine::Environment(const std::vector<EnvironmentVariable>& variables) {
  has_environment_ = true;
  environment_ = variables;
}

Arg CommandLine::Text(const std::string& name, std::string* value, const std::string& help) {
  return Arg(app_->add_option(name, *value, help));
}

Arg CommandLine::Texts(const std::string& name, std::vector<std::string>* values,
                       const std::string& help) {
  return Arg(app_->add_option(name, *values, help));
}

Arg CommandLine::Number(const std::string& name, int* value, const std::string& help) {
  return Arg(app_->add_option(name, *value, help));
}

Arg CommandLine::Number(const std::string& name, uint64_t* value, const std::string& help) {
  return Arg(app_->add_option(name, *value, help));
}

Arg CommandLine::Flag(const std::string& name, bool* value, const std::string& help) {
  return Arg(app_->add_flag(name, *value, help));
}

bool CommandLine::chosen() const { return app_->parsed(); }

bool CommandLine::Given(const std::string& name) const { return app_->count(name) > 0; }

std::string CommandLine::Who() const { return WhoOf(*app_); }

int CommandLine::UsageError(const std::string& what) const { return Report(*app_, what); }

// The help's footer: the level's own text, then the environment it reads.
void CommandLine::Prepare() {
  const CommandLine* with = this;
  while (!with->has_environment_ && with->parent_ != nullptr) with = with->parent_;
  std::string footer = footer_;
  if (!with->environment_.empty()) {
    if (!footer.empty()) footer += "\n\n";
    footer += "Environment:";
    for (const EnvironmentVariable& v : with->environment_) {
      footer += "\n  " + v.name + std::string(v.name.size() < 32 ? 32 - v.name.size() : 1, ' ') +
                v.meaning;
    }
  }
  app_->footer(footer);
  for (auto& c : commands_) c->Prepare();
}

int CommandLine::Parse(int argc, char** argv) {
  Prepare();
  // CLI11 reports a missing argument before an unknown option, and an
  // unknown command as a missing one ("A subcommand is required"): the
  // first word it does not know is named first.
  CLI::App* at = app_;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* o = at->get_option_no_throw(name);
      if (o == nullptr) return Report(*at, "unknown option \"" + name + "\"");
      // Help and version answer before any check of the other arguments.
      if (name == "-h" || name == "--help") {
        std::cout << at->help(at->get_parent() != nullptr ? WhoOf(*at->get_parent()) : "")
                  << std::flush;
        return kExitOk;
      }
      if (name == "--version") {
        std::cout << VersionLine(WhoOf(*at)) << "\n" << std::flush;
        return kExitOk;
      }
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
    app_->parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app_->exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app_->exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app_->exit(e);
  } catch (const CLI::ParseError& e) {
    return Report(*Reached(*app_), e.what());
  }
  return kExitParsed;
}

int ReportFailure(const std::string& who, const Status& status) {
  std::cout.flush();
  std::cerr << who << ": error: " << status.ToString() << "\n" << std::flush;
  return kExitFailure;
}

void Warn(const std::string& who, const std::string& text) {
  std::cout.flush();
  std::cerr << who << ": warning: " << text << "\n" << std::flush;
}

}  // namespace morv::tools
