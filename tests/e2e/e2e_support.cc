/*
 * Calls exports in process and checks the installation they leave behind, returning one line of
 * text per problem. The checks list or stamp the tables first; if that fails, its status is the
 * only line, while trouble with a single table is noted and the remaining tables are still
 * checked. RecordProblems and BackupProblems compare against a copy of the data directory that the
 * caller must take before the call. Directory arguments are joined to entry and table names
 * without a separator, so they have to end in a backslash.
 */
#include "e2e_support.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "host/call_block.h"
#include "host/exports.h"
#include "scratch_folder.h"
#include "structures.h"
#include "updates/catalogue_row.h"

namespace morv::e2e {

// The folder is made through the default environment, not the test's own, and depends on the name
// alone, so tests that run at the same time need different names.
std::string ScratchRoot(const std::string& name) {
  return testing::WithDriveLetter(testing::ScratchFolder(platform::DefaultEnv(), "e2e", name));
}

int CallUpdate(platform::Env& env, const std::string& version, std::string* error) {
  return CallExport(env, static_cast<int>(Export::kUpdateDatabaseStructures), version, error);
}

int CallExport(platform::Env& env, int which, const std::string& parameter, std::string* error) {
  // Names and values are two flat buffers of four fixed-width slots: slot 2 has its name at offset
  // 128 and its value at 2048. An export that sets more than four variables needs a larger kSlots.
  constexpr int kName = 64, kValue = 1024, kSlots = 4;
  std::vector<char> names(kName * kSlots, '\0'), values(kValue * kSlots, '\0');
  THostCallBlock block{};
  // The block holds only pointers into the two vectors and the parameter, so these must stay alive
  // and unresized until the results are copied out.
  block.NameWidth = kName;
  block.ValueWidth = kValue;
  block.Names = names.data();
  block.Values = values.data();
  block.ParameterText = parameter.c_str();
  const int result = RunExport(static_cast<Export>(which), &block, env);
  // Cleared on every call, so a text from an earlier call cannot pass for this one's. The pointer
  // must not be null.
  error->clear();
  for (int i = 0; i < block.VariableCount; ++i) {
    if (std::strcmp(block.Names + i * kName, "%MORV_ERR%") == 0) *error = block.Values + i * kValue;
  }
  return result;
}

std::vector<CatalogueRow> StandInTranslations(int failing, bool keep_built) {
  std::vector<CatalogueRow> rows = UpdateCatalogue();
  for (CatalogueRow& row : rows) {
    if (row.translation_form == TranslationForm::None) continue;
    // This test comes before the one for the failing number, so with keep_built a row that has its
    // routine runs it even if its number is `failing`.
    if (keep_built && row.translation) continue;
    const bool ok = row.number != failing;
    // The flag is captured by value because the routine runs long after this loop's locals are
    // gone.
    row.translation = [ok](const TranslationCall&) {
      return ok ? Status::OK() : Status::IoError("the stand-in translation fails");
    };
  }
  return rows;
}

std::vector<std::string> FinalStructureProblems(platform::Env& env, const std::string& data) {
  std::vector<std::string> problems;
  std::vector<mkinstall::TableRef> tables;
  Status s = mkinstall::ListInstallationTables(env, data, &tables);
  if (!s.ok()) return {s.ToString()};
  for (const auto& t : tables) {
    const std::string where = t.entry + t.table;
    const mkinstall::TableDef* def = mkinstall::FindTable(t.table);
    // The null check has to come before the definition is dereferenced for its structure below.
    if (def == nullptr) {
      problems.push_back(where + ": not a table of the installation");
      continue;
    }
    const mkinstall::Structure want = *mkinstall::StructureBefore(*def, mkinstall::kFinal);
    mkinstall::TableInfo info;
    s = mkinstall::ReadTableInfo(env, data + t.entry, t.table, &info);
    if (!s.ok()) {
      problems.push_back(where + ": " + s.ToString());
      continue;
    }
    // Comparing the counts first keeps the loop within both lists. Fields are matched by position,
    // so the right fields in another order are a problem too.
    bool same = info.fields.size() == want.fields.size();
    for (size_t i = 0; same && i < want.fields.size(); ++i) {
      const auto &a = info.fields[i], &b = want.fields[i];
      same =
          a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals;
    }
    if (!same) problems.push_back(where + ": fields are not those of the final structure");
    // Tags are compared as sets of names: their order does not matter, and their key expressions
    // are not looked at.
    std::set<std::string> tags(info.tags.begin(), info.tags.end()), want_tags;
    for (const auto& tag : want.tags) want_tags.insert(tag.name);
    if (tags != want_tags)
      problems.push_back(where + ": tags are not those of the final structure");
  }
  return problems;
}

std::vector<std::string> IndexProblems(platform::Env& env, const std::string& data) {
  std::vector<std::string> problems;
  std::vector<mkinstall::TableRef> tables;
  Status s = mkinstall::ListInstallationTables(env, data, &tables);
  if (!s.ok()) return {s.ToString()};
  for (const auto& t : tables) {
    mkinstall::TableInfo info;
    s = mkinstall::ReadTableInfo(env, data + t.entry, t.table, &info);
    // There is no continue here: a table that cannot be read still reports whatever index problems
    // were gathered, and may get the line about a missing index as well.
    if (!s.ok()) problems.push_back(t.entry + t.table + ": " + s.ToString());
    for (const auto& p : info.index_problems) problems.push_back(t.entry + t.table + ": " + p);
    if (info.tags.empty() && t.table != "utilmast") {
      problems.push_back(t.entry + t.table + ": no production index");
    }
  }
  return problems;
}

std::vector<std::string> RecordProblems(platform::Env& env, const std::string& before,
                                        const std::string& after,
                                        const std::set<std::string>& skip) {
  std::vector<std::string> problems;
  std::vector<mkinstall::TableRef> tables;
  // The tables are listed from the old copy, so one that exists only afterwards goes unnoticed.
  Status s = mkinstall::ListInstallationTables(env, before, &tables);
  if (!s.ok()) return {s.ToString()};
  using Record = std::map<std::string, std::string>;
  for (const auto& t : tables) {
    // The bare table name is matched, so a skipped table is skipped in the data directory and in
    // every archive.
    if (skip.count(t.table) != 0) continue;
    const std::string where = t.entry + t.table;
    std::vector<Record> old_records, new_records;
    s = mkinstall::ForEachLiveRecord(env, before + t.entry, t.table,
                                     [&](const Record& r) { old_records.push_back(r); });
    if (s.ok()) {
      s = mkinstall::ForEachLiveRecord(env, after + t.entry, t.table,
                                       [&](const Record& r) { new_records.push_back(r); });
    }
    if (!s.ok()) {
      problems.push_back(where + ": " + s.ToString());
      continue;
    }
    // Records are paired by position. With unequal counts one missing record would shift all later
    // pairs and bury the cause in false differences, so only the counts are reported.
    if (old_records.size() != new_records.size()) {
      problems.push_back(where + ": " + std::to_string(old_records.size()) +
                         " live records before, " + std::to_string(new_records.size()) + " after");
      continue;
    }
    std::map<std::string, int> reported;  // a few lines per field are enough
    for (size_t i = 0; i < old_records.size(); ++i) {
      for (const auto& [field, value] : old_records[i]) {
        auto it = new_records[i].find(field);
        // A field the new structure lacks is passed over. The counter comes last so that it moves
        // only on a real difference: counts 0, 1 and 2 are reported, later ones are not.
        if (it != new_records[i].end() && it->second != value && reported[field]++ < 3) {
          // The number is the position among the live records, which differs from the table's own
          // record number once a deleted record precedes it.
          problems.push_back(where + " record " + std::to_string(i + 1) + " " + field + ": \"" +
                             value + "\" became \"" + it->second + "\"");
        }
      }
    }
  }
  return problems;
}

int FirstMissingTranslation() {
  for (const CatalogueRow& row : UpdateCatalogue()) {
    if (row.translation_form != TranslationForm::None && !row.translation) return row.number;
  }
  return 0;
}

std::string TranslateMessage(int number) {
  // The fixed text takes 49 characters and an int at most 11, so 64 holds any number with its
  // terminator. 168 gives "Update0168- " and the text.
  char text[64];
  std::snprintf(text, sizeof text, "Update%04d- Unable to translate special field values.", number);
  return text;
}

std::vector<std::string> BackupProblems(platform::Env& env, const std::string& before,
                                        const std::string& after, const std::string& backup) {
  std::vector<std::string> problems;
  mkinstall::TreeStamp b, a;
  Status s = mkinstall::StampTree(env, before, &b);
  if (s.ok()) s = mkinstall::StampTree(env, after, &a);
  if (!s.ok()) return {s.ToString()};
  std::set<std::string> changed;  // "entry\table"
  for (const auto& path : mkinstall::TreeDifferences(b, a)) {
    const size_t dot = path.rfind('.');
    // Only files of a table that had a .dbf before the call count, which leaves out new tables and
    // files such as the lock file. Changes to bcpoc.dbf and bcpoc.mdx merge into the one base
    // bcpoc.
    if (dot != std::string::npos && b.count(path.substr(0, dot) + ".dbf")) {
      changed.insert(path.substr(0, dot));
    }
  }
  for (const auto& base : changed) {
    const size_t slash = base.rfind('\\');
    const std::string entry = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    const std::string table = base.substr(entry.size());
    const std::string original = backup + entry + "original\\";
    // The folder is chosen once per table, by its .dbf, so all its files are checked against the
    // same copy and never against a mix of two.
    const std::string from = env.FileExists(original + table + ".dbf") ? original : backup + entry;
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
      auto it = b.find(base + ext);
      // A file the table did not have before, such as a memo file, needs no backup.
      if (it == b.end()) continue;
      mkinstall::FileStamp copy;
      if (!env.FileExists(from + table + ext) ||
          !mkinstall::StampFile(env, from + table + ext, &copy).ok()) {
        problems.push_back(base + ext + ": no backup");
      } else if (!(copy == it->second)) {
        problems.push_back(base + ext + ": the backup is not the table from before the call");
      }
    }
  }
  return problems;
}

}  // namespace morv::e2e
