// The rebuild of a production index the engine cannot open: missing while
// the table's header says it has one, empty, cut short or unreadable. The
// index's own definitions are gone, so the tags come from what knows the
// table at its structure: the clone folder on the server that ships the
// table with exactly these fields (the application's own empty table and
// index), else the library's table definitions (updates/table_structures.h)
// at the stage with these fields. A table neither knows is left as it is.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/maintenance.h"
#include "platform/ascii.h"
#include "updates/catalogue_row.h"
#include "updates/table_structures.h"
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv {
namespace {

// The table's fields, opened for reading without its memo file (a rebuild
// of the index needs only the record layout to choose the tags).
Status ReadFields(platform::Env& env, const std::string& dbf, xbase::Schema* schema,
                  bool* production_flag) {
  xbase::TableOptions options;
  options.share = platform::Share::kAll;
  options.read_only = true;
  options.without_memo = true;
  std::unique_ptr<xbase::Table> table;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(env, dbf, options, &table));
  *schema = table->schema();
  if (production_flag != nullptr) *production_flag = table->header().production_index;
  return table->Close();
}

std::vector<xbase::FieldSpec> Specs(const xbase::Schema& schema) {
  std::vector<xbase::FieldSpec> out;
  for (const xbase::FieldInfo& f : schema.fields)
    out.push_back({f.name, f.letter(), f.length, f.decimals});
  return out;
}

bool SameFields(const xbase::Schema& a, const xbase::Schema& b) {
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const xbase::FieldInfo &x = a.fields[i], &y = b.fields[i];
    if (!platform::EqualsIgnoreCase(x.name, y.name) || x.letter() != y.letter() ||
        x.length != y.length || x.decimals != y.decimals)
      return false;
  }
  return true;
}

// The tags of the clone table with exactly these fields, the latest clone
// folder first; empty when none has them.
std::vector<xbase::TagSpec> CloneTags(platform::Env& env, const Directories& dirs,
                                      const std::string& table, const xbase::Schema& schema,
                                      std::string* from) {
  std::vector<std::string> folders;
  for (const CatalogueRow& row : UpdateCatalogue()) {
    for (const std::string& t : row.tables)
      if (platform::EqualsIgnoreCase(t, table) &&
          std::find(folders.begin(), folders.end(), row.clone_folder) == folders.end())
        folders.push_back(row.clone_folder);
  }
  std::sort(folders.rbegin(), folders.rend());
  for (const std::string& folder : folders) {
    const std::string dbf = CloneDirectory(dirs, folder) + platform::AsciiLowercase(table) + ".dbf";
    xbase::Schema clone;
    if (!ReadFields(env, dbf, &clone, nullptr).ok() || !SameFields(clone, schema)) continue;
    std::unique_ptr<xbase::mdx::MdxFile> index;
    if (!xbase::mdx::MdxFile::Open(env, xbase::mdx::MdxPathFor(dbf), clone, false, &index).ok())
      continue;
    std::vector<xbase::TagSpec> tags;
    for (int i = 0; i < index->tag_count(); ++i) {
      const xbase::mdx::Tag& t = index->tag(i);
      tags.push_back(
          {t.name(), t.key_expression(), t.for_expression(), t.unique(), t.descending()});
    }
    (void)index->Close();
    if (tags.empty()) continue;
    *from = "the tags of " + xbase::mdx::MdxPathFor(dbf);
    return tags;
  }
  return {};
}

// The table's name: its file name up to the first ".".
std::string TableName(const std::string& dbf) {
  const size_t slash = dbf.find_last_of("\\/");
  const std::string file = slash == std::string::npos ? dbf : dbf.substr(slash + 1);
  return file.substr(0, file.find('.'));
}

// The tags to rebuild the table's index with: the clone's, else the
// definitions'; empty when neither knows the table with these fields.
std::vector<xbase::TagSpec> KnownTags(platform::Env& env, const Directories* dirs,
                                      const std::string& table, const xbase::Schema& schema,
                                      std::string* from) {
  std::vector<xbase::TagSpec> tags;
  if (dirs != nullptr) tags = CloneTags(env, *dirs, table, schema, from);
  if (tags.empty()) {
    if (auto known = structures::TagsForFields(table, Specs(schema)); known && !known->empty()) {
      tags = *known;
      *from = "the tags " + table + " has at its structure";
    }
  }
  return tags;
}

}  // namespace

bool IndexTagsKnown(platform::Env& env, const Directories* dirs, const std::string& dbf_path) {
  xbase::Schema schema;
  std::string from;
  return ReadFields(env, dbf_path, &schema, nullptr).ok() &&
         !KnownTags(env, dirs, TableName(dbf_path), schema, &from).empty();
}

Status RebuildDamagedIndex(platform::Env& env, const Directories* dirs, const std::string& dbf,
                           std::string* done) {
  done->clear();
  const std::string mdx = xbase::mdx::MdxPathFor(dbf);
  xbase::Schema schema;
  bool flag = false;
  MORV_RETURN_IF_ERROR(ReadFields(env, dbf, &schema, &flag));

  // Only damage is mended: an index that opens, or that cannot be opened for
  // another reason (held by another program, no right to read it), is not
  // replaced.
  std::string damage;
  std::unique_ptr<platform::File> probe;
  Status present = env.OpenFile(mdx, platform::OpenMode::kRead, platform::Share::kAll, &probe);
  if (present.IsNotFound()) {
    if (!flag) return Status::NotFound(mdx, "the table has no production index");
    damage = "missing, while the table's header says it has one";
  } else {
    MORV_RETURN_IF_ERROR(present);
    uint64_t size = 0;
    Status sized = probe->Size(&size);
    (void)probe->Close();
    MORV_RETURN_IF_ERROR(sized);
    if (size == 0) {
      damage = "empty";
    } else {
      std::unique_ptr<xbase::mdx::MdxFile> index;
      Status opened = xbase::mdx::MdxFile::Open(env, mdx, schema, false, &index);
      if (opened.ok()) {
        (void)index->Close();
        return Status::OK();  // nothing to mend here
      }
      if (opened.code() != Status::Code::kCorrupt) return opened;
      damage = "unreadable (" + opened.message() + ")";
    }
  }

  const std::string table = TableName(dbf);
  std::string from;
  const std::vector<xbase::TagSpec> tags = KnownTags(env, dirs, table, schema, &from);
  if (tags.empty())
    return Status::NotFound(mdx, damage + "; the tags of " + table +
                                     " with these fields are not known, so it is not rebuilt: "
                                     "restore the table with its index from a backup");
  MORV_RETURN_IF_ERROR(xbase::CreateProductionIndex(env, dbf, tags));
  *done = mdx + " was " + damage + "; rebuilt from " + from;
  return Status::OK();
}

}  // namespace morv
