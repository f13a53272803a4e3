#include "updates/common_copy.h"

#include <memory>
#include <string>

#include "common/directories.h"
#include "common/failure.h"
#include "engine/handles.h"
#include "xbase/field_type.h"

namespace morv {
namespace {

using namespace engine;

bool Positioned(int rc) { return rc == r4success || rc == r4eof; }

// Why the copy stopped: the step and, when the engine has an error pending,
// its message (which names the file).
Status CopyFailed(CODE4* c4, const std::string& why) {
  Status engine = TakeError(c4, why);
  return engine.ok() ? Status::IoError(why) : engine;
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
        if (p.type == xbase::FieldType::kMemo) {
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
    (*map)[formed++] = FieldPair{s, t, xbase::FieldTypeOf(f4type(s))};
  }
}

Status CopyCommonFields(CODE4* c4, const std::string& source, const std::string& target,
                        const std::string& table) {
  struct ResetError {
    CODE4* c4;
    ~ResetError() { code4errorCode(c4, 0); }
  } reset{c4};
  const std::string what = "common field copy of " + table + " from " +
                           AppendTrailingBackslash(source) + " to " +
                           AppendTrailingBackslash(target) + ": ";
  auto fail = [&](const std::string& step) { return CopyFailed(c4, what + step); };
  auto open = [&](OpenTable& t, const std::string& directory) {
    const std::string base = AppendTrailingBackslash(directory) + table;
    Status s = t.Open(base + ".dbf");
    if (!s.ok()) return StepFailed(what + "cannot open " + base + ".dbf", s);
    s = t.OpenIndex(base + ".mdx");
    if (!s.ok()) return StepFailed(what + "cannot open " + base + ".mdx", s);
    return Status::OK();
  };
  OpenTable from(c4);
  OpenTable to(c4);
  MORV_RETURN_IF_ERROR(open(from, source));
  const int first = d4top(from.data());
  if (!Positioned(first)) return fail("cannot go to the first source record");
  MORV_RETURN_IF_ERROR(open(to, target));
  if (d4deferIndexMaintenance(to.data(), 1) != 0) return fail("cannot defer index upkeep");
  if (!Positioned(d4top(to.data()))) return fail("cannot go to the first target record");

  auto map = std::make_unique<FieldMap>();
  BuildFieldMap(from.data(), to.data(), map.get());

  std::string step;
  if (first == r4success && !CopyRecords(from.data(), to.data(), *map, &step)) return fail(step);
  if (d4reindex(to.data()) != 0) return fail("cannot rebuild the target's index");
  // With buffered writes the last records reach the file only here; a close
  // that fails leaves the target incomplete.
  Status closed = to.Close();
  if (!closed.ok()) return StepFailed(what + "cannot close the target", closed);
  return Status::OK();
}

}  // namespace morv
