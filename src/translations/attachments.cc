#include "translations/attachments.h"

#include <map>
#include <optional>

#include "translations/keyed_rows.h"

namespace morv::translations {

using namespace engine;

namespace {

constexpr const char* kOldNarratives[3] = {"A_TRIPNAR", "A_STRCNAR", "A_CHIDESC"};
constexpr const char* kNewNarratives[3] = {"A_TRIPDSC", "A_STRCDSC", "A_CHIRDSC"};

const NarrativeItem* FindLine(const LineList& lines, const std::string& line) {
  for (const auto& [text, item] : lines) {
    if (text == line) return &item;
  }
  return nullptr;
}

// The decimal text of an integer field ("LINE"), as the line list keys it.
Status LineText(FIELD4* field, std::string* text) {
  long n = 0;
  MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(field), &n));
  *text = std::to_string(n);
  return Status::OK();
}

}  // namespace

std::string CleanNarrativeText(std::string_view text) {
  // Replacing the pairs one at a time and trimming after each gives the
  // same text as one pass: trimming only ever removes characters that the
  // pass turns into blanks at the ends.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c < 32 || c > 126 ? ' ' : static_cast<char>(c);
  }
  return std::string(TrimBelow33(out));
}

Status WriteClaimNarratives(const NewAttachments& target, long claim, const LineList& lines) {
  TranslationTable& t = *target.table;
  // Why the visitor stopped the walk.
  Status failed;
  auto visit = [&]() -> Status {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(t.Deleted(&deleted));
    if (deleted) return Status::OK();
    std::string line;
    MORV_RETURN_IF_ERROR(LineText(target.line, &line));
    const NarrativeItem* item = FindLine(lines, line);
    if (item == nullptr) return Status::OK();
    MORV_RETURN_IF_ERROR(t.LockCurrent());
    for (int i = 0; i < 3; ++i) {
      if (item->texts[i].empty()) continue;
      if (f4memoAssign(target.memo[i], item->texts[i].c_str()) != r4success) {
        Status s = t.Check(std::string("assigning ") + kNewNarratives[i]);
        return s.ok() ? TranslationFailed(t.path() + ": assigning " + kNewNarratives[i]) : s;
      }
    }
    return Status::OK();
  };
  Walk walk = Walk::kDone;
  MORV_RETURN_IF_ERROR(WalkKey(
      t, ClaimKey(claim),
      [&] {
        failed = visit();
        return failed.ok();
      },
      &walk));
  return failed;
}

