// The journal's and the marker's text forms and their reading and writing
// (see journal.h).
#include "updates/journal.h"

#include <charconv>

#include "updates/durable_files.h"

namespace morv {
namespace {

constexpr const char* kJournalHeader = "morv journal 2";
constexpr const char* kMarkerHeader = "morv run 1";
// Far beyond any journal (a few hundred bytes per table and directory).
constexpr size_t kMaxJournalBytes = 16u << 20;
constexpr size_t kMaxMarkerBytes = 64u << 10;

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

const char* RuleName(MemoRule rule) {
  switch (rule) {
    case MemoRule::NoMemo:
      return "none";
    case MemoRule::MemoRequired:
      return "required";
    case MemoRule::MemoIfPresent:
      return "present";
  }
  return "none";
}

bool ParseRule(std::string_view text, MemoRule* rule) {
  if (text == "none")
    *rule = MemoRule::NoMemo;
  else if (text == "required")
    *rule = MemoRule::MemoRequired;
  else if (text == "present")
    *rule = MemoRule::MemoIfPresent;
  else
    return false;
  return true;
}

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    fields.push_back(line.substr(pos, tab == std::string_view::npos ? line.npos : tab - pos));
    if (tab == std::string_view::npos) return fields;
    pos = tab + 1;
  }
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

bool ParseNumber(std::string_view text, int* number) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *number);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && *number >= 0;
}

std::string Identity(const RunIdentity& run) {
  return run.stamp + "\t" + run.computer + "\t" + run.install_directory;
}

bool ParseIdentity(const std::vector<std::string_view>& f, size_t at, RunIdentity* run) {
  if (f.size() < at + 3) return false;
  run->stamp = std::string(f[at]);
  run->computer = std::string(f[at + 1]);
  run->install_directory = std::string(f[at + 2]);
  return true;
}

std::string Hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = digits[v & 15];
  return out;
}

bool ParseHex(std::string_view text, uint64_t* v) {
  if (text.size() != 16) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), *v, 16);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseSize(std::string_view text, uint64_t* v) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *v);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

Status Fail(const std::string& why) { return Status::Corrupt(why); }

}  // namespace

bool RunIdentity::SameWorkstation(const RunIdentity& other) const {
  return SameText(computer, other.computer) && SameText(install_directory, other.install_directory);
}

std::string FormatJournal(const Journal& journal) {
  std::string out = std::string(kJournalHeader) + "\n";
  out += "run\t" + Identity(journal.run) + "\t" + journal.data_directory + "\n";
  out += "running\t" + std::to_string(journal.running) + "\n";
  for (const JournalEntry& e : journal.entries) {
    out += "update\t" + std::to_string(e.number) + "\n";
    for (const RestoreStep& s : e.steps) {
      switch (s.kind) {
        case RestoreStep::Kind::kTable:
        case RestoreStep::Kind::kClaimTable:
          out += s.kind == RestoreStep::Kind::kTable ? "table\t" : "claim\t";
          out += s.backup + "\t" + s.live + "\t" + s.table + "\t" + RuleName(s.rule) + "\n";
          break;
        case RestoreStep::Kind::kRemove:
          out += "remove\t" + s.live + "\n";
          break;
      }
    }
  }
  for (const FileState& f : journal.states)
    out += "state\t" + f.path + "\t" + std::to_string(f.size) + "\t" + Hex(f.hash) + "\n";
  if (journal.done) out += "done\n";
  return out + "end\n";
}

Status ParseJournal(std::string_view text, Journal* journal) {
  *journal = Journal();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || lines.front() != kJournalHeader) return Fail("no journal header");
  if (lines.back() != "end") return Fail("the journal does not end");
  bool have_run = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> f = Split(lines[i]);
    const std::string where = "line " + std::to_string(i + 1);
    if (f[0] == "run") {
      if (f.size() != 5 || !ParseIdentity(f, 1, &journal->run)) return Fail(where);
      journal->data_directory = std::string(f[4]);
      have_run = true;
    } else if (f[0] == "running") {
      if (f.size() != 2 || !ParseNumber(f[1], &journal->running)) return Fail(where);
    } else if (f[0] == "update") {
      JournalEntry e;
      if (f.size() != 2 || !ParseNumber(f[1], &e.number)) return Fail(where);
      journal->entries.push_back(std::move(e));
    } else if (f[0] == "table" || f[0] == "claim") {
      RestoreStep s;
      s.kind = f[0] == "table" ? RestoreStep::Kind::kTable : RestoreStep::Kind::kClaimTable;
      if (journal->entries.empty() || f.size() != 5 || f[1].empty() || f[2].empty() ||
          f[3].empty() || !ParseRule(f[4], &s.rule))
        return Fail(where);
      s.backup = std::string(f[1]);
      s.live = std::string(f[2]);
      s.table = std::string(f[3]);
      journal->entries.back().steps.push_back(std::move(s));
    } else if (f[0] == "state") {
      FileState st;
      if (f.size() != 4 || f[1].empty() || !ParseSize(f[2], &st.size) || !ParseHex(f[3], &st.hash))
        return Fail(where);
      st.path = std::string(f[1]);
      journal->states.push_back(std::move(st));
    } else if (f[0] == "done") {
      if (f.size() != 1) return Fail(where);
      journal->done = true;
    } else if (f[0] == "remove") {
      if (journal->entries.empty() || f.size() != 2 || f[1].empty()) return Fail(where);
      RestoreStep s;
      s.kind = RestoreStep::Kind::kRemove;
      s.live = std::string(f[1]);
      journal->entries.back().steps.push_back(std::move(s));
    } else {
      return Fail(where + ": unknown line");
    }
  }
  if (!have_run) return Fail("no run line");
  return Status::OK();
}

std::string FormatRunMarker(const RunMarker& marker) {
  return std::string(kMarkerHeader) + "\n" + Identity(marker.run) + "\t" +
         std::to_string(marker.running) + "\n";
}

Status ParseRunMarker(std::string_view text, RunMarker* marker) {
  *marker = RunMarker();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 2 || lines[0] != kMarkerHeader) return Fail("not a run marker");
  const std::vector<std::string_view> f = Split(lines[1]);
  if (f.size() != 4 || !ParseIdentity(f, 0, &marker->run) || !ParseNumber(f[3], &marker->running))
    return Fail("line 2");
  return Status::OK();
}

Status ReadJournal(platform::Env& env, const std::string& path, Journal* journal) {
  std::string text;
  MORV_RETURN_IF_ERROR(ReadSmallRegularFile(env, path, kMaxJournalBytes, &text));
  Status s = ParseJournal(text, journal);
  return s.ok() ? s : Status::Corrupt(path, s.message());
}

Status ReadRunMarker(platform::Env& env, const std::string& path, RunMarker* marker) {
  std::string text;
  MORV_RETURN_IF_ERROR(ReadSmallRegularFile(env, path, kMaxMarkerBytes, &text));
  Status s = ParseRunMarker(text, marker);
  return s.ok() ? s : Status::Corrupt(path, s.message());
}

Status WriteJournal(platform::Env& env, const std::string& path, const Journal& journal) {
  return WriteRegularFileWhole(env, path, FormatJournal(journal));
}

Status WriteRunMarker(platform::Env& env, const std::string& path, const RunMarker& marker) {
  return WriteRegularFileWhole(env, path, FormatRunMarker(marker));
}

}  // namespace morv
