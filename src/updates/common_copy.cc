#include "updates/common_copy.h"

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
        if (p.type == 'M') {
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
    (*map)[formed++] = FieldPair{s, t, f4type(s)};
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

}  // namespace morv
