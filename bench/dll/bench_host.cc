// bench_dll_host: the host side of bench_dll.sh. Loads the library by file
// name and calls UpdateDatabaseStructures once with VERSION as the
// parameter text, as morvhost does, and prints the seconds the export call
// itself took: process start and library load stay outside, and so does
// the plan and log following that morvhost does around its calls.
//
//   bench_dll_host [--dll PATH] VERSION
//
// Prints "result: R", "seconds: S" and, after a failed call, MORV_ERR.
// Exit code 0 when the export returned 0, 1 otherwise, 2 when the library
// or the export could not be loaded.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/call_block.h"
#include "platform/dynlib.h"

namespace {

using ExportFunction = MorvExportFunction;

constexpr int kNameWidth = 64;
constexpr int kValueWidth = 1024;
constexpr int kSlots = 32;

}  // namespace

int main(int argc, char** argv) {
  std::string dll = morv::platform::SharedLibraryFileName("morv");
  int at = 1;
  if (argc > 2 && std::string(argv[1]) == "--dll") {
    dll = argv[2];
    at = 3;
  }
  if (argc != at + 1) {
    std::fprintf(stderr, "usage: bench_dll_host [--dll PATH] VERSION\n");
    return 2;
  }
  const std::string version = argv[at];
  std::unique_ptr<morv::platform::DynamicLibrary> library;
  morv::Status s = morv::platform::LoadDynamicLibrary(dll, &library);
  void* address = nullptr;
  if (s.ok()) s = library->FindSymbol("UpdateDatabaseStructures", &address);
  if (!s.ok()) {
    std::fprintf(stderr, "bench_dll_host: %s\n", s.ToString().c_str());
    return 2;
  }
  std::vector<char> names(kNameWidth * kSlots, '\0'), values(kValueWidth * kSlots, '\0');
  morv::THostCallBlock block{};
  block.NameWidth = kNameWidth;
  block.ValueWidth = kValueWidth;
  block.Names = names.data();
  block.Values = values.data();
  block.ParameterText = version.c_str();
  const auto call = reinterpret_cast<ExportFunction>(address);
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t result = call(&block);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("result: %d\nseconds: %.3f\n", static_cast<int>(result), seconds);
  for (int i = 0; i < block.VariableCount && i < kSlots; ++i)
    std::printf("%s=%s\n", block.Names + i * kNameWidth, block.Values + i * kValueWidth);
  return result == 0 ? 0 : 1;
}
