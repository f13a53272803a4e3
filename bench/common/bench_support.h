// What every benchmark program measures the same way: wall-clock seconds
// since a point, and the process's peak resident memory.
#pragma once

#include <chrono>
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

}  // namespace morv::bench
