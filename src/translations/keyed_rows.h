// The walk over the rows of one key (a claim, or a claim and a type code)
// that the attachment, party, payer and line supplement translations make
// before they write: a seek with the key, then seek-next while the engine
// answers 0.
#pragma once

#include <string>

#include "engine/engine.h"
#include "translations/side_tables.h"

namespace morv::translations {

// The values of one row, read alike from a record of the table and from a
// row made since (new_rows.h): texts trimmed, numbers as read.
class RowValues {
 public:
  virtual std::string Text(engine::FIELD4* field) const = 0;
  virtual long Int(engine::FIELD4* field) const = 0;
  virtual double Number(engine::FIELD4* field) const = 0;

 protected:
  ~RowValues() = default;
};

// The current record of the table the fields belong to.
class RecordValues final : public RowValues {
 public:
  std::string Text(engine::FIELD4* field) const override { return Trimmed(field); }
  long Int(engine::FIELD4* field) const override { return engine::f4int(field); }
  double Number(engine::FIELD4* field) const override {
    double v = 0;
    (void)engine::f4double2(field, &v);  // a failed read is caught by the walk's Check
    return v;
  }
};

enum class Walk {
  kDone,     // every row of the key visited (none is a success too)
  kStopped,  // the visitor asked to stop
};

// Calls visit() on each row of `key`; visit returns true to go on. What the
// visitor read is trusted only after the engine reported no error, so a row
// whose deferred read failed never reads as "found" or "absent": such an
// error fails the walk.
template <typename Visit>
[[nodiscard]] Status WalkKey(TranslationTable& t, const std::string& key, Visit&& visit,
                             Walk* walk) {
  *walk = Walk::kDone;
  int rc = 0;
  MORV_RETURN_IF_ERROR(t.Seek(key, &rc));
  while (rc == engine::r4success) {
    const bool go_on = visit();
    MORV_RETURN_IF_ERROR(t.Check("reading the rows of \"" + key + "\""));
    if (!go_on) {
      *walk = Walk::kStopped;
      return Status::OK();
    }
    MORV_RETURN_IF_ERROR(t.SeekNext(key, &rc));
  }
  return Status::OK();
}

}  // namespace morv::translations
