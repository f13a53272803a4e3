#include "translations/attachments.h"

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
std::string LineText(FIELD4* field) {
  long n = 0;
  if (!ClaimNumber(Untrimmed(field), &n)) return {};
  return std::to_string(n);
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

bool WriteClaimNarratives(const NewAttachments& target, long claim, const LineList& lines) {
  TranslationTable& t = *target.table;
  bool ok = true;
  const Walk walk = WalkKey(t, ClaimKey(claim), [&] {
    const int deleted = t.Deleted();
    if (deleted != 0) {
      ok = deleted > 0;
      return ok;
    }
    const std::string line = LineText(target.line);
    if (line.empty()) return ok = false;
    const NarrativeItem* item = FindLine(lines, line);
    if (item == nullptr) return true;
    if (!t.LockCurrent()) return ok = false;
    for (int i = 0; i < 3; ++i) {
      if (item->texts[i].empty()) continue;
      if (f4memoAssign(target.memo[i], item->texts[i].c_str()) != r4success) {
        (void)t.Check(std::string("assigning ") + kNewNarratives[i]);
        return ok = false;
      }
    }
    return true;
  });
  return walk == Walk::kDone && ok;
}

bool TranslateUpdate0165(const TranslationCall& call) {
  TranslationTable old_table(call.c4);
  TranslationTable new_table(call.c4);
  int old_top = r4eof;
  if (!old_table.Open(call.old_directory, "bsattach") ||
      !old_table.SelectTop("L_CLAIM", &old_top) ||
      !new_table.Open(call.new_directory, "bsattach") || !new_table.SelectTop("L_CLAIM")) {
    return false;
  }
  FIELD4* claim_field = nullptr;
  FIELD4* line_field = nullptr;
  if (!old_table.Require("CLAIM", &claim_field) || !old_table.Require("LINE", &line_field)) {
    return false;
  }
  FIELD4* old_memo[3];
  for (int i = 0; i < 3; ++i) old_memo[i] = old_table.Optional(kOldNarratives[i]);
  // An old structure without the narratives has nothing to carry over; the
  // new table is left exactly as the common field copy made it.
  for (FIELD4* f : old_memo) {
    if (f == nullptr) return new_table.Close() && old_table.Close();
  }
  NewAttachments target;
  target.table = &new_table;
  if (!new_table.Require("LINE", &target.line)) return false;
  for (int i = 0; i < 3; ++i) {
    if (!new_table.Require(kNewNarratives[i], &target.memo[i])) return false;
  }

  std::optional<long> current;
  LineList lines;
  bool at_end = old_top == r4eof;
  while (!at_end) {
    const int deleted = old_table.Deleted();
    if (deleted < 0) return false;
    if (deleted == 0) {
      long claim = 0;
      if (!ClaimNumber(Untrimmed(claim_field), &claim)) return false;
      if (claim != current) {
        if (!lines.empty() && !WriteClaimNarratives(target, *current, lines)) return false;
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
      if (!old_table.Check("reading the narratives")) return false;
      if (any) {
        const std::string line = LineText(line_field);
        if (line.empty()) return false;
        lines.emplace_back(line, std::move(item));
      }
    }
    if (!old_table.Next(&at_end)) return false;
  }
  if (!lines.empty() && !WriteClaimNarratives(target, *current, lines)) return false;
  // The old table is closed first, so that the memory its index holds is
  // given back before the new one is rebuilt.
  return old_table.Close() && new_table.Pack() && new_table.Reindex() && new_table.Close();
}

}  // namespace morv::translations
