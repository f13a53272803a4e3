// Update 0165: the attachment narratives of professional claim lines move
// from the old memo fields "A_TRIPNAR", "A_STRCNAR", "A_CHIDESC" of
// `bsattach` into the new "A_TRIPDSC", "A_STRCDSC", "A_CHIRDSC", each reduced
// to one line of printable characters, on the new records of the same claim
// and line number. The common field copy cannot do it: the names differ.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

// The three cleaned narratives of one old record, in the order of the new
// memo fields ("A_TRIPDSC", "A_STRCDSC", "A_CHIRDSC").
struct NarrativeItem {
  std::string texts[3];
};

// The narratives of the claim being read: (line number as decimal text,
// item) in the order read. A line looks up its first pair.
using LineList = std::vector<std::pair<std::string, NarrativeItem>>;

// One line of printable characters: every CR LF becomes one blank, every
// other character below 32 or above 126 a blank, and the ends are trimmed.
std::string CleanNarrativeText(std::string_view text);

// The new `bsattach`, its tag "L_CLAIM" selected, with the fields the
// narratives are written to.
struct NewAttachments {
  TranslationTable* table = nullptr;
  engine::FIELD4* line = nullptr;
  engine::FIELD4* memo[3] = {nullptr, nullptr, nullptr};
};

// Writes the non-empty texts of each line's item into every live new record
// of the claim with that line number, each record locked first. A claim
// without new records is a success. Not OK on an engine error.
[[nodiscard]] Status WriteClaimNarratives(const NewAttachments& target, long claim,
                                          const LineList& lines);

// The translation of one claim directory: old = BackupDirectory + entry,
// new = UpdateDirectory + entry.
[[nodiscard]] Status TranslateUpdate0165(const TranslationCall& call);

// What it adds at most (translation.h): the cleaned narratives of each
// claim line, written to every live record of the claim with that line.
[[nodiscard]] Status BoundUpdate0165(const GrowthCall& call, std::vector<TableGrowth>* growth);

}  // namespace morv::translations
