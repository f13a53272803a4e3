// morvhost: a command-line host for the library. It loads the library the
// way the application's installer does (by file name, then each export by
// its undecorated name), builds a call block with a variable table of its
// own, calls one export and prints the result, MORV_ERR and every variable.
//
//   morvhost [--dll PATH] EXPORT [--param TEXT] [--var NAME=VALUE ...] [--repeat N]
//
// After a failed UpdateDatabaseStructures it prints, under MORV_ERR, the
// causes the library wrote to its run log during the call.
//
// Exit code: 0 when the export returned 0, 1 when it returned -1, 2 for a
// usage or loading error, 3 for any other result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/call_block.h"
#include "platform/callconv.h"
#include "platform/dynlib.h"
#include "platform/env.h"

namespace {

using ExportFunction = int32_t(MORV_STDCALL*)(morv::THostCallBlock*);

constexpr int kNameWidth = 64;
constexpr int kValueWidth = 1024;
// One slot more than the arguments may fill, so the library always has room
// to append MORV_ERR.
constexpr int kSlots = 32;

const char* const kExports[] = {"UpdateDatabaseStructures", "ReindexAllDatabaseFiles",
                                "BackupRevenueCodeChargeData", "RestoreRevenueCodeChargeData"};

int Usage(const std::string& problem) {
  std::cerr << "morvhost: " << problem << "\n"
            << "usage: morvhost [--dll PATH] EXPORT [--param TEXT] [--var NAME=VALUE ...]"
               " [--repeat N]\n"
            << "EXPORT: UpdateDatabaseStructures | ReindexAllDatabaseFiles |"
               " BackupRevenueCodeChargeData | RestoreRevenueCodeChargeData\n";
  return 2;
}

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

// The local time as the library's run log writes it.
std::string TimeText() {
  const morv::platform::LocalTime t = morv::platform::DefaultEnv().Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The causes behind a failed UpdateDatabaseStructures, from the library's run
// log (format in src/updates/run_log.h): BackupDirectory + "morv.log", where
// BackupDirectory is InstallDirectory + "update\backup\" as the library
// derives it. The host cannot see inside the library, so this is the way the
// causes reach it with the four exports unchanged. Only a log of this call
// counts: begun no earlier than the call, with MORV_ERR as its failure.
std::vector<std::string> RunLogCauses(const std::string& since, const std::string& morv_err) {
  morv::platform::Env& env = morv::platform::DefaultEnv();
  std::string install;
  if (!env.RegistryReadString("Software\\Vestholm\\Tavik32\\General", "InstallDirectory", &install)
           .ok() ||
      install.empty())
    return {};
  if (install.back() != '\\') install += '\\';
  std::unique_ptr<morv::platform::File> file;
  if (!env.OpenFile(install + "update\\backup\\morv.log", morv::platform::OpenMode::kRead,
                    morv::platform::Share::kAll, &file)
           .ok())
    return {};
  std::string text(256 * 1024, '\0');  // the log is a few lines per update
  size_t got = 0;
  const bool read = file->Read(0, text.data(), text.size(), &got).ok();
  (void)file->Close();
  if (!read) return {};
  text.resize(got);

  std::vector<std::string> causes;
  bool ours = false;
  for (std::string line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 3) continue;
    if (f[1] == "UpdateDatabaseStructures" && f[0] < since) return {};
    if (f.size() < 5) continue;
    std::string cause = f[4].rfind("cause: ", 0) == 0 ? f[4].substr(7) : f[4];
    if (f[2] == "failed") {
      if (f[3] != morv_err) return {};
      ours = true;
      causes.insert(causes.begin(), "cause: " + cause);
    } else if (f[2] == "roll-back step failed") {
      causes.push_back(f[1] + " roll-back step failed: " + cause);
    }
  }
  return ours ? causes : std::vector<std::string>();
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

}  // namespace

int main(int argc, char** argv) {
  std::string dll = morv::platform::SharedLibraryFileName("morv");
  std::string export_name;
  std::string parameter;
  bool have_parameter = false;
  int repeat = 1;
  std::vector<std::pair<std::string, std::string>> variables;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--dll") {
      if (!value(&dll)) return Usage("--dll needs a PATH");
    } else if (arg == "--param") {
      if (!value(&parameter)) return Usage("--param needs a TEXT");
      have_parameter = true;
    } else if (arg == "--var") {
      if (!value(&v)) return Usage("--var needs NAME=VALUE");
      size_t eq = v.find('=');
      if (eq == std::string::npos) return Usage("--var needs NAME=VALUE");
      variables.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (arg == "--repeat") {
      if (!value(&v)) return Usage("--repeat needs N");
      repeat = std::atoi(v.c_str());
      if (repeat < 1 || repeat > 100) return Usage("--repeat needs N in 1..100");
    } else if (arg.substr(0, 2) == "--" || !export_name.empty()) {
      return Usage("unexpected argument " + std::string(arg));
    } else {
      export_name = arg;
    }
  }
  bool known = false;
  for (const char* e : kExports) known = known || export_name == e;
  if (!known)
    return Usage(export_name.empty() ? "no EXPORT given" : "unknown EXPORT " + export_name);

  morv::THostCallBlock block{};
  VariableTable table;
  table.Attach(&block);
  for (const auto& [name, value] : variables) {
    std::string problem = table.Add(name, value, &block);
    if (!problem.empty()) return Usage(problem);
  }
  block.ParameterText = have_parameter ? parameter.c_str() : nullptr;

  std::unique_ptr<morv::platform::DynamicLibrary> library;
  morv::Status s = morv::platform::LoadDynamicLibrary(dll, &library);
  if (!s.ok()) {
    std::cerr << "morvhost: " << s.ToString() << "\n";
    return 2;
  }
  void* address = nullptr;
  s = library->FindSymbol(export_name, &address);
  if (!s.ok()) {
    std::cerr << "morvhost: " << s.ToString() << "\n";
    return 2;
  }
  auto call = reinterpret_cast<ExportFunction>(address);

  int32_t result = 0;
  for (int n = 0; n < repeat; ++n) {
    if (n > 0) std::cout << "-- call " << n + 1 << "\n";
    const std::string since = TimeText();
    result = call(&block);
    std::vector<std::string> causes;
    if (result == -1 && export_name == "UpdateDatabaseStructures")
      causes = RunLogCauses(since, MorvErr(block));
    Print(result, block, causes);
  }
  std::cout.flush();
  return result == 0 ? 0 : result == -1 ? 1 : 3;
}
