// morvhost: a command-line host for the library. It loads the library the
// way the application's installer does (by file name, then each export by
// its undecorated name), builds a call block with a variable table of its
// own, calls one export and prints the result, MORV_ERR and every variable.
//
//   morvhost [--dll PATH] EXPORT [--param TEXT] [--var NAME=VALUE ...] [--repeat N]
//   morvhost plan ... | verify ... | versions ... | recover ...
//                                  (plan.h, verify.h, version_list.h, recover.h)
//
// After a failed UpdateDatabaseStructures it prints, under MORV_ERR, the
// causes the library wrote to its run log during the call (CallReport: the
// host cannot see inside the library, so the log is how the causes reach it
// with the four exports unchanged).
//
// Interrupted while the export runs (Ctrl-C, SIGTERM), it says what the next
// call will do and ends with 130 (tools/interrupted).
//
// Exit code: 0 when the export returned 0, 1 when it returned -1, 2 for a
// usage or loading error, 3 for any other result, 130 when interrupted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "call_report.h"
#include "commands.h"
#include "host/call_block.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "tools/cli/cli.h"
#include "tools/interrupted/interrupted.h"

namespace {

using ExportFunction = MorvExportFunction;

constexpr int kNameWidth = 64;
constexpr int kValueWidth = 1024;
// One slot more than the arguments may fill, so the library always has room
// to append MORV_ERR.
constexpr int kSlots = 32;

const char* const kExports[] = {"UpdateDatabaseStructures", "ReindexAllDatabaseFiles",
                                "BackupRevenueCodeChargeData", "RestoreRevenueCodeChargeData"};

class VariableTable {
 public:
  VariableTable() : names_(kNameWidth * kSlots, '\0'), values_(kValueWidth * kSlots, '\0') {}

  std::string Add(std::string_view name, std::string_view value, morv::THostCallBlock* block) {
    if (block->VariableCount >= kSlots - 1) return "too many --var arguments";
    if (name.empty()) return "a --var needs a NAME";
    if (name.size() + 3 > kNameWidth) return "variable name too long";
    if (value.size() + 1 > kValueWidth) return "variable value too long";
    // Stored as the host stores its variables: "%NAME%".
    int i = block->VariableCount++;
    std::string key = "%" + std::string(name) + "%";
    key.copy(block->Names + i * kNameWidth, key.size());
    value.copy(block->Values + i * kValueWidth, value.size());
    return "";
  }
  void Attach(morv::THostCallBlock* block) {
    block->NameWidth = kNameWidth;
    block->ValueWidth = kValueWidth;
    block->Names = names_.data();
    block->Values = values_.data();
  }

