// PlanRecovery, CarryOutRecovery, AbandonInterruptedRun (recovery.h).
#include "updates/recovery.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/failure.h"
#include "common/messages.h"
#include "platform/ascii.h"
#include "updates/durable_files.h"
#include "updates/fingerprint.h"
#include "updates/run_journal.h"
#include "updates/table_files.h"

namespace morv {
namespace {

// A path with "\" for "/", without "." or ".." parts or doubled separators,
// in its case: "X:\..." for a drive (a drive-relative "X:name" read as
// from the drive's top, as the check below compares it), "\\server\..."
// for a share, a trailing "\" kept. The steps act on this form of the
// paths the check approved, so that nothing resolves ".." differently (a
// link followed before it) or reads "X:name" from another folder. Empty
// when ".." climbs above the root.
std::string Tidied(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  std::string root;
  size_t pos = 0;
  if (p.size() >= 2 && p[1] == ':') {
    root = p.substr(0, 2) + "\\";
    pos = 2;
  } else if (p.rfind("\\\\", 0) == 0) {
    root = "\\\\";
  } else if (!p.empty() && p[0] == '\\') {
    root = "\\";
  }
  std::vector<std::string> parts;
  while (pos <= p.size()) {
    size_t cut = p.find('\\', pos);
    if (cut == std::string::npos) cut = p.size();
    const std::string part = p.substr(pos, cut - pos);
    pos = cut + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "\\") + parts[i];
  if (!parts.empty() && !p.empty() && p.back() == '\\') out += '\\';
  return out;
}

// Tidied, upper-cased, without a trailing "\", for comparing; empty when
// ".." climbs above the root.
std::string Resolved(const std::string& path) {
  std::string t = Tidied(path);
  if (t.empty()) return t;
  while (t.size() > 1 && t.back() == '\\' && t != "\\\\") t.pop_back();
  return platform::AsciiUppercase(t);
}

// A name with nothing but letters, digits, "_", "-", " " and ".", and not
// "." or "..": no separator, drive or wildcard.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == ' ' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The claim directory entry a resolved path is, below the resolved `base`:
// "" for base itself, "ARCHUB92\NAME" or "ARCH1500\NAME"; false otherwise.
bool ClaimEntryBelow(const std::string& path, const std::string& base, std::string* entry) {
  if (path == base) {
    entry->clear();
    return true;
  }
  if (path.compare(0, base.size() + 1, base + "\\") != 0) return false;
  const std::string rest = path.substr(base.size() + 1);
  const size_t cut = rest.find('\\');
  if (cut == std::string::npos) return false;
  const std::string archive = rest.substr(0, cut), name = rest.substr(cut + 1);
  if ((archive != "ARCHUB92" && archive != "ARCH1500") || !PlainName(name)) return false;
  *entry = rest;
  return true;
}

bool HasTable(const CatalogueRow& row, const std::string& table) {
  for (const std::string& t : row.tables)
    if (platform::EqualsIgnoreCase(t, table)) return true;
  return false;
}

Status Refuse(const std::string& why) { return Status::Corrupt(why); }

// Every step one the catalogue's own update writes for this installation
// (recovery.h); Corrupt saying why not.
Status CheckJournal(const Journal& j, const Directories& dirs, const std::string& computer,
                    const std::vector<CatalogueRow>& catalogue) {
  const std::string data = Resolved(dirs.DataDirectory), backup = Resolved(dirs.BackupDirectory);
  if (!platform::EqualsIgnoreCase(j.run.computer, computer) ||
      Resolved(j.run.install_directory) != Resolved(dirs.InstallDirectory) ||
      Resolved(j.data_directory) != data)
    return Refuse("it belongs to another installation (computer " + PrintableText(j.run.computer) +
                  ", InstallDirectory " + PrintableText(j.run.install_directory) +
                  ", DataDirectory " + PrintableText(j.data_directory) + ")");
  std::map<int, const CatalogueRow*> rows;
  for (const CatalogueRow& r : catalogue) rows[r.number] = &r;
  std::set<int> seen;
  for (const JournalEntry& e : j.entries) {
    const std::string where = "update " + std::to_string(e.number) + ": ";
    auto row_it = rows.find(e.number);
    if (row_it == rows.end()) return Refuse(where + "no such update");
    if (!seen.insert(e.number).second) return Refuse(where + "named twice");
    const CatalogueRow& row = *row_it->second;
    for (const RestoreStep& s : e.steps) {
      const std::string what = where + PrintableText(s.live) + ": ";
      if (s.kind == RestoreStep::Kind::kRemove) {
        if (row.procedure != UpdateProcedure::NewTable)
          return Refuse(what + "this update adds no file");
        const std::string p = Resolved(s.live);
        const size_t cut = p.find_last_of('\\');
        std::string entry;
        const std::string file = cut == std::string::npos ? p : p.substr(cut + 1);
        const size_t dot = file.rfind('.');
        if (cut == std::string::npos || !ClaimEntryBelow(p.substr(0, cut), data, &entry) ||
            dot == std::string::npos ||
            (file.substr(dot) != ".DBF" && file.substr(dot) != ".MDX") ||
            !HasTable(row, file.substr(0, dot)))
          return Refuse(what + "not a file this update adds");
        continue;
      }
      const bool claim = s.kind == RestoreStep::Kind::kClaimTable;
      if (row.procedure != (claim ? UpdateProcedure::ClaimArchive : UpdateProcedure::SingleTable))
        return Refuse(what + "this update makes no such step");
      if (!PlainName(s.table) || !HasTable(row, s.table))
        return Refuse(what + "table " + PrintableText(s.table) + " is not one of its tables");
      if (s.rule != row.memo_rule) return Refuse(what + "not the table's memo rule");
      std::string live_entry, backup_entry;
      const std::string live = Resolved(s.live), bak = Resolved(s.backup);
      if (!claim) {
        if (live != data || bak != backup)
          return Refuse(what + "not the data and backup directories");
      } else if (!ClaimEntryBelow(live, data, &live_entry) ||
                 !ClaimEntryBelow(bak, backup, &backup_entry) || live_entry != backup_entry) {
        return Refuse(what + "not a claim directory and its backup");
      }
    }
  }
  for (const FileState& f : j.states) {
    const std::string p = Resolved(f.path);
    if (p.compare(0, data.size() + 1, data + "\\") != 0)
      return Refuse("state of " + PrintableText(f.path) + ": outside the data directory");
  }
  return Status::OK();
}

std::string Upper(const std::string& s) { return platform::AsciiUppercase(s); }

// The files of a table a restore from `source` writes or removes in its live
// folder.
std::vector<std::string> LiveFiles(const RestoreStep& s) {
  if (s.kind == RestoreStep::Kind::kRemove) return {s.live};
  const std::string live = AppendTrailingBackslash(s.live) + s.table;
  if (s.rule == MemoRule::NoMemo) return {live + ".dbf", live + ".mdx"};
  return {live + ".dbf", live + ".dbt", live + ".mdx"};
}

RecoveryPlan Refused(RecoveryPlan plan, const std::string& message, const std::string& cause) {
  plan.kind = RecoveryPlan::Kind::kRefused;
  plan.message = message;
  plan.cause = cause;
  return plan;
}

std::string UnreadableJournal(const std::string& path, const std::string& why) {
  return msg::Format(msg::kNoJournal, {{"path", path}, {"why", PrintableText(why, 200)}});
}

}  // namespace

std::string PrintableText(const std::string& text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u < 32 || u == 127 ? '?' : c);
  }
  return out;
}

