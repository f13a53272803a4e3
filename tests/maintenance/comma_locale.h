// A locale whose decimal separator is "," for the life of a test: the C
// locale (setlocale) when the machine has such a locale, and always the C++
// global locale through a numpunct facet. Natively the test's CMake
// generates de_DE.UTF-8 into the build tree (LOCPATH); the Windows C runtime
// knows its own names.
#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace morv::testing {

struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class CommaLocale {
 public:
  CommaLocale() {
    saved_c_ = std::setlocale(LC_ALL, nullptr);
    // glibc names (generated into the build tree by the test's CMake), then
    // the names the Windows C runtime knows.
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "de-DE", "German"}) {
      if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
        c_locale_ = name;
        break;
      }
      std::setlocale(LC_ALL, saved_c_.c_str());
    }
    saved_cpp_ = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  }
  ~CommaLocale() {
    std::locale::global(saved_cpp_);
    std::setlocale(LC_ALL, saved_c_.c_str());
  }
  // The C locale in force, or empty when no comma locale could be set.
  const std::string& c_locale() const { return c_locale_; }

 private:
  std::string saved_c_;
  std::string c_locale_;
  std::locale saved_cpp_;
};

}  // namespace morv::testing
