// Fuzz target for the update journal and the run marker: their readers,
// and what recovery makes of a journal and a marker of any content, over
// an installation in memory. Input: one byte of length, the marker's text,
// then the journal's text.
//
// Beyond the sanitizers it checks what the callers rely on: what parses
// formats back to a text that parses the same; recovery only looks (no
// file changes) and refuses with a message or names steps only inside
// this installation's data and backup directories.
#include "updates/journal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/mem_env.h"
#include "updates/catalogue_row.h"
#include "updates/recovery.h"

using namespace morv;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Below(const std::string& path, const std::string& dir) {
  const std::string p = platform::AsciiUppercase(path), d = platform::AsciiUppercase(dir);
  return p.compare(0, d.size(), d) == 0 && p.find("..") == std::string::npos &&
         p.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t marker_size = std::min<size_t>(data[0], size - 1);
  const std::string marker(reinterpret_cast<const char*>(data + 1), marker_size);
  const std::string journal(reinterpret_cast<const char*>(data + 1 + marker_size),
                            size - 1 - marker_size);

  Journal j;
  if (ParseJournal(journal, &j).ok()) {
    Journal again;
    Check(ParseJournal(FormatJournal(j), &again).ok());
    Check(FormatJournal(again) == FormatJournal(j));
  }
  RunMarker m;
  if (ParseRunMarker(marker, &m).ok()) {
    RunMarker again;
    Check(ParseRunMarker(FormatRunMarker(m), &again).ok());
    Check(FormatRunMarker(again) == FormatRunMarker(m));
  }

  static const std::vector<CatalogueRow>& catalogue = UpdateCatalogue();
  testing::MemEnv env;
  Directories dirs;
  dirs.InstallDirectory = "C:\\TAVIK\\";
  dirs.DataDirectory = "S:\\TAVIK\\DATA\\";
  dirs.UpdateDirectory = "C:\\TAVIK\\update\\";
  dirs.BackupDirectory = "C:\\TAVIK\\update\\backup\\";
  const std::string live = dirs.DataDirectory + "submit.dbf";
  env.Put(live, {'l', 'i', 'v', 'e'});
  env.Put(dirs.BackupDirectory + "submit.dbf", {'o', 'l', 'd'});
  env.Put(dirs.BackupDirectory + "submit.mdx", {'o', 'l', 'd'});
  if (!marker.empty())
    env.Put(dirs.DataDirectory + kRunMarkerName,
            std::vector<uint8_t>(marker.begin(), marker.end()));
  if (!journal.empty())
    env.Put(dirs.BackupDirectory + kJournalName,
            std::vector<uint8_t>(journal.begin(), journal.end()));
  const size_t files = env.FileCount();
  const int writes = env.writes;

  const RecoveryPlan plan = PlanRecovery(env, dirs, catalogue);
  Check(env.FileCount() == files && env.writes == writes);
  Check(env.Bytes(live) == std::vector<uint8_t>({'l', 'i', 'v', 'e'}));
  switch (plan.kind) {
    case RecoveryPlan::Kind::kRefused:
    case RecoveryPlan::Kind::kOtherWorkstation:
      Check(!plan.message.empty());
      break;
    case RecoveryPlan::Kind::kRollBack:
      for (const RecoveryStep& r : plan.steps) {
        Check(Below(r.step.live, dirs.DataDirectory));
        if (r.step.kind != RestoreStep::Kind::kRemove)
          Check(Below(r.step.backup, dirs.BackupDirectory));
      }
      break;
    default:
      break;
  }
  return 0;
}