RecoveryPlan PlanRecovery(platform::Env& env, const Directories& dirs,
                          const std::vector<CatalogueRow>& catalogue) {
  RecoveryPlan plan;
  plan.marker_path = MarkerPath(dirs.DataDirectory);
  plan.journal_path = JournalPath(dirs);
  Status why;
  switch (StatPath(env, plan.marker_path, &why)) {
    case PathState::kMissing:
      break;
    case PathState::kUnknown:
      return Refused(plan, msg::Format(msg::kNoMarker, {{"path", plan.marker_path}}),
                     why.ToString());
    default: {
      plan.have_marker = true;
      Status s = ReadRunMarker(env, plan.marker_path, &plan.marker);
      if (!s.ok())
        return Refused(plan, msg::Format(msg::kNoMarker, {{"path", plan.marker_path}}),
                       s.ToString());
    }
  }
  RunIdentity me;
  me.install_directory = dirs.InstallDirectory;
  Status s = env.ComputerName(&me.computer);
  if (!s.ok())
    return Refused(plan, msg::kNoComputerName.text,
                   "reading the name of this computer: " + s.ToString());
  if (plan.have_marker && !plan.marker.run.SameWorkstation(me)) {
    plan.kind = RecoveryPlan::Kind::kOtherWorkstation;
    plan.message = msg::Format(msg::kInterruptedElsewhere,
                               {{"install", PrintableText(plan.marker.run.install_directory)}});
    plan.cause = plan.marker_path + " names computer " + PrintableText(plan.marker.run.computer) +
                 ", update " + std::to_string(plan.marker.running) + ", started " +
                 PrintableText(plan.marker.run.stamp);
    return plan;
  }

  switch (StatPath(env, plan.journal_path, &why)) {
    case PathState::kMissing:
      if (!plan.have_marker) return plan;
      return Refused(plan,
                     msg::Format(msg::kJournalGone,
                                 {{"path", plan.marker_path}, {"journal", plan.journal_path}}),
                     "no journal");
    case PathState::kUnknown:
      return Refused(plan, UnreadableJournal(plan.journal_path, why.ToString()), why.ToString());
    default:
      break;
  }
  plan.have_journal = true;
  s = ReadJournal(env, plan.journal_path, &plan.journal);
  if (!s.ok())
    return Refused(plan, UnreadableJournal(plan.journal_path, s.ToString()), s.ToString());
  if (Status bad = CheckJournal(plan.journal, dirs, me.computer, catalogue); !bad.ok())
    return Refused(plan, UnreadableJournal(plan.journal_path, bad.message()), bad.message());
  for (JournalEntry& e : plan.journal.entries) {
    for (RestoreStep& step : e.steps) {
      step.live = Tidied(step.live);
      if (step.kind != RestoreStep::Kind::kRemove) step.backup = Tidied(step.backup);
    }
  }
  for (FileState& f : plan.journal.states) f.path = Tidied(f.path);
  if (plan.journal.done || plan.journal.entries.empty()) {
    plan.kind = RecoveryPlan::Kind::kFinished;
    return plan;
  }

  // The steps, newest update first, each from the folder it copies.
  for (auto e = plan.journal.entries.rbegin(); e != plan.journal.entries.rend(); ++e) {
    for (const RestoreStep& step : e->steps) {
      RecoveryStep r{e->number, step, ""};
      if (step.kind != RestoreStep::Kind::kRemove) {
        const std::string b = AppendTrailingBackslash(step.backup);
        r.source = StatPath(env, b + "original\\" + step.table + ".dbf") == PathState::kFile
                       ? b + "original\\"
                       : b;
      }
      plan.steps.push_back(std::move(r));
    }
  }
  if (!plan.have_marker || plan.marker.run.stamp != plan.journal.run.stamp)
    return Refused(
        plan,
        msg::Format(msg::kMarkerGone, {{"path", plan.journal_path}, {"marker", plan.marker_path}}),
        plan.have_marker ? "the marker names another call" : "no marker");

  for (const RecoveryStep& r : plan.steps) {
    if (r.step.kind == RestoreStep::Kind::kRemove) continue;
    std::vector<std::string> needed = {".dbf", ".mdx"};
    if (r.step.rule == MemoRule::MemoRequired) needed.push_back(".dbt");
    for (const std::string& ext : needed) {
      const std::string file = r.source + r.step.table + ext;
      if (StatPath(env, file) != PathState::kFile)
        return Refused(plan,
                       msg::Format(msg::kBackupGone, {{"path", plan.journal_path}, {"file", file}}),
                       file + " is missing");
    }
  }

  // Each live file a step writes is missing or as the interrupted call may
  // have left it: as an update left it (its recorded states) or as it was
  // before one (a backup a step copies back, or its "original\" copy; the
  // journal records no state of these, they are there to compare with).
  std::map<std::string, std::vector<const FileState*>> states;
  for (const FileState& f : plan.journal.states) states[Upper(f.path)].push_back(&f);
  std::map<std::string, std::vector<std::string>> backups;
  for (const RecoveryStep& r : plan.steps) {
    if (r.step.kind == RestoreStep::Kind::kRemove) continue;
    const std::string b = AppendTrailingBackslash(r.step.backup);
    const std::string live = AppendTrailingBackslash(r.step.live) + r.step.table;
    for (const char* ext : {".dbf", ".dbt", ".mdx"})
      for (const std::string& from :
           {b + r.step.table + ext, b + "original\\" + r.step.table + ext})
        backups[Upper(live + ext)].push_back(from);
  }
  std::set<std::string> looked, changed;
  std::string first_cause;
  for (const RecoveryStep& r : plan.steps) {
    for (const std::string& file : LiveFiles(r.step)) {
      if (!looked.insert(Upper(file)).second) continue;
      Fingerprint fp;
      s = FingerprintFile(env, file, &fp);
      if (s.IsNotFound()) continue;
      bool known = false;
      if (s.ok())
        for (const FileState* f : states[Upper(file)])
          known = known || (f->size == fp.size && f->hash == fp.hash);
      // A backup that cannot be read matches nothing; the table is then
      // refused as changed, which changes nothing.
      for (const std::string& from : backups[Upper(file)]) {
        if (known || !s.ok()) break;
        Fingerprint before;
        known = FingerprintFile(env, from, &before).ok() && before.size == fp.size &&
                before.hash == fp.hash;
      }
      if (known) continue;
      const std::string table = r.step.kind == RestoreStep::Kind::kRemove
                                    ? file
                                    : r.step.table + " in " + AppendTrailingBackslash(r.step.live);
      if (changed.insert(table).second) plan.changed_tables.push_back(table);
      if (first_cause.empty())
        first_cause = s.ok() ? file + " holds " + std::to_string(fp.size) +
                                   " bytes that the interrupted update did not leave"
                             : "reading " + file + ": " + s.ToString();
    }
  }
  if (!plan.changed_tables.empty()) {
    std::string which = plan.changed_tables.front();
    if (plan.changed_tables.size() > 1)
      which += " (and " + std::to_string(plan.changed_tables.size() - 1) + " more)";
    return Refused(plan, msg::Format(msg::kTablesChanged, {{"tables", which}}), first_cause);
  }
  plan.kind = RecoveryPlan::Kind::kRollBack;
  return plan;
}

