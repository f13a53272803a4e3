// The installation check (see verify.h). Every table is read through the
// engine's own readers (xbase::Table, MdxFile) opened for reading and
// sharing everything, so a running application is not disturbed and
// nothing is written. Records, memo pointers and index entries are
// streamed: memory stays bounded whatever the tables' sizes. A table
// reports at most a few problems of each kind, then how many more.
#include "verify.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/directories.h"
#include "common/messages.h"
#include "host/exports.h"
#include "maintenance/maintenance.h"
#include "plan.h"
#include "platform/ascii.h"
#include "recover.h"
#include "tools/cli/cli.h"
#include "updates/driver.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace morv::host {
namespace {

constexpr size_t kShownPerKind = 5;

// A table's fields and tags, to compare with a clone's.
struct Structure {
  std::vector<xbase::FieldInfo> fields;
  std::set<std::string> tags;
  bool has_index = false;
};

std::string FieldText(const xbase::FieldInfo& f) {
  std::string t = std::string(1, f.letter()) + "(" + std::to_string(f.length);
  if (f.decimals != 0) t += "," + std::to_string(f.decimals);
  return t + ")";
}

// What differs between a table's structure and the one expected; empty
// when they agree.
std::vector<std::string> Differences(const Structure& have, const Structure& want) {
  std::vector<std::string> out;
  std::map<std::string, const xbase::FieldInfo*> wanted;
  for (const auto& f : want.fields) wanted[f.name] = &f;
  std::set<std::string> seen;
  for (const auto& f : have.fields) {
    seen.insert(f.name);
    auto it = wanted.find(f.name);
    if (it == wanted.end()) {
      out.push_back("field " + f.name + " is not expected");
    } else if (f.letter() != it->second->letter() || f.length != it->second->length ||
               f.decimals != it->second->decimals) {
      out.push_back("field " + f.name + " is " + FieldText(f) + " where " + FieldText(*it->second) +
                    " is expected");
    }
  }
  for (const auto& f : want.fields)
    if (seen.count(f.name) == 0) out.push_back("field " + f.name + " is missing");
  if (out.empty() && have.fields.size() == want.fields.size()) {
    for (size_t i = 0; i < have.fields.size(); ++i)
      if (have.fields[i].name != want.fields[i].name) {
        out.push_back("the fields are in another order");
        break;
      }
  }
  if (have.has_index) {
    for (const std::string& t : want.tags)
      if (have.tags.count(t) == 0) out.push_back("tag " + t + " is missing");
    for (const std::string& t : have.tags)
      if (want.tags.count(t) == 0) out.push_back("tag " + t + " is not expected");
  }
  return out;
}

// The fields of `dbf` and the tags of `mdx` (none when it cannot be opened);
// not OK when the table cannot be opened.
[[nodiscard]] Status StructureOf(platform::Env& env, const std::string& dbf, const std::string& mdx,
                                 Structure* out) {
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(env, dbf, options, &t));
  out->fields = t->schema().fields;
  std::unique_ptr<xbase::mdx::MdxFile> index;
  if (xbase::mdx::MdxFile::Open(env, mdx, t->schema(), false, &index).ok()) {
    out->has_index = true;
    for (int i = 0; i < index->tag_count(); ++i) out->tags.insert(index->tag(i).name());
    (void)index->Close();
  }
  // Both were only read: nothing their close could lose.
  (void)t->Close();
  return Status::OK();
}

// A status's text without the path the problem line already names.
std::string Detail(const Status& s, const std::string& path) {
  const std::string& m = s.message();
  if (platform::EqualsIgnoreCase(m.substr(0, path.size() + 2), path + ": "))
    return std::string(Status::CodeName(s.code())) + ": " + m.substr(path.size() + 2);
  return s.ToString();
}

class Verifier {
 public:
  Verifier(platform::Env& env, const Directories& dirs, const std::vector<CatalogueRow>& catalogue,
           int first_update, VerifyResult* result)
      : env_(env), dirs_(dirs), catalogue_(catalogue), first_(first_update), result_(result) {}

