#include "translations/submitter.h"

#include "translations/side_tables.h"

namespace morv::translations {

using namespace engine;

bool TranslateUpdate0163(const TranslationCall& call) {
  constexpr const char* kVersion = "004010A1";
  TranslationTable t(call.c4);
  int top = 0;
  FIELD4 *type = nullptr, *version = nullptr, *version_dn = nullptr, *version_270 = nullptr,
         *version_276 = nullptr, *output = nullptr;
  if (!t.Open(call.new_directory, "submit") || !t.Top(&top) || !t.Require("S_TYPE", &type) ||
      !t.Require("S_ANSIVER", &version) || !t.Require("S_ANSIVDN", &version_dn) ||
      !t.Require("S_ANSIV270", &version_270) || !t.Require("S_ANSIV276", &version_276) ||
      !t.Require("S_OUTPUT", &output)) {
    return false;
  }
  for (bool end = top == r4eof; !end;) {
    const int deleted = t.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0) {
      f4assign(version, kVersion);
      f4assign(version_dn, Trimmed(type) == "1" ? kVersion : "");
      f4assign(version_270, kVersion);
      f4assign(version_276, kVersion);
      f4assign(output, "A");
      if (!t.WriteCurrent()) return false;
    }
    if (!t.Next(&end)) return false;
  }
  return t.Close();
}

}  // namespace morv::translations
