#include "xbase/record.h"

#include "platform/ascii.h"

namespace morv::xbase {
int Schema::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (platform::EqualsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

const FieldInfo* Schema::Find(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
}

}  // namespace morv::xbase
