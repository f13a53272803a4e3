#include "call_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/messages.h"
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
#include "version_list.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::host {
namespace {

constexpr const char* kDumpName = "revupdmp.txt";
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kMaxLine = 1024;

// Every line of a text file (CR, LF or CR LF ends one), a block at a time;
// not OK when it cannot be opened or read (the lines before a read error
// are visited).
[[nodiscard]] Status ForEachLine(platform::Env& env, const std::string& path,
                                 const std::function<void(const std::string&)>& visit) {
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file));
  std::string block(kBlock, '\0'), line;
  uint64_t offset = 0;
  bool cr = false;
  Status read;
  for (;;) {
    size_t got = 0;
    read = file->Read(offset, block.data(), block.size(), &got);
    if (!read.ok() || got == 0) break;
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
  // It only read: nothing its close could lose.
  (void)file->Close();
  return read;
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
  // The result alone does not tell a version the table lacks, or one with
  // nothing to run, from a run of updates.
  if (plan.version_ok) version_note_ = VersionTableNote(plan.outcome, plan.version);
  for (const PlannedRow& row : plan.rows)
    if (row.outcome == RowOutcome::kNeeded || row.outcome == RowOutcome::kFails)
      planned_.push_back(row.number);
  terminal_ = platform::StandardOutputIsTerminal();
  const platform::LocalTime t = env_.Now();
  char since[32];
  std::snprintf(since, sizeof since, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  if (terminal_ && !planned_.empty()) {
    Show("[0/" + std::to_string(planned_.size()) + "] Update" +
             msg::UpdateNumber(planned_.front()) + " running",
         false);
  }
  follower_ = std::make_unique<RunLogFollower>(
      env_, AppendTrailingBackslash(dirs_.BackupDirectory) + kRunLogName, since,
      [this](const RunLogEvent& e) { Tell(e); });
  follower_->Start();
}

void CallReport::Show(const std::string& text, bool permanent) {
  if (!terminal_) {
    out_ << "progress: " << text << "\n" << std::flush;
    return;
  }
  // Pads over what the line showed before; a permanent line stays above
  // the next one.
  out_ << "\r" << text << std::string(text.size() < 79 ? 79 - text.size() : 0, ' ');
  if (permanent) out_ << "\n";
  line_open_ = !permanent;
  out_ << std::flush;
}

std::string CallReport::NextPlanned(const std::string& done) const {
  for (int n : planned_)
    if ("Update" + msg::UpdateNumber(n) > done) return "Update" + msg::UpdateNumber(n);
  return std::string();
}

void CallReport::Tell(const RunLogEvent& e) {
  events_.push_back(e);
  if (e.name == "end") return;
  if (e.name == "updates") {
    // After a recovery the count is of the catalogue's updates in the run
    // ("0092 to 0203"), each one done when applied or found not needed.
    const int first = std::atoi(e.outcome.c_str());
    const size_t to = e.outcome.find(" to ");
    const int last = to == std::string::npos ? first : std::atoi(e.outcome.c_str() + to + 4);
    range_total_ = 0;
    for (const CatalogueRow& row : UpdateCatalogue())
      range_total_ += row.number >= first && row.number <= last ? 1 : 0;
    return;
  }
  if (e.name == "recovery" || e.name == "roll-back") {
    if (e.outcome == "started") {
      rollback_total_ = std::atoi(e.detail.c_str());
      rollback_done_ = 0;
      // The plan was made before the interrupted call was rolled back: what
      // the call then does is not what it counted.
      if (e.name == "recovery") plan_counts_ = false;
      Show(e.name == "recovery" ? "roll-back of the interrupted " + e.cause + ": " + e.detail
                                : "roll-back: " + e.detail,
           true);
    } else {
      Show("roll-back ended: " + e.detail, true);
    }
    return;
  }
  const bool rolling_back = e.outcome == "rolled back" || e.outcome == "not rolled back" ||
                            e.outcome == "roll-back step failed";
  if (rolling_back) {
    // A failed step belongs to the update whose roll-back is under way.
    if (e.outcome != "roll-back step failed") ++rollback_done_;
    const int at = e.outcome == "roll-back step failed" ? rollback_done_ + 1 : rollback_done_;
    std::string line = "[roll-back " + std::to_string(at) + "/" + std::to_string(rollback_total_) +
                       "] " + e.name + " " + e.outcome;
    if (e.outcome == "roll-back step failed")
      line += ": " + (e.cause.empty() ? std::string("cause not known") : e.cause);
    else if (!e.detail.empty())
      line += ": " + e.detail;
    Show(line, e.outcome != "rolled back");
    return;
  }
  if (e.outcome == "applied") ++applied_;
  ++done_;
  const std::string count = plan_counts_
                                ? std::to_string(applied_) + "/" + std::to_string(planned_.size())
                                : std::to_string(done_) + "/" + std::to_string(range_total_);
  std::string line = "[" + count + "] " + e.name + " " + e.outcome;
  if (!e.detail.empty()) line += ": " + e.detail;
  const bool failed = e.outcome == "failed";
  if (terminal_ && !failed && plan_counts_) {
    const std::string next = NextPlanned(e.name);
    if (!next.empty()) line += ", " + next + " running";
  }
  Show(line, failed);
}

void CallReport::FinishProgress() {
  if (follower_ == nullptr) return;
  follower_->Stop();
  if (terminal_ && line_open_) out_ << "\n";
  if (!version_note_.empty()) out_ << version_note_ << "\n";
}

std::vector<std::string> CallReport::UpdateCauses(const std::string& morv_err) const {
  std::vector<std::string> causes;
  const std::string first_line = morv_err.substr(0, morv_err.find_first_of("\r\n"));
  int steps = 0;
  for (const RunLogEvent& e : events_) {
    if (e.outcome == "failed" && e.name != "end" && e.detail == first_line)
      causes.push_back("cause: " + (e.cause.empty() ? std::string("not known") : e.cause));
    if (e.outcome == "roll-back step failed") ++steps;
  }
  if (steps > 0)
    causes.push_back(std::to_string(steps) + (steps == 1 ? " roll-back step" : " roll-back steps") +
                     " could not be done (each above, with its cause)");
  return causes;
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
    if (!env_.FileExists(t.path)) continue;
    (void)CheckDbfHeader(env_, t.path, &t.header);
    t.index_problem = IndexProblem(t.path);
  }
}

