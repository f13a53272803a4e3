#include "values.h"

#include <algorithm>
#include <cstdio>

#include "xbase/field_type.h"

namespace morv::mkinstall {
namespace {

const char* const kLastNames[] = {"SMITH",
                                  "JOHNSON",
                                  "WILLIAMS",
                                  "BROWN",
                                  "JONES",
                                  "GARCIA",
                                  "MILLER",
                                  "DAVIS",
                                  "RODRIGUEZ",
                                  "MARTINEZ",
                                  "HERNANDEZ",
                                  "LOPEZ",
                                  "GONZALEZ",
                                  "WILSON",
                                  "ANDERSON",
                                  "THOMAS",
                                  "TAYLOR",
                                  "MOORE",
                                  "JACKSON",
                                  "MARTIN",
                                  "LEE",
                                  "PEREZ",
                                  "THOMPSON",
                                  "WHITE",
                                  "HARRIS",
                                  "SANCHEZ",
                                  "CLARK",
                                  "RAMIREZ",
                                  "LEWIS",
                                  "ROBINSON",
                                  "O'BRIEN",
                                  "VAN DER BERG",
                                  "MACDONALD-STUART",
                                  "NGUYEN",
                                  "FITZGERALD-WORTHINGTON"};
const char* const kFirstNames[] = {"JAMES",    "MARY",      "ROBERT",  "PATRICIA", "JOHN",
                                   "JENNIFER", "MICHAEL",   "LINDA",   "DAVID",    "ELIZABETH",
                                   "WILLIAM",  "BARBARA",   "RICHARD", "SUSAN",    "JOSEPH",
                                   "JESSICA",  "ANN MARIE", "JOSE",    "MARIA",    "CHRISTOPHER"};
const char* const kStreets[] = {"MAIN ST", "OAK AVE",        "PINE RD",      "MAPLE DR", "CEDAR LN",
                                "ELM ST",  "LAKE VIEW BLVD", "HIGHLAND AVE", "PO BOX"};
const char* const kCities[] = {"SPRINGFIELD", "RIVERSIDE", "FRANKLIN", "GREENVILLE", "BRISTOL",
                               "CLINTON",     "FAIRVIEW",  "SALEM",    "MADISON",    "GEORGETOWN"};
const char* const kStates[] = {"OH", "PA", "NY", "TX", "CA", "FL", "IL", "MI", "GA", "NC"};
const char* const kWords[] = {"PATIENT", "SEEN",   "FOR",     "FOLLOW", "UP",     "VISIT",
                              "NO",      "CHANGE", "IN",      "STATUS", "REFER",  "TO",
                              "THERAPY", "WEEKLY", "ROUTINE", "EXAM",   "LAB",    "RESULTS",
                              "PENDING", "CALLED", "PAYER",   "CLAIM",  "DENIED", "RESUBMIT"};
const char* const kOrgs[] = {"COUNTY GENERAL HOSPITAL",  "VALLEY MEDICAL GROUP",
                             "ST MARY CLINIC",           "NORTHSIDE LAB SERVICES",
                             "RIVERSIDE IMAGING CENTER", "HOME HEALTH PARTNERS"};
const char* const kCodes2[] = {"01", "02", "AB", "1G", "24", "34", "ZZ", "0B", "XX", "11"};

std::string Cut(std::string s, int width) {
  if (static_cast<int>(s.size()) > width) s.resize(static_cast<size_t>(width));
  return s;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string x = suffix;
  return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string LastName(Rng& r) { return r.Pick(kLastNames); }
std::string FirstName(Rng& r) { return r.Pick(kFirstNames); }
std::string Initial(Rng& r) { return std::string(1, static_cast<char>('A' + r.Below(26))); }

std::string Digits(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.Below(10));
  return s;
}

std::string Letters(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + r.Below(26));
  return s;
}

std::string Date(Rng& r, int first_year, int last_year) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", first_year + r.Below(last_year - first_year + 1),
                1 + r.Below(12), 1 + r.Below(28));
  return b;
}

std::string Words(Rng& r, int max_length) {
  std::string s;
  const int n = 1 + r.Below(8);
  for (int i = 0; i < n; ++i) {
    std::string w = r.Pick(kWords);
    if (static_cast<int>(s.size() + w.size() + 1) > max_length) break;
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

std::string UpinShaped(Rng& r) {
  const int letters = 1 + r.Below(3);
  return Letters(r, letters) + Digits(r, 6 - letters);
}

std::string GenericValue(const xbase::FieldSpec& field, Rng& r) {
  const std::string& n = field.name;
  const int w = field.length;
  switch (xbase::FieldTypeOf(field.type)) {
    case xbase::FieldType::kDate:
      return r.Percent(10) ? "" : Date(r);
    case xbase::FieldType::kLogical:
      return r.Percent(50) ? "T" : "F";
    case xbase::FieldType::kMemo:
      return r.Percent(40) ? "" : Words(r, 200);
    case xbase::FieldType::kNumber:
    case xbase::FieldType::kFloat: {
      const int integer_digits = std::max(1, w - (field.decimals ? field.decimals + 1 : 0));
      const int top = integer_digits >= 4 ? 5000 : (integer_digits == 3 ? 500 : 9);
      if (field.decimals == 0) return std::to_string(r.Below(top + 1));
      char b[48];
      std::snprintf(b, sizeof b, "%.*f", field.decimals, r.Below(top * 100 + 1) / 100.0);
      return b;
    }
    case xbase::FieldType::kCharacter:
    case xbase::FieldType::kOther:
      break;
  }
  if (r.Percent(12)) return "";
  if (EndsWith(n, "LN") || Has(n, "LNAME") || Has(n, "LASTNAME") || Has(n, "L_NAME"))
    return Cut(LastName(r), w);
  if (EndsWith(n, "FN") || Has(n, "FNAME") || Has(n, "FIRSTNAME") || Has(n, "F_NAME"))
    return Cut(FirstName(r), w);
  if ((EndsWith(n, "MI") || n == "MI") && w <= 10) return Initial(r);
  if (EndsWith(n, "SX") || EndsWith(n, "SUFX")) return r.Percent(80) ? "" : "JR";
  if (Has(n, "NAME")) return Cut(r.Pick(kOrgs), w);
  if (Has(n, "ADDR")) return Cut(Digits(r, 1 + r.Below(4)) + " " + r.Pick(kStreets), w);
  if (Has(n, "CITY")) return Cut(r.Pick(kCities), w);
  if ((EndsWith(n, "_ST") || EndsWith(n, "STATE")) && w == 2) return r.Pick(kStates);
  if (Has(n, "ZIP")) return Digits(r, w >= 9 && r.Percent(50) ? 9 : 5);
  if (Has(n, "PHONE")) return Digits(r, std::min(w, 10));
  if (Has(n, "EMAIL")) return Cut(std::string("billing") + Digits(r, 2) + "@" + "example.com", w);
  if (Has(n, "NPI") && w >= 10) return "1" + Digits(r, 9);
  if (Has(n, "DESC") || Has(n, "DSC") || Has(n, "MSG") || Has(n, "NOTE")) return Words(r, w);
  if (w == 1) return r.Percent(50) ? "Y" : "N";
  if (w == 2) return r.Pick(kCodes2);
  return Letters(r, std::min(w, 2)) + Digits(r, std::min(w, 12) - std::min(w, 2));
}

}  // namespace morv::mkinstall
