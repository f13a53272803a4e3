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

// "N(5,1)": the type with the field's width and decimals.
std::string WithWidth(std::string text, FIELD4* field) {
  text += "(" + std::to_string(f4len(field));
  if (f4decimals(field) > 0) text += "," + std::to_string(f4decimals(field));
  return text + ")";
}

// Why the copy stopped: the step and, when the engine has an error pending,
// its message (which names the file).
Status CopyFailed(CODE4* c4, const std::string& why) {
  Status engine = TakeError(c4, why);
  return engine.ok() ? Status::IoError(why) : engine;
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
        } else if (p.type == xbase::FieldType::kMemo) {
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
  const char letter = f4type(field);
  const std::string text(1, letter);
  switch (xbase::FieldTypeOf(letter)) {
    case xbase::FieldType::kDate:
    case xbase::FieldType::kLogical:
    case xbase::FieldType::kMemo:
      return text;
    case xbase::FieldType::kCharacter:
    case xbase::FieldType::kNumber:
    case xbase::FieldType::kFloat:
    case xbase::FieldType::kOther:
      break;
  }
  return WithWidth(text, field);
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
    (*map)[formed++] = FieldPair{s, t, xbase::FieldTypeOf(f4type(s)), f4fieldCanLose(t, s)};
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

Status CheckCommonFieldValues(CODE4* c4, const std::string& source, const std::string& target,
                              const std::string& table) {
  const std::string from_path = AppendTrailingBackslash(source) + table + ".dbf";
  const std::string to_path = AppendTrailingBackslash(target) + table + ".dbf";
  // Closed, the target first, when they go.
  OpenTable from(c4), to(c4);
  MORV_RETURN_IF_ERROR(from.Open(from_path));
  MORV_RETURN_IF_ERROR(to.Open(to_path));
  auto map = std::make_unique<FieldMap>();
  BuildFieldMap(from.data(), to.data(), map.get());
  if (!AnyChecked(*map)) return Status::OK();
  int rc = d4top(from.data());
  while (rc == r4success) {
    if (d4deleted(from.data()) == 0) {
      const FieldPair* p = FirstUnfit(*map);
      if (error4code(c4) != 0) return from.Error("reading its records");
      if (p != nullptr) return Status::InvalidArgument(from_path, UnfitValue(from.data(), *p));
    }
    rc = d4skip(from.data(), 1);
  }
  if (rc != r4eof) return from.Error("reading its records");
  return Status::OK();
}

}  // namespace morv
