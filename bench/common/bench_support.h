// What every benchmark program does the same way: wall-clock seconds since
// a point, the process's peak resident memory, the machine's load, and giving
// up with a message.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/env.h"

namespace morv::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Peak resident memory in KiB (VmHWM of /proc/self/status); 0 where there
// is none.
inline long PeakKiB(platform::Env& env) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile("/proc/self/status", platform::OpenMode::kRead, platform::Share::kAll, &f).ok())
    return 0;
  std::string text(8192, '\0');
  size_t got = 0;
  (void)f->Read(0, text.data(), text.size(), &got);
  (void)f->Close();
  text.resize(got);
  size_t at = text.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 6);
}

// The machine's load average ("0.52 0.48 0.41", /proc/loadavg); "?" where
// there is none.
inline std::string LoadAverage(platform::Env& env) {
  std::unique_ptr<platform::File> f;
  if (!env.OpenFile("/proc/loadavg", platform::OpenMode::kRead, platform::Share::kAll, &f).ok())
    return "?";
  char text[64] = {};
  size_t got = 0;
  (void)f->Read(0, text, sizeof text - 1, &got);
  (void)f->Close();
  std::string s(text, got);
  size_t end = 0;
  for (int fields = 0; end < s.size() && fields < 3; ++end) {
    if (s[end] == ' ' && ++fields == 3) break;
  }
  return s.substr(0, end);
}

// The name failures are reported under; set once at the start of main.
inline const char*& ProgramName() {
  static const char* name = "bench";
  return name;
}

// A benchmark has no way back from a failed step: report it and end.
[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), what.c_str());
  std::exit(1);
}

}  // namespace morv::bench
