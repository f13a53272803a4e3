// CreateProductionIndex: a new .mdx beside a table, holding its records'
// keys, and the table's header flags set to match (byte 28, the production
// index flag; field byte 31 for a field that has an unfiltered tag on
// exactly that field).
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::xbase {

std::string mdx::MdxPathFor(const std::string& dbf_path) {
  size_t slash = dbf_path.find_last_of("\\/");
  size_t dot = dbf_path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return dbf_path + ".mdx";
  bool lower = dot + 1 < dbf_path.size() && dbf_path[dot + 1] >= 'a' && dbf_path[dot + 1] <= 'z';
  return dbf_path.substr(0, dot) + (lower ? ".mdx" : ".MDX");
}

Status CreateProductionIndex(platform::Env& env, const std::string& dbf_path,
                             const std::vector<TagSpec>& tags) {
  std::unique_ptr<Table> table;
  MORV_RETURN_IF_ERROR(Table::Open(env, dbf_path, TableOptions(), &table));
  Status s = mdx::MdxFile::Create(env, mdx::MdxPathFor(dbf_path), AliasFor(dbf_path), tags, *table);
  if (s.ok()) {
    table->SetProductionIndexFlag(true);
    for (size_t i = 0; i < table->schema().fields.size(); ++i) {
      bool flag = false;
      for (const TagSpec& t : tags) {
        if (!t.for_expression.empty()) continue;
        std::string key = t.key_expression;
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!key.empty() && key.front() == ' ') key.erase(0, 1);
        if (table->schema().IndexOf(key) == static_cast<int>(i)) flag = true;
      }
      table->SetFieldIndexFlag(i, flag);
    }
  }
  Status c = table->Close();
  return s.ok() ? c : s;
}

}  // namespace morv::xbase
