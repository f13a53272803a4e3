// Fuzz target for the INI section-key reader and the posix registry store's
// text (parsed, and edited in place). Input: three length-prefixed fields
// (one byte of length each: a section or key, a value name, a value), then
// the rest as the file's text.
//
// Beyond the sanitizers it checks what callers rely on: keys come back
// trimmed, non-empty, without line breaks and never a comment; an edit of
// the store's text reads back as the value written, leaves every other
// value as it was, and changes no byte when it reports no change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_stores.h"

using namespace morv::platform;

namespace {

std::string_view Field(const uint8_t*& data, size_t& size) {
  if (size == 0) return {};
  size_t n = data[0];
  ++data;
  --size;
  if (n > size) n = size;
  std::string_view out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every value the store would read, as "key\nname=value" lines, sorted: a
// value's place in the text does not matter to a reader.
std::vector<std::string> Values(const RegistryStore& store) {
  std::vector<std::string> out;
  for (const RegistryKey& k : store.keys())
    for (const RegistryValue& v : k.values) out.push_back(k.path + "\n" + v.name + "=" + v.value);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view section = Field(data, size);
  const std::string_view name = Field(data, size);
  const std::string_view value = Field(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);

  for (const std::string& key : IniSectionKeys(text, section)) {
    Check(!key.empty());
    Check(key.find('\n') == std::string::npos);
    Check(key.front() != ' ' && key.front() != '\t' && key.back() != ' ' && key.back() != '\t');
    Check(key.front() != ';');
  }

  std::string key;
  if (!RegistryStore::NormaliseKey(section, &key).ok()) return 0;
  const RegistryStore before = RegistryStore::Parse(text);

  std::string edited = text;
  const bool created = EnsureRegistryKey(&edited, key);
  Check(created != before.HasKey(key));
  Check(RegistryStore::Parse(edited).HasKey(key));
  Check(Values(RegistryStore::Parse(edited)) == Values(before));

  bool changed = false;
  std::string written = edited;
  if (!SetRegistryValue(&written, key, name, value, &changed).ok()) {
    Check(written == edited && !changed);
    return 0;
  }
  Check(changed == (written != edited));
  RegistryStore after = RegistryStore::Parse(written);
  std::string got;
  Check(after.Read(key, name, &got).ok() && got == value);
  // Apart from the value written, the store reads as before.
  RegistryStore expected = RegistryStore::Parse(edited);
  Check(expected.Write(key, name, value).ok());
  Check(Values(after) == Values(expected));
  return 0;
}
