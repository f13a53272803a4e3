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

bool TranslateUpdate0121(const TranslationCall& call) {
  // Declared in reverse, so that every way out closes the old table first.
  TranslationTable fresh(call.c4), old(call.c4);
  int top = 0;
  FIELD4 *pcn = nullptr, *cbsa = nullptr, *msa = nullptr;
  if (!fresh.Open(call.new_directory, "patient") || !fresh.Top(&top) ||
      !fresh.Require("PT_PCN", &pcn) || !fresh.Require("PT_CBSA", &cbsa)) {
    return false;
  }
  if (!old.Open(call.old_directory, "patient") || !old.SelectTop("BY_PCN") ||
      !old.Require("PT_MSA", &msa)) {
    return false;
  }
  for (bool end = top == r4eof; !end;) {
    const int deleted = fresh.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0 && Trimmed(cbsa).empty()) {
      const int found = old.Seek(Untrimmed(pcn));
      if (found < 0) return false;
      if (found == r4success) {
        const std::string value = Trimmed(msa);
        if (!old.NoPendingError("cannot read the patient found")) return false;
        if (!value.empty()) {
          f4assign(cbsa, value.c_str());
          if (!fresh.WriteCurrent()) return false;
        }
      }
    }
    if (!fresh.Next(&end)) return false;
  }
  const bool closed = old.Close();
  return fresh.Close() && closed;
}

bool TranslateUpdate0147(const TranslationCall& call) {
  TranslationTable t(call.c4);
  int top = 0;
  FIELD4 *lob = nullptr, *flag = nullptr, *id = nullptr, *id_type = nullptr, *ansi1 = nullptr,
         *ansi1_type = nullptr, *ansi2 = nullptr, *ansi2_type = nullptr;
  if (!t.Open(call.new_directory, call.table) || !t.Top(&top) || !t.Require("P_ID_LOB", &lob) ||
      !t.Require("P_POAREQD", &flag) || !t.Require("P_ID", &id) || !t.Require("P_IDTP", &id_type) ||
      !t.Require("P_ANSIID1", &ansi1) || !t.Require("P_ANSITP1", &ansi1_type) ||
      !t.Require("P_ANSIID2", &ansi2) || !t.Require("P_ANSITP2", &ansi2_type)) {
    return false;
  }
  for (bool end = top == r4eof; !end;) {
    const int deleted = t.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0 && Trimmed(lob) == "MCA") {
      const std::string qualifier = Trimmed(id_type);
      const bool qualifies =
          ((qualifier.empty() || qualifier == "1C") && HasProviderNumberShape(Trimmed(id))) ||
          (Trimmed(ansi1_type) == "1C" && HasProviderNumberShape(Trimmed(ansi1))) ||
          (Trimmed(ansi2_type) == "1C" && HasProviderNumberShape(Trimmed(ansi2)));
      if (qualifies) {
        f4assign(flag, "Y");
        if (!t.WriteCurrent()) return false;
      }
    }
    if (!t.Next(&end)) return false;
  }
  return t.Close();
}

}  // namespace morv::translations
