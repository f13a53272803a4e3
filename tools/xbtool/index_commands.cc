// xbtool index, tags, keys, reindex and check: a table's production index.
//
//   index TABLE.dbf TAG...   writes a new production index; each TAG is
//                            NAME=KEY[;FOR=EXPR][;UNIQUE][;DESCENDING]
//   tags TABLE.dbf           one line per tag: name, key type and length,
//                            flags, key expression, FOR expression
//   keys TABLE.dbf TAG       the tag's entries in order: the key bytes in
//                            hex, a tab, the record number
//   reindex TABLE.dbf        rebuilds every tag from the records
//   check TABLE.dbf          the consistency check; fails when anything is
//                            wrong, listing what
#include <sstream>

#include "tools/xbtool/command.h"
#include "xbase/create.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::xbtool {
namespace {

using xbase::mdx::MdxFile;

struct Opened {
  std::unique_ptr<xbase::Table> table;
  std::unique_ptr<MdxFile> index;
  Status Close() {
    Status s = index ? index->Close() : Status::OK();
    Status t = table ? table->Close() : Status::OK();
    return s.ok() ? t : s;
  }
};

Status OpenBoth(platform::Env& env, const std::string& dbf, bool write, Opened* o) {
  xbase::TableOptions opt;
  opt.read_only = !write;
  opt.share = write ? platform::Share::kDenyWrite : platform::Share::kAll;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(env, dbf, opt, &o->table));
  Status s = MdxFile::Open(env, xbase::mdx::MdxPathFor(dbf), o->table->schema(), write, &o->index);
  if (!s.ok()) (void)o->Close();
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

Status Index(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  std::vector<xbase::TagSpec> tags;
  for (size_t i = 1; i < args.size(); ++i) {
    xbase::TagSpec t;
    std::stringstream parts(args[i]);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ';')) {
      size_t eq = part.find('=');
      std::string name = part.substr(0, eq),
                  value = eq == std::string::npos ? "" : part.substr(eq + 1);
      if (first) {
        if (eq == std::string::npos) return Status::InvalidArgument(args[i], "expected NAME=KEY");
        t.name = name;
        t.key_expression = value;
      } else if (name == "FOR") {
        t.for_expression = value;
      } else if (name == "UNIQUE") {
        t.unique = true;
      } else if (name == "DESCENDING") {
        t.descending = true;
      } else {
        return Status::InvalidArgument(args[i], "unknown part " + name);
      }
      first = false;
    }
    tags.push_back(t);
  }
  return xbase::CreateProductionIndex(env, args[0], tags);
}

Status Tags(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(env, args[0], false, &o));
  for (int i = 0; i < o.index->tag_count(); ++i) {
    xbase::mdx::Tag& t = o.index->tag(i);
    out << t.name() << "\t" << t.key_type() << "(" << t.key_length() << ")"
        << (t.unique() ? "\tUNIQUE" : "\t-") << (t.descending() ? "\tDESCENDING" : "\t-")
        << "\tKEY " << t.key_expression();
    if (!t.for_expression().empty()) out << "\tFOR " << t.for_expression();
    out << "\n";
  }
  return o.Close();
}

Status Keys(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(env, args[0], false, &o));
  xbase::mdx::Tag* t = o.index->FindTag(args[1]);
  Status s = t == nullptr ? Status::NotFound(args[1], "no such tag") : Status::OK();
  xbase::mdx::Cursor c;
  if (s.ok()) s = o.index->First(*t, &c);
  while (s.ok() && c.valid()) {
    out << Hex(c.key()) << "\t" << c.recno() << "\n";
    s = o.index->Next(*t, &c);
  }
  Status cl = o.Close();
  return s.ok() ? cl : s;
}

Status Reindex(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(env, args[0], true, &o));
  Status s = o.index->Rebuild(*o.table);
  Status cl = o.Close();
  return s.ok() ? cl : s;
}

Status Check(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(env, args[0], false, &o));
  std::vector<std::string> problems;
  Status s = o.index->Check(*o.table, &problems);
  Status cl = o.Close();
  MORV_RETURN_IF_ERROR(s);
  MORV_RETURN_IF_ERROR(cl);
  for (const auto& p : problems) out << p << "\n";
  if (!problems.empty())
    return Status::Corrupt(xbase::mdx::MdxPathFor(args[0]),
                           std::to_string(problems.size()) + " problems");
  out << "consistent\n";
  return Status::OK();
}

XbtoolCommand index_cmd({"index", "TABLE.dbf NAME=KEY[;FOR=EXPR][;UNIQUE][;DESCENDING]...",
                         "write a new production index with the given tags", 2, 48, Index});
XbtoolCommand tags_cmd({"tags", "TABLE.dbf", "list the production index's tags", 1, 1, Tags});
XbtoolCommand keys_cmd({"keys", "TABLE.dbf TAG", "a tag's entries in order (hex key, record)", 2, 2,
                        Keys});
XbtoolCommand reindex_cmd({"reindex", "TABLE.dbf", "rebuild the production index", 1, 1, Reindex});
XbtoolCommand check_cmd({"check", "TABLE.dbf", "check the production index against the table", 1, 1,
                         Check});

}  // namespace
}  // namespace morv::xbtool