Status TranslateUpdate0165(const TranslationCall& call) {
  TranslationTable old_table(call.c4);
  TranslationTable new_table(call.c4);
  int old_top = r4eof;
  MORV_RETURN_IF_ERROR(old_table.Open(call.old_directory, "bsattach"));
  MORV_RETURN_IF_ERROR(old_table.SelectTop("L_CLAIM", &old_top));
  MORV_RETURN_IF_ERROR(new_table.Open(call.new_directory, "bsattach"));
  MORV_RETURN_IF_ERROR(new_table.SelectTop("L_CLAIM"));
  FIELD4* claim_field = nullptr;
  FIELD4* line_field = nullptr;
  MORV_RETURN_IF_ERROR(old_table.Require("CLAIM", &claim_field));
  MORV_RETURN_IF_ERROR(old_table.Require("LINE", &line_field));
  FIELD4* old_memo[3];
  for (int i = 0; i < 3; ++i) old_memo[i] = old_table.Optional(kOldNarratives[i]);
  // An old structure without the narratives has nothing to carry over; the
  // new table is left exactly as the common field copy made it.
  for (FIELD4* f : old_memo) {
    if (f == nullptr) return CloseAll({&new_table, &old_table});
  }
  NewAttachments target;
  target.table = &new_table;
  MORV_RETURN_IF_ERROR(new_table.Require("LINE", &target.line));
  for (int i = 0; i < 3; ++i) {
    MORV_RETURN_IF_ERROR(new_table.Require(kNewNarratives[i], &target.memo[i]));
  }

  std::optional<long> current;
  LineList lines;
  bool at_end = old_top == r4eof;
  while (!at_end) {
    bool deleted = false;
    MORV_RETURN_IF_ERROR(old_table.Deleted(&deleted));
    if (!deleted) {
      long claim = 0;
      MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(claim_field), &claim));
      if (claim != current) {
        if (!lines.empty()) MORV_RETURN_IF_ERROR(WriteClaimNarratives(target, *current, lines));
        current = claim;
        lines.clear();
      }
      NarrativeItem item;
      bool any = false;
      for (int i = 0; i < 3; ++i) {
        item.texts[i] = CleanNarrativeText(f4memoStr(old_memo[i]));
        any = any || !item.texts[i].empty();
      }
      // A memo that cannot be read must not pass for an empty one.
      MORV_RETURN_IF_ERROR(old_table.Check("reading the narratives"));
      if (any) {
        std::string line;
        MORV_RETURN_IF_ERROR(LineText(line_field, &line));
        lines.emplace_back(line, std::move(item));
      }
    }
    MORV_RETURN_IF_ERROR(old_table.Next(&at_end));
  }
  if (!lines.empty()) MORV_RETURN_IF_ERROR(WriteClaimNarratives(target, *current, lines));
  // The old table is closed first, so that the memory its index holds is
  // given back before the new one is rebuilt.
  MORV_RETURN_IF_ERROR(old_table.Close());
  MORV_RETURN_IF_ERROR(new_table.Pack());
  MORV_RETURN_IF_ERROR(new_table.Reindex());
  return new_table.Close();
}

Status BoundUpdate0165(const GrowthCall& call, std::vector<TableGrowth>* growth) {
  TranslationTable old(call.c4);
  MORV_RETURN_IF_ERROR(old.Open(call.live_directory, "bsattach"));
  FIELD4* claim_field = old.Optional("CLAIM");
  FIELD4* line_field = old.Optional("LINE");
  FIELD4* memo[3];
  bool all = claim_field != nullptr && line_field != nullptr;
  for (int i = 0; i < 3; ++i) all = (memo[i] = old.Optional(kOldNarratives[i])) != nullptr && all;
  uint64_t texts = 0, bytes = 0;
  if (all) {
    // Per line of the claim in hand: its records, and the texts of its
    // first record that has any (the item every record of the line gets).
    struct Line {
      uint64_t records = 0;
      bool has_item = false;
      uint64_t texts = 0, bytes = 0;
    };
    std::map<std::string, Line> lines;
    std::optional<long> current;
    auto end_claim = [&] {
      for (const auto& [text, line] : lines) {
        texts += line.records * line.texts;
        bytes += line.records * line.bytes;
      }
      lines.clear();
    };
    try {
      MORV_RETURN_IF_ERROR(ForEachLiveRecord(old, "L_CLAIM", [&] {
        long claim = 0;
        MORV_RETURN_IF_ERROR(ClaimNumber(Untrimmed(claim_field), &claim));
        if (claim != current) {
          end_claim();
          current = claim;
        }
        std::string text;
        MORV_RETURN_IF_ERROR(LineText(line_field, &text));
        Line& line = lines[text];
        ++line.records;
        if (!line.has_item) {
          for (FIELD4* f : memo) {
            const size_t n = CleanNarrativeText(f4memoStr(f)).size();
            line.texts += n != 0 ? 1 : 0;
            line.bytes += n;
          }
          line.has_item = line.texts != 0;
        }
        return old.Check("reading the narratives");
      }));
    } catch (const ClaimTextNotANumber& e) {
      (void)old.Close();
      return TranslationFailed(old.path() + ": " + e.what());
    }
    end_claim();
  }
  MORV_RETURN_IF_ERROR(old.Close());
  growth->push_back({"bsattach", 0, texts, bytes, true, false});
  return Status::OK();
}

}  // namespace morv::translations
