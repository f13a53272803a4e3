#include "engine/common_copy.h"

#include <memory>
#include <string>

#include "common/call_error.h"
#include "common/directories.h"

namespace morv {
namespace {

using namespace engine;

// One opened table with its production index, closed in reverse order on
// every way out. close() reports whether the final writes reached the file.
class OpenTable {
 public:
  explicit OpenTable(CODE4* c4) : c4_(c4) {}
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;
  ~OpenTable() { (void)Close(); }

  // On false, *failed is the file that could not be opened.
  bool Open(const std::string& directory, const std::string& table, std::string* failed) {
    const std::string base = AppendTrailingBackslash(directory) + table;
    *failed = base + ".dbf";
    data_ = d4open(c4_, failed->c_str());
    if (data_ == nullptr) return false;
    *failed = base + ".mdx";
    index_ = i4open(data_, failed->c_str());
    return index_ != nullptr;
  }
  DATA4* data() const { return data_; }

  bool Close() {
    bool ok = true;
    if (index_ != nullptr) ok = i4close(index_) == 0 && ok;
    if (data_ != nullptr) {
      ok = d4unlock(data_) == 0 && ok;
      ok = d4close(data_) == 0 && ok;
    }
    index_ = nullptr;
    data_ = nullptr;
    return ok;
  }