// Why the table's production index cannot be opened; empty when it opens
// or the table has none.
std::string CallReport::IndexProblem(const std::string& dbf) const {
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  options.without_memo = true;
  std::unique_ptr<xbase::Table> table;
  if (!xbase::Table::Open(env_, dbf, options, &table).ok()) return std::string();
  const std::string mdx = xbase::mdx::MdxPathFor(dbf);
  std::string problem;
  if (!env_.FileExists(mdx)) {
    if (table->header().production_index) problem = "missing";
  } else {
    std::unique_ptr<xbase::mdx::MdxFile> index;
    Status s = xbase::mdx::MdxFile::Open(env_, mdx, table->schema(), false, &index);
    if (s.ok()) {
      (void)index->Close();
    } else {
      problem = s.message();
    }
  }
  (void)table->Close();
  return problem;
}

void CallReport::AfterReindex(int32_t result, const std::string& morv_err) {
  if (!have_dirs_) return;
  // The walk stops at the table its message names; those before it were
  // repaired and reindexed.
  size_t reached = tables_.size();
  bool before_any = false;
  if (result != 0) {
    reached = 0;
    while (reached < tables_.size() && !ContainsNoCase(morv_err, tables_[reached].where)) ++reached;
    // A message that names no table stopped the call before the first.
    before_any = reached == tables_.size();
    if (before_any) reached = 0;
  }
  size_t reindexed = 0;
  std::vector<bool> rebuilt(tables_.size());
  for (size_t i = 0; i < reached; ++i) {
    // An index the reindex made anew where there was none.
    rebuilt[i] = !tables_[i].index_problem.empty() && IndexProblem(tables_[i].path).empty();
    reindexed += tables_[i].has_index || rebuilt[i] ? 1 : 0;
  }
  out_ << "tables reindexed: " << reindexed << "\n";
  for (size_t i = 0; i < reached; ++i) {
    const LiveTable& t = tables_[i];
    if (!t.has_index && !rebuilt[i]) {
      out_ << "  skipped (no index): " << t.path << "\n";
      continue;
    }
    out_ << "  " << t.path << "\n";
    if (rebuilt[i])
      out_ << "    index rebuilt from the tags known for the table (it was " << t.index_problem
           << ")\n";
    if (t.header.empty()) continue;
    std::vector<std::string> now;
    const bool read = CheckDbfHeader(env_, t.path, &now).ok();
    for (const std::string& f : t.header)
      out_ << "    header " << (read && now.empty() ? "repaired" : "still wrong") << ": " << f
           << "\n";
  }
  if (before_any) {
    out_ << "stopped before the first table (tables not reached: " << tables_.size() << ")\n";
  } else if (reached < tables_.size()) {
    out_ << "stopped at: " << tables_[reached].path
         << " (tables not reached: " << tables_.size() - reached - 1 << ")\n";
  }
}

// ---- the revenue charges

void CallReport::AfterBackup() {
  if (!have_dirs_) return;
  const std::string dump = dirs_.PrivateDirectory + kDumpName;
  long lines = 0;
  if (!ForEachLine(env_, dump, [&](const std::string&) { ++lines; }).ok()) {
    out_ << "charge dump: none written (" << dump << ")\n";
    return;
  }
  out_ << "charges backed up: " << lines << " to " << dump << "\n";
}