  // One table; `entry` is "" for the data directory, else the archive
  // folder relative to it ("archub92\2019Q1\").
  void Table(const std::string& entry, const std::string& name) {
    const std::string dir = dirs_.DataDirectory + entry;
    const std::string dbf = dir + name + ".DBF";
    const std::string mdx = dir + name + ".MDX";
    ++result_->tables;
    if (!env_.FileExists(dbf)) {
      Problem(dbf, "missing (the reindex stops here)");
      return;
    }
    std::vector<std::string> findings;
    Status s = CheckDbfHeader(env_, dbf, &findings);
    if (!s.ok()) Problem(dbf, "header cannot be read: " + Detail(s, dbf));
    for (const std::string& f : findings) Problem(dbf, "header: " + f);

    xbase::TableOptions options;
    options.read_only = true;
    options.share = platform::Share::kAll;
    std::unique_ptr<xbase::Table> t;
    s = xbase::Table::Open(env_, dbf, options, &t);
    if (!s.ok()) {
      Problem(dbf, "cannot be read: " + Detail(s, dbf) +
                       " (an update of this table stops with \"Unable to perform common field "
                       "copy.\")");
      return;
    }
    Memos(*t, dbf);
    Index(*t, dbf, mdx, name);
    (void)t->Close();
    StructureCheck(entry, name, dbf, mdx);
  }

 private:
  void Problem(const std::string& path, const std::string& what) {
    result_->problems.push_back({path, what});
  }

  // Reports the first few problems of a kind, then how many there were.
  class Capped {
   public:
    Capped(Verifier& v, std::string path) : v_(v), path_(std::move(path)) {}
    void Add(const std::string& what) {
      if (++count_ <= kShownPerKind) v_.Problem(path_, what);
    }
    void End(const std::string& kind) {
      if (count_ > kShownPerKind)
        v_.Problem(path_, std::to_string(count_ - kShownPerKind) + " more " + kind);
    }

   private:
    Verifier& v_;
    std::string path_;
    size_t count_ = 0;
  };

  void Memos(xbase::Table& t, const std::string& dbf) {
    std::vector<const xbase::FieldInfo*> memo_fields;
    for (const auto& f : t.schema().fields)
      if (f.type == xbase::FieldType::kMemo) memo_fields.push_back(&f);
    if (memo_fields.empty()) return;
    xbase::MemoFile* memo = t.memo();
    if (memo == nullptr) {
      Problem(dbf, "has memo fields but no memo file");
      return;
    }
    Capped capped(*this, dbf);
    Status s = t.ForEachRecord([&](const xbase::RecordView& r) {
      for (const xbase::FieldInfo* f : memo_fields) {
        const std::string_view text = r.field(*f);
        uint32_t block = 0;
        Status p = xbase::ParseMemoPointer(memo->path(), text.data(), text.size(), &block);
        if (p.ok()) p = memo->CheckPointer(block);
        if (!p.ok())
          capped.Add("record " + std::to_string(r.recno) + ", field " + f->name + ": " +
                     p.message());
      }
      return Status::OK();
    });
    capped.End("memo pointers past the end or unreadable");
    if (!s.ok()) Problem(dbf, "records cannot be read: " + Detail(s, dbf));
  }

  void Index(xbase::Table& t, const std::string& dbf, const std::string& mdx,
             const std::string& name) {
    // Whether the reindex can mend an index it cannot open.
    auto mend = [&] {
      return IndexTagsKnown(env_, &dirs_, dbf)
                 ? std::string("the reindex rebuilds it from the tags known for this table")
                 : std::string(
                       "its tags are not known for this table's fields: the reindex "
                       "stops here");
    };
    if (!env_.FileExists(mdx)) {
      if (platform::EqualsIgnoreCase(name, "UTILMAST")) return;
      if (t.header().production_index)
        Problem(dbf, "its production index " + name +
                         ".MDX is missing, though the header names "
                         "one; " +
                         mend());
      else
        Problem(dbf, "has no production index " + name + ".MDX (the reindex stops here)");
      return;
    }
    std::unique_ptr<xbase::mdx::MdxFile> index;
    Status s = xbase::mdx::MdxFile::Open(env_, mdx, t.schema(), false, &index);
    if (!s.ok()) {
      Problem(mdx, "cannot be read: " + Detail(s, mdx) +
                       (s.code() == Status::Code::kCorrupt ? "; " + mend() : std::string()));
      return;
    }
    std::vector<std::string> problems;
    s = index->Check(t, &problems);
    (void)index->Close();
    Capped capped(*this, mdx);
    for (const std::string& p : problems) capped.Add(p);
    capped.End("index problems");
    if (!s.ok()) Problem(mdx, "check could not run: " + Detail(s, mdx));
  }

