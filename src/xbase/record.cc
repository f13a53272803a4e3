#include "xbase/record.h"

namespace morv::xbase {
namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int Schema::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameNameIgnoringCase(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

const FieldInfo* Schema::Find(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
}

}  // namespace morv::xbase
