// Update 0169: line-level values that the old service line supplement table
// `bslinesa` kept in fields of its own become rows of the side tables, keyed
// by claim, type and line number: the purchased service, ordering,
// referring and supervising provider names "PSSL", "ORDL", "REFL", "SUPL"
// rows of `bsrecnm`; the line narrative "NKL" rows of `bsrecrn`, one per
// line of at most 80 characters; the two reference numbers "MSCL" rows of
// `bsrecid`; the deductible and coinsurance "CL" adjustment rows of `bscob`.
// A line that has a row of a kind already gets none of that kind again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "translations/new_rows.h"
#include "translations/side_tables.h"
#include "translations/translation.h"

namespace morv::translations {

// The side tables of the translation, opened, with their fields.
struct LineTables {
  explicit LineTables(engine::CODE4* c4) : names(c4), records(c4), ids(c4), amounts(c4) {}
  TranslationTable names;    // `bsrecnm` ("BY_TYPE")
  TranslationTable records;  // `bsrecrn` ("BY_CLMTYP")
  TranslationTable ids;      // `bsrecid` ("BY_TYPE")
  TranslationTable amounts;  // `bscob` ("BY_CLMTYP")
  NameFields nm;
  struct {
    engine::FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *segment, *narrative_type, *text;
  } re{};
  IdFields id;
  struct {
    engine::FIELD4 *claim, *type, *seq_a, *seq_b, *seq_c, *group, *reason, *amount;
  } co{};
  // The rows the walk in progress has made in the side table it writes; the
  // Append functions below write through it.
  NewRows* made = nullptr;
  // The rows a side table had for the claim in hand, by type, read on the
  // first look at the type and kept for the claim's other lines: the
  // table's own rows do not change during the walk (the rows made since are
  // in `made`). Texts trimmed; the group and reason only for `bscob`.
  struct KnownRow {
    long seq_a, seq_b, seq_c;
    std::string group, reason;
  };
  struct {
    const TranslationTable* table = nullptr;
    long claim = 0;
    std::vector<std::pair<std::string, std::vector<KnownRow>>> by_type;
  } rows_of_claim;
};

// Appends the line's name row of `type`, unless the last name is empty or
// the line has a row of that type. Not OK on an engine error.
[[nodiscard]] Status AppendLineName(LineTables& t, long claim, long line, const char* type,
                                    const std::string& suffix, const std::string& middle_initial,
                                    const std::string& first_name, const std::string& last_name,
                                    const char* qualifier);

// The characters 32 to 126 of the text, in order, trimmed.
std::string SanitizeNarrativeLine(std::string_view text);

// The narrative as rows of at most 80 characters: its lines (CR LF ends one;
// up to 50), sanitized, without the empty ones; when a line is longer than
// 80 characters or there are more lines than that, the lines are joined with
// single blanks and cut into pieces of 80. No printable character is lost:
// text beyond the fiftieth line break is joined after the lines.
std::vector<std::string> SplitNarrative(std::string_view text);

// Appends the line's "CL" adjustment row (group, reason, amount), unless the
// amount is 0 or the line has a row with that group and reason.
[[nodiscard]] Status AppendLineAdjustment(LineTables& t, long claim, long line, const char* group,
                                          const char* reason, double amount);

// The translation of one claim directory: old = BackupDirectory + entry,
// new = UpdateDirectory + entry.
[[nodiscard]] Status TranslateUpdate0169(const TranslationCall& call);

// What it adds at most (translation.h): of each live old line, a name row
// per name (the purchased service's, the ordering, referring and
// supervising providers'), a row per piece of its narrative, a row per
// reference number, an adjustment row per amount other than 0.
[[nodiscard]] Status BoundUpdate0169(const GrowthCall& call, std::vector<TableGrowth>* growth);

}  // namespace morv::translations
