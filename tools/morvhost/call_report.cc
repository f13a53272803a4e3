#include "call_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/engine.h"
#include "engine/handles.h"
#include "host/exports.h"
#include "maintenance/charge_text.h"
#include "maintenance/maintenance.h"
#include "plan.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "run_log_follower.h"
#include "updates/catalogue_row.h"
#include "updates/run_log.h"

namespace morv::host {
namespace {

constexpr const char* kDumpName = "revupdmp.txt";
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kMaxLine = 1024;

// Every line of a text file (CR, LF or CR LF ends one), a block at a time;
// false when it cannot be opened or read.
bool ForEachLine(platform::Env& env, const std::string& path,
                 const std::function<void(const std::string&)>& visit) {
  std::unique_ptr<platform::File> file;
  if (!env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file).ok())
    return false;
  std::string block(kBlock, '\0'), line;
  uint64_t offset = 0;
  bool ok = true, cr = false;
  for (;;) {
    size_t got = 0;
    if (!file->Read(offset, block.data(), block.size(), &got).ok()) {
      ok = false;
      break;
    }
    if (got == 0) break;
    offset += got;
    for (size_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (cr && c == '\n') {
        cr = false;
        continue;
      }
      cr = c == '\r';
      if (c == '\r' || c == '\n') {
        visit(line);
        line.clear();
      } else if (line.size() < kMaxLine) {
        line += c;
      }
    }
  }
  if (!line.empty()) visit(line);
  (void)file->Close();
  return ok;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return platform::EqualsIgnoreCase(std::string(1, a), std::string(1, b));
  });
  return it != text.end();
}

}  // namespace

CallReport::CallReport(platform::Env& env, const std::string& export_name, const char* parameter,
                       std::ostream& out)
    : env_(env), export_(export_name), out_(out) {
  have_dirs_ = ReadInstallDirectories(env_, &dirs_).ok();
  if (export_ == "UpdateDatabaseStructures") {
    StartProgress(parameter);
  } else if (export_ == "ReindexAllDatabaseFiles") {
    BeforeReindex();
  } else if (export_ == "RestoreRevenueCodeChargeData") {
    BeforeRestore();
  }
}

CallReport::~CallReport() = default;

void CallReport::Finish(int32_t result, const std::string& morv_err) {
  // The library may have made the working directories during the call.
  if (!have_dirs_) have_dirs_ = ReadInstallDirectories(env_, &dirs_).ok();
  if (export_ == "UpdateDatabaseStructures") {
    FinishProgress();
  } else if (export_ == "ReindexAllDatabaseFiles") {
    AfterReindex(result, morv_err);
  } else if (export_ == "BackupRevenueCodeChargeData") {
    AfterBackup();
  } else if (export_ == "RestoreRevenueCodeChargeData") {
    AfterRestore(result);
  }
  out_.flush();
}

// ---- the update: progress