 private:
  CODE4* c4_;
  DATA4* data_ = nullptr;
  INDEX4* index_ = nullptr;
};

bool Positioned(int rc) { return rc == r4success || rc == r4eof; }

// Keeps why the copy stopped: the step and, when the engine has an error
// pending, its message (which names the file).
bool CopyFailed(CODE4* c4, const std::string& why) {
  std::string cause = why;
  const char* detail = error4code(c4) != 0 ? code4lastErrorMessage(c4) : nullptr;
  if (detail != nullptr && *detail != '\0') cause += ": " + std::string(detail);
  return FailCause(cause);
}

// The value of a field as the cause shows it: trimmed, a long text cut.
std::string ShownValue(FIELD4* field) {
  std::string_view v(field == nullptr ? "" : f4memoStr(field),
                     field == nullptr ? 0 : f4memoLen(field));
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
  if (v.size() > 60) return std::string(v.substr(0, 60)) + "...";
  return std::string(v);
}

std::string UnfitValue(DATA4* source, const FieldPair& p) {
  return "record " + std::to_string(d4recNoLow(source)) + ", field " + f4name(p.source) +
         " holds " + ShownValue(p.source) + ", which does not fit " + FieldLayout(p.target) +
         " of the new structure";
}

bool AnyChecked(const FieldMap& map) {
  for (const FieldPair& p : map) {
    if (p.source == nullptr) break;
    if (p.checked) return true;
  }
  return false;
}

// The first field of the current source record whose value the target
// cannot hold; null when all fit (or the record's error is pending, which
// the caller finds).
const FieldPair* FirstUnfit(const FieldMap& map) {
  for (const FieldPair& p : map) {
    if (p.source == nullptr) break;
    if (p.checked && !f4fieldFits(p.target, p.source)) return &p;
  }
  return nullptr;
}

// On false, *step says what failed, with the source record number.
bool CopyRecords(DATA4* source, DATA4* target, const FieldMap& map, std::string* step) {
  auto failed = [&](const char* what) {
    *step = std::string(what) + " (source record " + std::to_string(d4recNoLow(source)) + ")";
    return false;
  };
  for (;;) {
    if (d4deleted(source) == 0) {
      if (d4appendBlank(target) != 0) return failed("appending a record to the target");
      for (const FieldPair& p : map) {
        if (p.source == nullptr) break;
        if (p.checked) {
          // Judged from the one conversion made: a value that would be lost
          // stops the copy before the record is written.
          if (!f4assignFieldKept(p.target, p.source)) {
            if (error4code(d4code(source)) != 0) return failed("converting a field's value");
            *step = UnfitValue(source, p);
            return false;
          }
        } else if (p.type == 'M') {
          // By length, so a memo holding a zero byte is not cut short.
          if (f4memoAssignN(p.target, f4memoStr(p.source), f4memoLen(p.source)) != 0)
            return failed("copying a memo text");
        } else {
          f4assignField(p.target, p.source);
        }
      }
      if (d4writeLow(target, d4recNoLow(target), 0, 1) != 0)
        return failed("writing a target record");
    }
    const int rc = d4skip(source, 1);
    if (rc == r4eof) return true;
    // An engine error while skipping ends the scan; the copy is incomplete.
    if (rc != r4success) return failed("reading the next source record");
  }
}

}  // namespace

std::string FieldLayout(FIELD4* field) {
  const char type = f4type(field);
  std::string text(1, type);
  if (type == 'D' || type == 'L' || type == 'M') return text;
  text += "(" + std::to_string(f4len(field));
  if (f4decimals(field) > 0) text += "," + std::to_string(f4decimals(field));
  return text + ")";
}

void BuildFieldMap(DATA4* source, DATA4* target, FieldMap* map) {
  map->fill(FieldPair{});
  int formed = 0;
  const int n = d4numFields(source);
  for (int j = 1; j <= n; ++j) {
    if (formed == kFieldMapSize) throw FieldMapFull();
    FIELD4* s = d4fieldJ(source, j);
    FIELD4* t = d4field(target, f4name(s));
    if (t == nullptr) {
      code4errorCode(d4code(target), 0);
      continue;
    }
    (*map)[formed++] = FieldPair{s, t, f4type(s), f4fieldCanLose(t, s)};
  }
}

bool CopyCommonFields(CODE4* c4, const std::string& source, const std::string& target,
                      const std::string& table) {
  struct ResetError {
    CODE4* c4;
    ~ResetError() { code4errorCode(c4, 0); }
  } reset{c4};
  const std::string what = "common field copy of " + table + " from " +
                           AppendTrailingBackslash(source) + " to " +
                           AppendTrailingBackslash(target) + ": ";
  auto fail = [&](const std::string& step) { return CopyFailed(c4, what + step); };
  OpenTable from(c4);
  OpenTable to(c4);
  std::string path;
  if (!from.Open(source, table, &path)) return fail("cannot open " + path);
  const int first = d4top(from.data());
  if (!Positioned(first)) return fail("cannot go to the first source record");
  if (!to.Open(target, table, &path)) return fail("cannot open " + path);
  if (d4deferIndexMaintenance(to.data(), 1) != 0) return fail("cannot defer index upkeep");
  if (!Positioned(d4top(to.data()))) return fail("cannot go to the first target record");

  auto map = std::make_unique<FieldMap>();
  BuildFieldMap(from.data(), to.data(), map.get());

  std::string step;
  if (first == r4success && !CopyRecords(from.data(), to.data(), *map, &step)) return fail(step);
  if (d4reindex(to.data()) != 0) return fail("cannot rebuild the target's index");
  // With buffered writes the last records reach the file only here; a close
  // that fails leaves the target incomplete.
  return to.Close() || fail("cannot close the target");
}

Status CheckCommonFieldValues(CODE4* c4, const std::string& source, const std::string& target,
                              const std::string& table) {
  struct Tables {
    CODE4* c4;
    DATA4* from = nullptr;
    DATA4* to = nullptr;
    ~Tables() {
      if (to != nullptr) d4close(to);
      if (from != nullptr) d4close(from);
      code4errorCode(c4, 0);
    }
  } t{c4};
  auto engine_error = [&](const std::string& path) {
    const char* detail = code4lastErrorMessage(c4);
    return Status::IoError(path, detail != nullptr && *detail != '\0' ? detail : "cannot be read");
  };
  const std::string from_path = AppendTrailingBackslash(source) + table + ".dbf";
  const std::string to_path = AppendTrailingBackslash(target) + table + ".dbf";
  t.from = d4open(c4, from_path.c_str());
  if (t.from == nullptr) return engine_error(from_path);
  t.to = d4open(c4, to_path.c_str());
  if (t.to == nullptr) return engine_error(to_path);
  auto map = std::make_unique<FieldMap>();
  BuildFieldMap(t.from, t.to, map.get());
  if (!AnyChecked(*map)) return Status::OK();
  int rc = d4top(t.from);
  while (rc == r4success) {
    if (d4deleted(t.from) == 0) {
      const FieldPair* p = FirstUnfit(*map);
      if (error4code(c4) != 0) return engine_error(from_path);
      if (p != nullptr) return Status::InvalidArgument(from_path, UnfitValue(t.from, *p));
    }
    rc = d4skip(t.from, 1);
  }
  if (rc != r4eof) return engine_error(from_path);
  return Status::OK();
}

}  // namespace morv