CallStatus CarryOutRecovery(platform::Env& env, const Directories& dirs, const RecoveryPlan& plan,
                            RunLog* log) {
  switch (plan.kind) {
    case RecoveryPlan::Kind::kNothing:
      return CallStatus::OK();
    case RecoveryPlan::Kind::kOtherWorkstation:
      return CallStatus::Failed(plan.message, Status::Busy(plan.cause));
    case RecoveryPlan::Kind::kRefused:
      // What was found contradicts what the journal and the marker say.
      return CallStatus::Failed(plan.message, Status::Corrupt(plan.cause));
    case RecoveryPlan::Kind::kFinished: {
      Status s = RetireJournal(env, plan.journal_path, nullptr,
                               plan.have_marker ? plan.marker_path : std::string());
      if (s.ok()) return CallStatus::OK();
      return CallStatus::Failed(msg::Format(msg::kJournalNotRemoved, {{"path", plan.journal_path}}),
                                StepFailed("retiring " + plan.journal_path, s));
    }
    case RecoveryPlan::Kind::kRollBack:
      break;
  }
  // Newest update first, as the driver's roll-back; each step and update
  // reported as the run's roll-back reports them.
  const Journal& journal = plan.journal;
  auto report = [log](UpdateProgress p) {
    p.recovery = true;
    if (log != nullptr) log->Report(p);
  };
  UpdateProgress started{UpdateProgress::Step::kRollBackStarted, 0};
  started.count = static_cast<int>(journal.entries.size());
  started.message =
      "call of " + PrintableText(journal.run.stamp) + " on " + PrintableText(journal.run.computer);
  report(started);
  std::vector<JournalEntry> unrestored;
  std::string first_cause;
  bool space_only = true;
  std::set<std::string> blocked;
  int failures = 0;
  auto failed = [&](int number, const Status& cause) {
    if (first_cause.empty()) first_cause = CauseText(cause);
    space_only = space_only && IsSpaceShortage(cause);
    UpdateProgress p{UpdateProgress::Step::kRestoreFailed, number};
    p.cause = CauseText(cause);
    report(p);
    ++failures;
  };
  for (auto e = journal.entries.rbegin(); e != journal.entries.rend(); ++e) {
    UpdateProgress done{UpdateProgress::Step::kRestored, e->number};
    const int failures_before = failures;
    JournalEntry left{e->number, RollBack(env, e->steps, &blocked,
                                          [&](const Status& cause) { failed(e->number, cause); })};
    done.count = failures - failures_before;
    if (done.count != 0) done.step = UpdateProgress::Step::kNotRestored;
    report(done);
    if (!left.steps.empty()) unrestored.insert(unrestored.begin(), std::move(left));
  }
  if (!unrestored.empty()) {
    Journal rest = journal;
    rest.entries = unrestored;
    // The journal on disk still names every update then: the next call puts
    // back again what is back already, or refuses a table used since.
    if (Status s = WriteJournal(env, plan.journal_path, rest); !s.ok())
      failed(journal.entries.back().number,
             StepFailed("writing " + plan.journal_path + " with only what is still to be put back",
                        s));
  }
  UpdateProgress ended{UpdateProgress::Step::kRollBackEnded, 0};
  ended.count = failures;
  report(ended);
  if (!unrestored.empty()) {
    const std::string message =
        msg::Format(msg::kNotRolledBack, {{"cause", PrintableText(first_cause, 300)}}) + "\r\n" +
        TablesKeptMessage(dirs.BackupDirectory, space_only);
    return CallStatus::Failed(
        message, Status(space_only ? Status::Code::kNoSpace : Status::Code::kIoError, first_cause));
  }
  Status s = RetireJournal(env, plan.journal_path, &journal, plan.marker_path);
  if (s.ok()) return CallStatus::OK();
  return CallStatus::Failed(msg::Format(msg::kJournalNotClosed, {{"path", plan.journal_path}}),
                            StepFailed("retiring " + plan.journal_path, s));
}

Status AbandonInterruptedRun(platform::Env& env, const RecoveryPlan& plan) {
  if (plan.kind == RecoveryPlan::Kind::kOtherWorkstation)
    return Status::InvalidArgument(plan.marker_path,
                                   "the interrupted update belongs to another workstation");
  if (!plan.have_journal && !plan.have_marker)
    return Status::InvalidArgument(plan.journal_path, "no interrupted update to retire");
  // A journal that can be read is closed first, so that every moment of
  // this reads as a finished call; one that cannot is simply removed.
  const bool readable = plan.have_journal && !plan.journal.run.stamp.empty();
  return RetireJournal(env, plan.have_journal ? plan.journal_path : std::string(),
                       readable ? &plan.journal : nullptr,
                       plan.have_marker ? plan.marker_path : std::string());
}

}  // namespace morv