void CallReport::BeforeRestore() {
  if (!have_dirs_) return;
  long lines = 0;
  if (ForEachLine(env_, dirs_.PrivateDirectory + kDumpName, [&](const std::string&) {
        ++lines;
      }).ok())
    dump_lines_ = lines;
}

void CallReport::AfterRestore(int32_t result) {
  if (!have_dirs_) return;
  const std::string dump = dirs_.PrivateDirectory + kDumpName;
  if (dump_lines_ < 0) {
    out_ << "charge dump: none (" << dump << "), nothing to restore\n";
    return;
  }
  // The lines that set a charge (a code of the field's width that revcode
  // has, a charge other than 0), read as the restore reads them, and of
  // those the ones whose record holds that charge now.
  engine::EngineContext context(env_);
  engine::OpenTable revcode(context.get());
  const bool opened = revcode.Open(dirs_.DataDirectory + "revcode.dbf").ok() &&
                      revcode.OpenIndex(dirs_.DataDirectory + "revcode.mdx").ok();
  engine::DATA4* table = revcode.data();
  engine::TAG4* tag = opened ? engine::d4tag(table, "BY_CODE") : nullptr;
  engine::FIELD4* charge = opened ? engine::d4field(table, "REV_CHGS") : nullptr;
  engine::FIELD4* code = opened ? engine::d4field(table, "REV_CODE") : nullptr;
  long usable = 0, held = 0, unreadable = 0;
  Status read;
  if (tag != nullptr && charge != nullptr && code != nullptr &&
      engine::d4tagSelectP(table, tag) >= 0) {
    ChargeFields fields;
    fields.code_width = engine::f4len(code);
    fields.charge_width = engine::f4len(charge);
    fields.charge_decimals = engine::f4decimals(charge);
    bool first = true;
    read = ForEachLine(env_, dump, [&](const std::string& line) {
      ChargeLine parsed;
      std::string stored;
      const bool ok = ParseChargeLine(line, fields, first, &parsed).ok();
      first = false;
      if (!ok) {
        ++unreadable;
        return;
      }
      if (parsed.zero()) return;
      if (engine::d4seek(table, parsed.code.c_str()) != 0) return;
      ++usable;
      if (StoredCharge(parsed, fields, &stored).ok() && engine::f4str(charge) == stored) ++held;
    });
  }
  // It only read: nothing its close could lose.
  (void)revcode.Close();
  // Counts of part of the dump would pass for the restore's outcome.
  if (!read.ok()) {
    out_ << "charge dump: " << dump << " (" << dump_lines_
         << " lines) cannot be read again to tell which charges revcode holds: " << read.ToString()
         << "\n";
    return;
  }
  out_ << "charge dump: " << dump << " (" << dump_lines_ << " lines, " << usable
       << " with a charge for a code revcode has";
  if (unreadable > 0) out_ << ", " << unreadable << " the restore cannot read";
  out_ << ")\n";
  if (tag == nullptr || charge == nullptr || code == nullptr) {
    out_ << "revcode cannot be read to tell which charges it holds\n";
    return;
  }
  out_ << "charges " << (result == 0 ? "restored" : "in revcode after the failed restore") << ": "
       << held << " of " << usable << "\n";
}

std::vector<std::string> CallReport::Causes(const std::string& morv_err) const {
  std::vector<std::string> causes;
  if (export_ == "UpdateDatabaseStructures") causes = UpdateCauses(morv_err);
  if (causes.empty()) causes = CheckedCauses(morv_err);
  return causes;
}

std::vector<std::string> CallReport::CheckedCauses(const std::string& morv_err) const {
  std::vector<std::string> causes;
  if (ContainsNoCase(morv_err, msg::kNoDirectories.text)) {
    const std::string problem = InstallDirectoriesProblem(env_);
    if (!problem.empty()) causes.push_back("cause: " + problem);
    return causes;
  }
  if (!have_dirs_) return causes;
  if (export_ == "RestoreRevenueCodeChargeData") {
    const Status s = CheckRevenueChargeDump(env_, dirs_);
    if (!s.ok()) causes.push_back("cause: " + s.message());
  } else if (export_ == "ReindexAllDatabaseFiles") {
    // A table whose index the reindex could neither open nor rebuild.
    for (const LiveTable& t : tables_) {
      if (!ContainsNoCase(morv_err, t.where) || t.index_problem.empty()) continue;
      if (!IndexTagsKnown(env_, &dirs_, t.path))
        causes.push_back(
            "cause: " + xbase::mdx::MdxPathFor(t.path) + " is " +
            (t.index_problem == "missing" ? "missing" : "unreadable (" + t.index_problem + ")") +
            ", and the tags of this table's fields are not known: restore the table "
            "with its index from a backup");
    }
  }
  return causes;
}

}  // namespace morv::host
