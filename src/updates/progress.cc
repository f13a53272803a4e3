// The progress sink of update calls.
#include "updates/progress.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "xbase/dbf_format.h"

namespace morv {
namespace {

UpdateProgressSink& Sink() {
  static UpdateProgressSink sink;
  return sink;
}

}  // namespace

void SetUpdateProgressSink(UpdateProgressSink sink) { Sink() = std::move(sink); }

bool UpdateProgressWanted() { return static_cast<bool>(Sink()); }

void ReportUpdateProgress(const UpdateProgress& progress) {
  if (Sink()) Sink()(progress);
}

long DbfHeaderRecordCount(platform::Env& env, const std::string& dbf_path) {
  std::unique_ptr<platform::File> file;
  if (!env.OpenFile(dbf_path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok()) {
    return -1;
  }
  uint8_t header[8];
  size_t got = 0;
  const bool ok = file->Read(0, header, sizeof header, &got).ok() && got == sizeof header;
  (void)file->Close();
  if (!ok) return -1;
  return static_cast<long>(xbase::DbfRecordCount(header));
}

}  // namespace morv