 private:
  std::vector<char> names_, values_;
};

std::string SlotText(const char* slot, int width) {
  std::string_view s(slot, static_cast<size_t>(width));
  return std::string(s.substr(0, s.find('\0')));
}

std::string MorvErr(const morv::THostCallBlock& block) {
  int count = block.VariableCount;
  if (count < 0 || count > kSlots) count = 0;
  for (int i = 0; i < count; ++i) {
    if (SlotText(block.Names + i * kNameWidth, kNameWidth) == "%MORV_ERR%")
      return SlotText(block.Values + i * kValueWidth, kValueWidth);
  }
  return "(not set)";
}

void Print(int32_t result, const morv::THostCallBlock& block,
           const std::vector<std::string>& causes) {
  std::cout << "result: " << result << "\n";
  int count = block.VariableCount;
  if (count < 0 || count > kSlots) count = 0;
  std::cout << "MORV_ERR: " << MorvErr(block) << "\n";
  for (const std::string& c : causes) std::cout << "  " << c << "\n";
  std::cout << "variables: " << block.VariableCount << "\n";
  for (int i = 0; i < count; ++i) {
    std::cout << "  " << SlotText(block.Names + i * kNameWidth, kNameWidth) << "="
              << SlotText(block.Values + i * kValueWidth, kValueWidth) << "\n";
  }
}

// Loads the library, calls the export `repeat` times on the block and
// prints what each call left; the process's exit code.
int CallExport(const std::string& dll, const std::string& export_name, morv::THostCallBlock& block,
               int repeat) {
  std::unique_ptr<morv::platform::DynamicLibrary> library;
  morv::Status s = morv::platform::LoadDynamicLibrary(dll, &library);
  void* address = nullptr;
  if (s.ok()) s = library->FindSymbol(export_name, &address);
  if (!s.ok()) {
    (void)morv::tools::ReportFailure("morvhost", s);
    return morv::tools::kExitUsage;
  }
  auto call = reinterpret_cast<ExportFunction>(address);

  int32_t result = 0;
  for (int n = 0; n < repeat; ++n) {
    if (n > 0) std::cout << "-- call " << n + 1 << "\n";
    morv::host::CallReport report(morv::platform::DefaultEnv(), export_name, block.ParameterText,
                                  std::cout);
    {
      morv::tools::InterruptReport interrupted(morv::platform::DefaultEnv(), export_name,
                                               std::cout);
      result = call(&block);
    }
    report.Finish(result, MorvErr(block));
    std::vector<std::string> causes;
    if (result == -1) causes = report.Causes(MorvErr(block));
    Print(result, block, causes);
  }
  std::cout.flush();
  return result == 0 ? 0 : result == -1 ? 1 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dll = morv::platform::SharedLibraryFileName("morv");
  if (argc >= 2 && std::string_view(argv[1]) == "plan")
    return morv::host::PlanMain(argc - 1, argv + 1);
  if (argc >= 2 && std::string_view(argv[1]) == "recover")
    return morv::host::RecoverMain(argc - 1, argv + 1);
  if (argc >= 2 && std::string_view(argv[1]) == "versions")
    return morv::host::VersionsMain(argc - 1, argv + 1);
  if (argc >= 2 && std::string_view(argv[1]) == "verify") {
    return morv::host::VerifyMain(argc - 1, argv + 1, [&] {
      morv::THostCallBlock block{};
      VariableTable table;
      table.Attach(&block);
      return CallExport(dll, "ReindexAllDatabaseFiles", block, 1);
    });
  }
  std::string export_name;
  std::string parameter;
  int repeat = 1;
  std::vector<std::string> var_arguments;

  morv::tools::CommandLine cli(
      "morvhost", "Calls one export of the library the way the application's installer does.");
  cli.Footer(
      "Looking at an installation instead, with the library's own code:\n"
      "  morvhost plan [--param VERSION] [--json]   what an update call would do\n"
      "  morvhost verify [--param VERSION] [--repair [--yes]]   checks every table\n"
      "  morvhost versions [--json]   the versions the library knows and their first update\n"
      "  morvhost recover [--abandon [--yes]]   an interrupted update and what the next call does\n"
      "The installation's directories come from the current user's registry settings\n"
      "(Software\\Vestholm\\Tavik32\\General).");
  cli.Environment(morv::tools::RegistryEnvironment());
  cli.Text("--dll", &dll, "the library to load (" + dll + ")").Placeholder("PATH");
  cli.Text("EXPORT", &export_name,
           "UpdateDatabaseStructures | ReindexAllDatabaseFiles | "
           "BackupRevenueCodeChargeData | RestoreRevenueCodeChargeData")
      .Required()
      .Placeholder("")
      .OneOf(std::vector<std::string>(std::begin(kExports), std::end(kExports)));
  const morv::tools::Arg param =
      cli.Text("--param", &parameter, "the block's parameter text (the installed version)")
          .Placeholder("TEXT");
  cli.Texts("--var", &var_arguments, "a host variable before the call (repeatable)")
      .Placeholder("NAME=VALUE")
      .OneValueEach();
  cli.Number("--repeat", &repeat, "call the export N times on the same block")
      .Placeholder("N")
      .Range(1, 100);
  if (int rc = cli.Parse(argc, argv); rc != morv::tools::kExitParsed) return rc;
  const bool have_parameter = param.given();
  std::vector<std::pair<std::string, std::string>> variables;
  for (const std::string& v : var_arguments) {
    size_t eq = v.find('=');
    if (eq == std::string::npos) return cli.UsageError("--var needs NAME=VALUE");
    variables.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  }

  morv::THostCallBlock block{};
  VariableTable table;
  table.Attach(&block);
  for (const auto& [name, value] : variables) {
    std::string problem = table.Add(name, value, &block);
    if (!problem.empty()) return cli.UsageError(problem);
  }
  block.ParameterText = have_parameter ? parameter.c_str() : nullptr;

  return CallExport(dll, export_name, block, repeat);
}