void CallReport::StartProgress(const char* parameter) {
  if (!have_dirs_) return;
  const Plan plan = MakePlan(env_, parameter, UpdateCatalogue());
  for (const PlannedRow& row : plan.rows)
    if (row.outcome == RowOutcome::kNeeded || row.outcome == RowOutcome::kFails)
      planned_.push_back(row.number);
  terminal_ = platform::StandardOutputIsTerminal();
  const platform::LocalTime t = env_.Now();
  char since[32];
  std::snprintf(since, sizeof since, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  const size_t total = planned_.size();
  auto applied = std::make_shared<size_t>(0);
  auto next_of = [this](const std::string& done) {
    for (int n : planned_)
      if ("Update" + Number4(n) > done) return "Update" + Number4(n);
    return std::string();
  };
  if (terminal_ && total > 0) {
    out_ << "[0/" << total << "] Update" << Number4(planned_.front()) << " running" << std::flush;
  }
  follower_ = std::make_unique<RunLogFollower>(
      env_, AppendTrailingBackslash(dirs_.BackupDirectory) + kRunLogName, since,
      [this, total, applied, next_of](const RunLogEvent& e) {
        if (e.name == "end") return;
        if (e.outcome == "applied") ++*applied;
        std::string line = e.name + " " + e.outcome;
        if (!e.message.empty()) line += ": " + e.message;
        char count[32];
        std::snprintf(count, sizeof count, "[%zu/%zu] ", *applied, total);
        if (terminal_) {
          const std::string next =
              e.outcome == "applied" || e.outcome == "not needed" ? next_of(e.name) : std::string();
          std::string shown = count + line + (next.empty() ? "" : ", " + next + " running");
          // Pads over what the line showed before.
          out_ << "\r" << shown << std::string(shown.size() < 79 ? 79 - shown.size() : 0, ' ')
               << std::flush;
        } else {
          out_ << "progress: " << count << line << "\n" << std::flush;
        }
      });
  follower_->Start();
}

void CallReport::FinishProgress() {
  if (follower_ == nullptr) return;
  follower_->Stop();
  if (terminal_) out_ << "\n";
}

// ---- the reindex

void CallReport::BeforeReindex() {
  if (!have_dirs_) return;
  const std::string ini = FindConfigurationFile(env_, dirs_);
  if (!ini.empty()) {
    for (const std::string& name : ListedTableNames(env_, ini)) {
      LiveTable t;
      t.path = dirs_.DataDirectory + name + ".DBF";
      t.where = ": " + name + ".";
      t.has_index = env_.FileExists(dirs_.DataDirectory + name + ".MDX");
      t.may_lack_index = platform::EqualsIgnoreCase(name, "UTILMAST");
      tables_.push_back(t);
    }
  }
  for (const std::string& path : ListArchiveTables(env_, dirs_)) {
    // The table's name ends at the first "." of the file name.
    const size_t dot = path.find('.', path.rfind('\\') + 1);
    LiveTable t;
    t.path = path.substr(0, dot) + ".DBF";
    t.where = path.substr(0, dot) + ".";
    tables_.push_back(t);
  }
  for (LiveTable& t : tables_) {
    if (env_.FileExists(t.path)) (void)CheckDbfHeader(env_, t.path, &t.header);
  }
}

void CallReport::AfterReindex(int32_t result, const std::string& morv_err) {
  if (!have_dirs_) return;
  // The walk stops at the table its message names; those before it were
  // repaired and reindexed.
  size_t reached = tables_.size();
  if (result != 0) {
    reached = 0;
    while (reached < tables_.size() && !ContainsNoCase(morv_err, tables_[reached].where)) ++reached;
    if (reached == tables_.size()) reached = 0;  // stopped before any table
  }
  size_t reindexed = 0;
  for (size_t i = 0; i < reached; ++i) reindexed += tables_[i].has_index ? 1 : 0;
  out_ << "tables reindexed: " << reindexed << "\n";
  for (size_t i = 0; i < reached; ++i) {
    const LiveTable& t = tables_[i];
    if (!t.has_index) {
      out_ << "  skipped (no index): " << t.path << "\n";
      continue;
    }
    out_ << "  " << t.path << "\n";
    if (t.header.empty()) continue;
    std::vector<std::string> now;
    const bool read = CheckDbfHeader(env_, t.path, &now).ok();
    for (const std::string& f : t.header)
      out_ << "    header " << (read && now.empty() ? "repaired" : "still wrong") << ": " << f
           << "\n";
  }
  if (reached < tables_.size()) {
    out_ << "stopped at: " << tables_[reached].path
         << " (tables not reached: " << tables_.size() - reached - 1 << ")\n";
  }
}

// ---- the revenue charges

void CallReport::AfterBackup() {
  if (!have_dirs_) return;
  const std::string dump = dirs_.PrivateDirectory + kDumpName;
  long lines = 0;
  if (!ForEachLine(env_, dump, [&](const std::string&) { ++lines; })) {
    out_ << "charge dump: none written (" << dump << ")\n";
    return;
  }
  out_ << "charges backed up: " << lines << " to " << dump << "\n";
}

void CallReport::BeforeRestore() {
  if (!have_dirs_) return;
  long lines = 0;
  if (ForEachLine(env_, dirs_.PrivateDirectory + kDumpName, [&](const std::string&) { ++lines; }))
    dump_lines_ = lines;
}

void CallReport::AfterRestore(int32_t result) {
  if (!have_dirs_) return;
  const std::string dump = dirs_.PrivateDirectory + kDumpName;
  if (dump_lines_ < 0) {
    out_ << "charge dump: none (" << dump << "), nothing to restore\n";
    return;
  }
  // The lines the restore uses (a code of four characters, a charge other
  // than 0) whose record in revcode now holds that charge.
  engine::EngineContext context(env_);
  engine::OpenTable revcode(context.get());
  const bool opened = revcode.Open(dirs_.DataDirectory + "revcode.dbf").ok() &&
                      revcode.OpenIndex(dirs_.DataDirectory + "revcode.mdx").ok();
  engine::DATA4* table = revcode.data();
  engine::TAG4* tag = opened ? engine::d4tag(table, "BY_CODE") : nullptr;
  engine::FIELD4* charge = opened ? engine::d4field(table, "REV_CHGS") : nullptr;
  long usable = 0, held = 0;
  if (tag != nullptr && charge != nullptr && engine::d4tagSelectP(table, tag) >= 0) {
    (void)ForEachLine(env_, dump, [&](const std::string& line) {
      if (line.find('|') != 4) return;
      const double value = ParseCharge(std::string_view(line).substr(5));
      if (value == 0) return;
      ++usable;
      double stored = 0;
      if (engine::d4seek(table, line.substr(0, 4).c_str()) == 0 &&
          engine::f4double2(charge, &stored) >= 0 && FormatCharge(stored) == FormatCharge(value))
        ++held;
    });
  }
  // It only read: nothing its close could lose.
  (void)revcode.Close();
  out_ << "charge dump: " << dump << " (" << dump_lines_ << " lines, " << usable
       << " with a four-character code and a charge)\n";
  if (tag == nullptr || charge == nullptr) {
    out_ << "revcode cannot be read to tell which charges it holds\n";
    return;
  }
  out_ << "charges " << (result == 0 ? "restored" : "in revcode after the failed restore") << ": "
       << held << " of " << usable << "\n";
}

}  // namespace morv::host
