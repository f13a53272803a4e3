// INI section keys and the posix registry store's text form (see
// text_stores.h). Pure string work: no file is touched here.
#include "platform/text_stores.h"

#include <cstdint>
#include <initializer_list>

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

// One line of a text: [begin, end) without its line break, `next` the
// offset after the break.
struct Line {
  size_t begin, end, next;
  bool has_break;
};

// The lines as ForEachLine splits them.
std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    Line l{pos, end, nl == std::string_view::npos ? text.size() : nl + 1,
           nl != std::string_view::npos};
    if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
    out.push_back(l);
    pos = l.next;
  }
  return out;
}

const char* LineBreakOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The key a section line opens, as Parse reads it; false for other lines.
bool RegistrySection(std::string_view line, std::string* key) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  if (!RegistryStore::NormaliseKey(line.substr(1, line.size() - 2), key).ok()) key->clear();
  return true;
}

// The break that ends a last line that has none. Its final CR is already
// taken for the break by a reader: only the LF may follow it, or the CR would
// become part of the line.
std::string BreakAfterLastLine(std::string_view text) {
  return !text.empty() && text.back() == '\r' ? "\n" : LineBreakOf(text);
}

// Appends `lines` (each without its break) at the end of the text, after a
// break for a last line that has none.
void AppendLines(std::string* text, std::initializer_list<std::string> lines) {
  const std::string br = LineBreakOf(*text);
  if (!text->empty() && text->back() != '\n') *text += BreakAfterLastLine(*text);
  for (const std::string& l : lines) *text += l + br;
}

}  // namespace

bool EnsureRegistryKey(std::string* text, std::string_view key) {
  if (RegistryStore::Parse(*text).HasKey(key)) return false;
  AppendLines(text, {"[" + std::string(key) + "]"});
  return true;
}

Status SetRegistryValue(std::string* text, std::string_view key, std::string_view name,
                        std::string_view value, bool* changed) {
  *changed = false;
  // The same checks as the store's own write.
  RegistryStore check;
  MORV_RETURN_IF_ERROR(check.Write(key, name, value));

  const std::string_view t(*text);
  bool in_key = false, in_first = false, seen_key = false;
  size_t insert_at = 0;  // after the last non-blank line of the key's first section
  bool insert_needs_break = false;
  const Line* holder = nullptr;  // the line whose value a read returns
  std::string section;
  const std::vector<Line> lines = Lines(t);
  for (const Line& l : lines) {
    const std::string_view line = t.substr(l.begin, l.end - l.begin);
    if (RegistrySection(line, &section)) {
      in_key = !section.empty() && EqualsIgnoreCase(section, key);
      in_first = in_key && !seen_key;
      seen_key = seen_key || in_key;
      if (!in_first) continue;
    } else if (!in_key) {
      continue;
    } else {
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos && EqualsIgnoreCase(line.substr(0, eq), name)) holder = &l;
      if (!in_first || Trim(line).empty()) continue;
    }
    insert_at = l.next;
    insert_needs_break = !l.has_break;
  }
  if (holder != nullptr) {
    const size_t from = holder->begin + t.substr(holder->begin).find('=') + 1;
    if (t.substr(from, holder->end - from) == value) return Status::OK();
    text->replace(from, holder->end - from, value);
    *changed = true;
    return Status::OK();
  }
  const std::string entry = std::string(name) + "=" + std::string(value);
  if (!seen_key) {
    AppendLines(text, {"[" + std::string(key) + "]", entry});
  } else {
    const std::string br = LineBreakOf(t);
    text->insert(insert_at,
                 (insert_needs_break ? BreakAfterLastLine(t) : std::string()) + entry + br);
  }
  *changed = true;
  return Status::OK();
}

namespace {

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 text (after its byte-order mark) as UTF-8; a lone surrogate reads
// as U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

}  // namespace

std::string DecodeIniText(std::string_view bytes, bool* unicode) {
  *unicode = true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  *unicode = false;
  return std::string(bytes);
}

std::vector<std::string> IniSectionKeys(std::string_view text, std::string_view section) {
  std::vector<std::string> keys;
  std::string_view wanted = Trim(section);
  int state = 0;  // 0 before the section, 1 inside it, 2 after it
  // CR, LF and CR LF each end a line, as the profile functions take them.
  size_t pos = 0;
  while (pos < text.size() && state != 2) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    std::string_view name;
    if (SectionHeader(line, &name)) {
      if (state == 1)
        state = 2;
      else if (EqualsIgnoreCase(name, wanted))
        state = 1;
      continue;
    }
    if (state != 1) continue;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') continue;
    std::string_view key = Trim(t.substr(0, t.find('=')));
    if (!key.empty()) keys.emplace_back(key);
  }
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
