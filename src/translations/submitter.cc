#include "translations/submitter.h"

#include "translations/side_tables.h"

namespace morv::translations {

using namespace engine;

Status TranslateUpdate0163(const TranslationCall& call) {
  constexpr const char* kVersion = "004010A1";
  TranslationTable t(call.c4);
  int top = 0;
  FIELD4 *type = nullptr, *version = nullptr, *version_dn = nullptr, *version_270 = nullptr,
         *version_276 = nullptr, *output = nullptr;
  MORV_RETURN_IF_ERROR(t.Open(call.new_directory, "submit"));
  MORV_RETURN_IF_ERROR(t.Top(&top));
  MORV_RETURN_IF_ERROR(t.Require("S_TYPE", &type));
  MORV_RETURN_IF_ERROR(t.Require("S_ANSIVER", &version));
  MORV_RETURN_IF_ERROR(t.Require("S_ANSIVDN", &version_dn));
  MORV_RETURN_IF_ERROR(t.Require("S_ANSIV270", &version_270));
  MORV_RETURN_IF_ERROR(t.Require("S_ANSIV276", &version_276));
  MORV_RETURN_IF_ERROR(t.Require("S_OUTPUT", &output));
  for (bool end = top == r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (!deleted) {
      f4assign(version, kVersion);
      f4assign(version_dn, Trimmed(type) == "1" ? kVersion : "");
      f4assign(version_270, kVersion);
      f4assign(version_276, kVersion);
      f4assign(output, "A");
      MORV_RETURN_IF_ERROR(t.WriteCurrent());
    }
    MORV_RETURN_IF_ERROR(t.Next(&end));
  }
  return t.Close();
}

}  // namespace morv::translations
