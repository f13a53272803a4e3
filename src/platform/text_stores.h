// Text formats the posix Env reads and writes itself, kept free of OS calls so
// both builds can test them: the section keys of an INI file, and the small
// text store that stands in for the registry.
//
// INI: "[Section]" lines open a section (names compared without regard to
// ASCII case, surrounding blanks ignored); inside it every non-blank line
// that does not start with ";" names a key: the text before the first "=",
// trimmed (a line without "=" is a key as a whole). Lines end in CR, LF or
// CR LF. Only the first section of a given name counts, as Windows does.
// A file that begins with a byte-order mark is UTF-8 or UTF-16 (LE or BE)
// text; without one it is taken byte for byte (the system's code page).
//
// Registry store: the same line shape, one section per key path, written as
// "[Software\Vestholm\Tavik32\General]" followed by "Name=value" lines. Key
// paths and value names are compared without regard to ASCII case; values are
// kept byte for byte (no trimming), so "Name=value" has no blanks around "=".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"  // EqualsIgnoreCase, the stores' rule for names
#include "platform/status.h"

namespace morv::platform {

// The file's bytes as text: without a UTF-8 byte-order mark, UTF-16 with
// one turned into UTF-8 (*unicode true for both), else unchanged.
std::string DecodeIniText(std::string_view bytes, bool* unicode);
// The keys of `section` in decoded `text`, in file order, duplicates kept.
std::vector<std::string> IniSectionKeys(std::string_view text, std::string_view section);

struct RegistryValue {
  std::string name;
  std::string value;
};
struct RegistryKey {
  std::string path;  // backslash separated, no leading or trailing "\"
  std::vector<RegistryValue> values;
};

// Edits of the store's text itself, for the posix Env: they change only what
// they must and keep every other byte as it was (comments, blank lines, lines
// that are neither a section nor a value, and the line ends). A new key is a
// section appended at the end; a new value goes after the last line of its
// key's first section; a changed value replaces the value part of the line
// that holds it (the last one, as reading takes the last). New lines end like
// the text's own lines (CR LF when it has any, else LF). `key` is
// normalised (RegistryStore::NormaliseKey). Both report whether the text
// changed, so an unchanged store need not be written at all.
bool EnsureRegistryKey(std::string* text, std::string_view key);
// InvalidArgument as RegistryStore::Write, the text unchanged then.
Status SetRegistryValue(std::string* text, std::string_view key, std::string_view name,
                        std::string_view value, bool* changed);

class RegistryStore {
 public:
  // Parses the store's text; lines that are neither a section nor a value
  // are ignored.
  static RegistryStore Parse(std::string_view text);
  std::string Format() const;

  // Key paths are normalised by dropping leading and trailing backslashes.
  // InvalidArgument for an empty path or one holding "]", CR or LF.
  static Status NormaliseKey(std::string_view key, std::string* normalised);

  bool HasKey(std::string_view key) const;  // the key or any subkey exists
  void CreateKey(std::string_view key);
  // NotFound for a missing key or value.
  Status Read(std::string_view key, std::string_view name, std::string* value) const;
  // InvalidArgument for a name holding "=", CR or LF or starting with "[",
  // or a value holding CR or LF: the text form could not keep them.
  Status Write(std::string_view key, std::string_view name, std::string_view value);

  const std::vector<RegistryKey>& keys() const { return keys_; }

 private:
  RegistryKey* Find(std::string_view key);
  const RegistryKey* Find(std::string_view key) const;
  std::vector<RegistryKey> keys_;
};

}  // namespace morv::platform
