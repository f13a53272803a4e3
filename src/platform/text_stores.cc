// INI section keys and the posix registry store's text form (see
// text_stores.h). Pure string work: no file is touched here.
#include "platform/text_stores.h"

#include "platform/ascii.h"

namespace morv::platform {
namespace {

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Calls f(line) for each line with its LF and a final CR removed.
template <typename F>
void ForEachLine(std::string_view text, F f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    pos = end + 1;
  }
}

// "[name]" (after trimming) gives true and the trimmed name.
bool SectionHeader(std::string_view line, std::string_view* name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

}  // namespace

std::vector<std::string> IniSectionKeys(std::string_view text, std::string_view section) {
  std::vector<std::string> keys;
  std::string_view wanted = Trim(section);
  int state = 0;  // 0 before the section, 1 inside it, 2 after it
  ForEachLine(text, [&](std::string_view line) {
    if (state == 2) return;
    std::string_view name;
    if (SectionHeader(line, &name)) {
      if (state == 1)
        state = 2;
      else if (EqualsIgnoreCase(name, wanted))
        state = 1;
      return;
    }
    if (state != 1) return;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return;
    std::string_view key = Trim(t.substr(0, t.find('=')));
    if (!key.empty()) keys.emplace_back(key);
  });
  return keys;
}

RegistryStore RegistryStore::Parse(std::string_view text) {
  RegistryStore store;
  RegistryKey* current = nullptr;
  ForEachLine(text, [&](std::string_view line) {
    std::string key;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = nullptr;
      if (NormaliseKey(line.substr(1, line.size() - 2), &key).ok()) {
        store.CreateKey(key);
        current = store.Find(key);
      }
      return;
    }
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) return;
    RegistryValue v{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
    for (RegistryValue& old : current->values) {
      if (EqualsIgnoreCase(old.name, v.name)) {
        old.value = v.value;
        return;
      }
    }
    current->values.push_back(std::move(v));
  });
  return store;
}

std::string RegistryStore::Format() const {
  std::string out;
  for (const RegistryKey& k : keys_) {
    out += '[';
    out += k.path;
    out += "]\n";
    for (const RegistryValue& v : k.values) {
      out += v.name;
      out += '=';
      out += v.value;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

Status RegistryStore::NormaliseKey(std::string_view key, std::string* normalised) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  if (key.empty()) return Status::InvalidArgument("registry key", "empty key path");
  if (key.find_first_of("]\r\n") != std::string_view::npos)
    return Status::InvalidArgument(key, "registry key path holds ']' or a line break");
  *normalised = std::string(key);
  return Status::OK();
}

RegistryKey* RegistryStore::Find(std::string_view key) {
  for (RegistryKey& k : keys_)
    if (EqualsIgnoreCase(k.path, key)) return &k;
  return nullptr;
}

const RegistryKey* RegistryStore::Find(std::string_view key) const {
  for (const RegistryKey& k : keys_)
    if (EqualsIgnoreCase(k.path, key)) return &k;
  return nullptr;
}

bool RegistryStore::HasKey(std::string_view key) const {
  for (const RegistryKey& k : keys_) {
    if (EqualsIgnoreCase(k.path, key)) return true;
    if (k.path.size() > key.size() && k.path[key.size()] == '\\' &&
        EqualsIgnoreCase(std::string_view(k.path).substr(0, key.size()), key))
      return true;
  }
  return false;
}

void RegistryStore::CreateKey(std::string_view key) {
  if (Find(key) == nullptr) keys_.push_back(RegistryKey{std::string(key), {}});
}

Status RegistryStore::Read(std::string_view key, std::string_view name, std::string* value) const {
  const RegistryKey* k = Find(key);
  if (k == nullptr) {
    if (HasKey(key))
      return Status::NotFound(std::string(key) + "\\" + std::string(name),
                              "no such registry value");
    return Status::NotFound(key, "no such registry key");
  }
  for (const RegistryValue& v : k->values) {
    if (EqualsIgnoreCase(v.name, name)) {
      *value = v.value;
      return Status::OK();
    }
  }
  return Status::NotFound(std::string(key) + "\\" + std::string(name), "no such registry value");
}

Status RegistryStore::Write(std::string_view key, std::string_view name, std::string_view value) {
  if (name.find_first_of("=\r\n") != std::string_view::npos ||
      (!name.empty() && name.front() == '['))
    return Status::InvalidArgument(name, "registry value name cannot be stored in the text store");
  if (value.find_first_of("\r\n") != std::string_view::npos)
    return Status::InvalidArgument(name, "registry value holds a line break");
  CreateKey(key);
  RegistryKey* k = Find(key);
  for (RegistryValue& v : k->values) {
    if (EqualsIgnoreCase(v.name, name)) {
      v.value = std::string(value);
      return Status::OK();
    }
  }
  k->values.push_back(RegistryValue{std::string(name), std::string(value)});
  return Status::OK();
}

}  // namespace morv::platform
