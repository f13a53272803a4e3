#include "translations/patient_provider.h"

#include <string>

#include "translations/side_tables.h"

namespace morv::translations {
namespace {

using namespace engine;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool HasProviderNumberShape(std::string_view text) {
  return text.size() == 6 && text[2] == '0' && IsDigit(text[3]) && IsDigit(text[4]) &&
         IsDigit(text[5]);
}

Status TranslateUpdate0121(const TranslationCall& call) {
  // Declared in reverse, so that every way out closes the old table first.
  TranslationTable fresh(call.c4), old(call.c4);
  int top = 0;
  FIELD4 *pcn = nullptr, *cbsa = nullptr, *msa = nullptr;
  MORV_RETURN_IF_ERROR(fresh.Open(call.new_directory, "patient"));
  MORV_RETURN_IF_ERROR(fresh.Top(&top));
  MORV_RETURN_IF_ERROR(fresh.Require("PT_PCN", &pcn));
  MORV_RETURN_IF_ERROR(fresh.Require("PT_CBSA", &cbsa));
  MORV_RETURN_IF_ERROR(old.Open(call.old_directory, "patient"));
  MORV_RETURN_IF_ERROR(old.SelectTop("BY_PCN"));
  MORV_RETURN_IF_ERROR(old.Require("PT_MSA", &msa));
  for (bool end = top == r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(fresh.Deleted(&deleted));
    if (!deleted && Trimmed(cbsa).empty()) {
      int found = 0;
      MORV_RETURN_IF_ERROR(old.Seek(Untrimmed(pcn), &found));
      if (found == r4success) {
        const std::string value = Trimmed(msa);
        MORV_RETURN_IF_ERROR(old.NoPendingError("cannot read the patient found"));
        if (!value.empty()) {
          f4assign(cbsa, value.c_str());
          MORV_RETURN_IF_ERROR(fresh.WriteCurrent());
        }
      }
    }
    MORV_RETURN_IF_ERROR(fresh.Next(&end));
  }
  return CloseAll({&old, &fresh});
}

Status TranslateUpdate0147(const TranslationCall& call) {
  TranslationTable t(call.c4);
  int top = 0;
  FIELD4 *lob = nullptr, *flag = nullptr, *id = nullptr, *id_type = nullptr, *ansi1 = nullptr,
         *ansi1_type = nullptr, *ansi2 = nullptr, *ansi2_type = nullptr;
  MORV_RETURN_IF_ERROR(t.Open(call.new_directory, call.table));
  MORV_RETURN_IF_ERROR(t.Top(&top));
  MORV_RETURN_IF_ERROR(t.Require("P_ID_LOB", &lob));
  MORV_RETURN_IF_ERROR(t.Require("P_POAREQD", &flag));
  MORV_RETURN_IF_ERROR(t.Require("P_ID", &id));
  MORV_RETURN_IF_ERROR(t.Require("P_IDTP", &id_type));
  MORV_RETURN_IF_ERROR(t.Require("P_ANSIID1", &ansi1));
  MORV_RETURN_IF_ERROR(t.Require("P_ANSITP1", &ansi1_type));
  MORV_RETURN_IF_ERROR(t.Require("P_ANSIID2", &ansi2));
  MORV_RETURN_IF_ERROR(t.Require("P_ANSITP2", &ansi2_type));
  for (bool end = top == r4eof; !end;) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (!deleted && Trimmed(lob) == "MCA") {
      const std::string qualifier = Trimmed(id_type);
      const bool qualifies =
          ((qualifier.empty() || qualifier == "1C") && HasProviderNumberShape(Trimmed(id))) ||
          (Trimmed(ansi1_type) == "1C" && HasProviderNumberShape(Trimmed(ansi1))) ||
          (Trimmed(ansi2_type) == "1C" && HasProviderNumberShape(Trimmed(ansi2)));
      if (qualifies) {
        f4assign(flag, "Y");
        MORV_RETURN_IF_ERROR(t.WriteCurrent());
      }
    }
    MORV_RETURN_IF_ERROR(t.Next(&end));
  }
  return t.Close();
}

}  // namespace morv::translations
