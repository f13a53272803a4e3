// The update-needed tests: whether a table in a directory still has the
// structure an update replaces.
#include "updates/table_files.h"
#include "updates/procedures.h"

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
  DATA4* d = d4open(run.c4, (base + ".dbf").c_str());
  if (d == nullptr) {
    code4errorCode(run.c4, 0);
    return true;
  }
  bool needed = true;
  if (test.kind == NeededTestKind::TagMissing) {
    INDEX4* index = i4open(d, (base + ".mdx").c_str());
    if (index != nullptr) {
      needed = i4tag(index, test.name.c_str()) == nullptr;
      i4close(index);
    }
  } else {
    needed = FieldTest(d, test);
  }
  d4close(d);
  code4errorCode(run.c4, 0);
  return needed;
}

bool HasFieldsTheCloneLacks(UpdateRun& run, const std::string& directory,
                            const std::string& clone_directory, const std::string& table) {
  DATA4* live = d4open(run.c4, (AppendTrailingBackslash(directory) + table + ".dbf").c_str());
  DATA4* clone =
      live == nullptr
          ? nullptr
          : d4open(run.c4, (AppendTrailingBackslash(clone_directory) + table + ".dbf").c_str());
  bool lacks = false;
  if (live != nullptr && clone != nullptr) {
    for (int j = 1; j <= d4numFields(live) && !lacks; ++j) {
      FIELD4* f = d4fieldJ(live, j);
      if (f != nullptr && d4field(clone, f4name(f)) == nullptr) lacks = true;
      code4errorCode(run.c4, 0);
    }
  }
  if (clone != nullptr) d4close(clone);
  if (live != nullptr) d4close(live);
  code4errorCode(run.c4, 0);
  return lacks;
}

}  // namespace morv
