// Plausible field values for the sample installation: a small deterministic
// random source, vocabularies of names and places, and a generic value for
// any field from its name, type and width. Table-specific values (the ones
// that exercise the translations) are chosen in install.cc.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/create.h"

namespace morv::mkinstall {

// SplitMix64: tiny, fast, and the same sequence on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  Rng(uint64_t seed, uint64_t stream) : state_(seed * 0x9E3779B97F4A7C15ull ^ (stream + 1)) {
    Next();
  }
  uint64_t Next();
  // 0 .. n-1 (n > 0).
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Percent(int p) { return Below(100) < p; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};

std::string LastName(Rng& r);
std::string FirstName(Rng& r);
std::string Initial(Rng& r);
std::string Digits(Rng& r, int n);
std::string Letters(Rng& r, int n);
std::string Date(Rng& r, int first_year = 2015, int last_year = 2024);  // "YYYYMMDD"
std::string Words(Rng& r, int max_length);
// A UPIN-shaped identifier ("A12345", "AB1234", "ABC123").
std::string UpinShaped(Rng& r);

// A value for a field nobody chose one for: text for C, D and L fields and
// memos, a decimal text for N and F fields; may be empty.
std::string GenericValue(const xbase::FieldSpec& field, Rng& r);

}  // namespace morv::mkinstall