  // The rows that replace or add the table in this directory, by number.
  std::vector<const CatalogueRow*> RowsFor(const std::string& entry, const std::string& name) {
    std::vector<const CatalogueRow*> rows;
    for (const CatalogueRow& row : catalogue_) {
      bool names = false;
      for (const std::string& t : row.tables) names = names || platform::EqualsIgnoreCase(t, name);
      if (!names) continue;
      if (!entry.empty()) {
        if (row.procedure == UpdateProcedure::SingleTable) continue;
        if (!env_.FileExists(dirs_.DataDirectory + entry + row.list_table)) continue;
      }
      rows.push_back(&row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CatalogueRow* a, const CatalogueRow* b) {
      return a->number < b->number;
    });
    return rows;
  }

  const Structure* Clone(const CatalogueRow& row, const std::string& name) {
    const std::string key = row.clone_folder + "\\" + name;
    auto it = clones_.find(key);
    if (it == clones_.end()) {
      const std::string dir = CloneDirectory(dirs_, row.clone_folder);
      Structure s;
      const bool ok = StructureOf(env_, dir + name + ".dbf", dir + name + ".mdx", &s).ok();
      it = clones_.emplace(key, ok ? std::optional<Structure>(s) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  void StructureCheck(const std::string& entry, const std::string& name, const std::string& dbf,
                      const std::string& mdx) {
    if (first_ < 0) return;
    const std::vector<const CatalogueRow*> rows = RowsFor(entry, name);
    // The last row the installed version has already had.
    int last_done = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->number < first_) last_done = static_cast<int>(i);
    if (last_done < 0) return;  // the catalogue says nothing of its structure yet
    Structure have;
    if (!StructureOf(env_, dbf, mdx, &have).ok()) return;  // reported above
    std::vector<std::string> first_differences;
    for (size_t i = static_cast<size_t>(last_done); i < rows.size(); ++i) {
      const Structure* want = Clone(*rows[i], name);
      if (want == nullptr) {
        if (i == static_cast<size_t>(last_done))
          Problem(dbf, "the clone folder " + rows[i]->clone_folder + " lacks " + name +
                           ", so its structure cannot be checked");
        continue;
      }
      const std::vector<std::string> d = Differences(have, *want);
      if (d.empty()) return;
      if (i == static_cast<size_t>(last_done)) first_differences = d;
    }
    if (first_differences.empty()) return;
    std::string what = "structure is neither that of update " +
                       msg::UpdateNumber(rows[last_done]->number) + " (" +
                       rows[last_done]->clone_folder + ") nor of a later one:";
    for (size_t i = 0; i < first_differences.size() && i < kShownPerKind; ++i)
      what += (i == 0 ? " " : "; ") + first_differences[i];
    if (first_differences.size() > kShownPerKind)
      what += "; " + std::to_string(first_differences.size() - kShownPerKind) + " more";
    Problem(dbf, what);
  }

  platform::Env& env_;
  const Directories& dirs_;
  const std::vector<CatalogueRow>& catalogue_;
  const int first_;  // the version's first update; -1: no structure check
  VerifyResult* result_;
  std::map<std::string, std::optional<Structure>> clones_;
};

bool IsTableName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

VerifyResult VerifyInstallation(platform::Env& env, const char* parameter,
                                const std::vector<CatalogueRow>& catalogue) {
  VerifyResult result;
  Directories dirs;
  if (!ReadInstallDirectories(env, &dirs).ok() || !DirectoryExists(env, dirs.DataDirectory)) {
    const std::string problem = InstallDirectoriesProblem(env);
    result.fatal = std::string(msg::kNoDirectories.text) + (problem.empty() ? "" : " " + problem);
    return result;
  }
  // An interrupted update first: the tables may be half updated until the
  // next call has rolled it back.
  const RecoveryPlan recovery = PlanRecovery(env, dirs, catalogue);
  if (const std::string problem = RecoveryProblem(recovery); !problem.empty())
    result.problems.push_back(
        {recovery.have_journal ? recovery.journal_path : recovery.marker_path, problem});
  int first = -1;
  TFileVersion version;
  if (!InstalledVersion(env, dirs, parameter, &version).ok()) {
    result.structure_skipped = msg::kNoVersion.text;
  } else {
    const VersionLookup lookup = LookUpVersion(version);
    if (lookup.outcome == VersionOutcome::NoEntry) {
      result.structure_skipped = "Invalid TAVIK32.EXE version number [" + version.ToText() + "].";
      // The update call refuses such an installation: a problem, not only
      // a check left out.
      result.problems.push_back(
          {parameter != nullptr ? "--param " + std::string(parameter)
                                : dirs.ServerDirectory + "TAVIK32.EXE",
           version.ToText() +
               " has no entry in the version table (morvhost versions lists the versions "
               "it knows): the update call fails with \"" +
               result.structure_skipped + "\""});
    } else {
      // A version with nothing to run has had every update.
      first = lookup.outcome == VersionOutcome::RunFrom ? lookup.first_update : 1 << 30;
    }
  }

  Verifier verifier(env, dirs, catalogue, first, &result);
  const std::string ini = FindConfigurationFile(env, dirs);
  if (ini.empty()) {
    result.problems.push_back(
        {dirs.ServerDirectory + "TAVIK32.INI",
         "missing (and from the install directory too): the reindex stops "
         "with \"Unable to locate system configuration file (TAVIK32.INI).\""});
  } else {
    const std::vector<std::string> names = ListedTableNames(env, ini);
    if (names.empty())
      result.problems.push_back({ini, "section \"Database Tables\" lists no table"});
    for (const std::string& name : names) {
      if (!IsTableName(name)) {
        result.problems.push_back(
            {ini, "\"" + name + "\" in \"Database Tables\" names no table of the data directory"});
        continue;
      }
      verifier.Table("", name);
    }
  }
  for (const std::string& path : ListArchiveTables(env, dirs)) {
    const size_t slash = path.rfind('\\');
    const std::string folder = path.substr(0, slash + 1);
    const std::string file = path.substr(slash + 1);
    verifier.Table(folder.substr(dirs.DataDirectory.size()), file.substr(0, file.find('.')));
  }
  return result;
}

void PrintVerifyResult(const VerifyResult& result, std::ostream& out) {
  if (!result.fatal.empty()) {
    out << "the installation cannot be looked at: " << result.fatal << "\n";
    return;
  }
  for (const VerifyProblem& p : result.problems) out << p.path << ": " << p.what << "\n";
  if (!result.structure_skipped.empty())
    out << "structures not checked: the installed version is not known ("
        << result.structure_skipped << ")\n";
  out << "checked " << result.tables << " tables: "
      << (result.problems.empty() ? std::string("all is well")
                                  : std::to_string(result.problems.size()) + " problems")
      << "\n";
}

int VerifyMain(int argc, char** argv, const std::function<int()>& reindex) {
  std::string parameter;
  bool repair = false, yes = false;
  tools::CommandLine cli("morvhost verify",
                         "Checks every table of the installation, changing nothing.");
  cli.Environment(tools::RegistryEnvironment());
  const tools::Arg param =
      cli.Text("--param", &parameter,
               "the installed version, for the structure check (else from TAVIK32.EXE)")
          .Placeholder("VERSION");
  const tools::Arg repair_flag =
      cli.Flag("--repair", &repair,
               "run the library's ReindexAllDatabaseFiles after a confirmation, then check again");
  cli.Flag("--yes", &yes, "confirm the repair without asking").Needs(repair_flag);
  if (int rc = cli.Parse(argc, argv); rc != tools::kExitParsed) return rc;
  const bool have_parameter = param.given();
  platform::Env& env = platform::DefaultEnv();
  const char* version = have_parameter ? parameter.c_str() : nullptr;
  VerifyResult result = VerifyInstallation(env, version, UpdateCatalogue());
  PrintVerifyResult(result, std::cout);
  if (!result.fatal.empty()) return 1;
  if (!repair || result.problems.empty()) return result.problems.empty() ? 0 : 1;

  if (!yes) {
    std::cout << "Run the reindex of all database files now? It repairs .dbf headers and rebuilds "
                 "every production index (it cannot change a table's structure or memo "
                 "pointers). [y/N] "
              << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
      std::cout << "nothing repaired\n";
      return 1;
    }
  }
  std::cout << "-- ReindexAllDatabaseFiles\n";
  const int rc = reindex();
  std::cout << "-- verify after the reindex\n";
  result = VerifyInstallation(env, version, UpdateCatalogue());
  PrintVerifyResult(result, std::cout);
  return rc == 0 && result.fatal.empty() && result.problems.empty() ? 0 : 1;
}

}  // namespace morv::host
