// An update's number as the catalogue and the messages write it: "0091".
#pragma once

#include <cstdio>
#include <string>

namespace morv::host {

inline std::string Number4(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

}  // namespace morv::host
