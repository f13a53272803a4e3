// The update-needed tests: whether a table in a directory still has the
// structure an update replaces.
#include "common/failure.h"
#include "engine/handles.h"
#include "updates/procedures.h"
#include "updates/table_files.h"
#include "xbase/table.h"

namespace morv {
namespace {

using namespace engine;

bool FieldTest(DATA4* d, const UpdateNeededTest& test) {
  FIELD4* f = d4field(d, test.name.c_str());
  if (f == nullptr) code4errorCode(d4code(d), 0);
  switch (test.kind) {
    case NeededTestKind::FieldMissing:
      return f == nullptr;
    case NeededTestKind::FieldPresent:
      return f != nullptr;
    // A missing field needs the update also where the length is read without
    // checking the field first: the table lacks what the update adds.
    case NeededTestKind::FieldShorter:
      return f == nullptr || f4len(f) < static_cast<unsigned>(test.n);
    case NeededTestKind::DecimalsBelow:
      return f == nullptr || f4decimals(f) < test.n;
    case NeededTestKind::NoDecimals:
      return f != nullptr && f4decimals(f) == 0;
    default:
      return true;
  }
}

}  // namespace

bool UpdateNeeded(UpdateRun& run, const UpdateNeededTest& test, const std::string& directory,
                  const std::string& table) {
  // Only a table known to be absent is skipped; when its presence cannot be
  // told, the test on the table itself decides.
  if (test.if_table_exists && StatPath(run.env, AppendTrailingBackslash(run.dirs.DataDirectory) +
                                                    table + ".dbf") == PathState::kMissing)
    return false;
  const std::string base = AppendTrailingBackslash(directory) + table;
  OpenTable t(run.c4);
  // A table that cannot be opened needs the update: its copy fails and says
  // why.
  if (!t.Open(base + ".dbf").ok()) return true;
  if (test.kind != NeededTestKind::TagMissing) return FieldTest(t.data(), test);
  // An index that cannot be opened lacks the tag as well.
  if (!t.OpenIndex(base + ".mdx").ok()) return true;
  return i4tag(t.index(), test.name.c_str()) == nullptr;
}

Status LiveTableReadable(UpdateRun& run, const std::string& directory, const std::string& table) {
  const std::string dbf = AppendTrailingBackslash(directory) + table + ".dbf";
  if (StatPath(run.env, dbf) == PathState::kMissing) return Status::OK();
  xbase::DbfShape shape;
  Status s = xbase::ReadDbfShape(run.env, dbf, &shape);
  if (!s.ok()) return StepFailed("the table cannot be read", s);
  s = xbase::CheckRecordCount(dbf, shape);
  if (!s.ok())
    return Status(s.code(), s.message() +
                                "; run the reindex of all database files first (File "
                                "Maintenance, or morvhost verify --repair), which sets the "
                                "count from the file's size");
  return Status::OK();
}

bool HasFieldsTheCloneLacks(UpdateRun& run, const std::string& directory,
                            const std::string& clone_directory, const std::string& table) {
  OpenTable live(run.c4), clone(run.c4);
  if (!live.Open(AppendTrailingBackslash(directory) + table + ".dbf").ok() ||
      !clone.Open(AppendTrailingBackslash(clone_directory) + table + ".dbf").ok())
    return false;
  for (int j = 1; j <= d4numFields(live.data()); ++j) {
    FIELD4* f = d4fieldJ(live.data(), j);
    const bool lacks = f != nullptr && d4field(clone.data(), f4name(f)) == nullptr;
    code4errorCode(run.c4, 0);
    if (lacks) return true;
  }
  return false;
}

}  // namespace morv
