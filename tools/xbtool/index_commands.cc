// xbtool index, tags, keys, reindex and check: a table's production index.
//
//   index TABLE.dbf TAG...   writes a new production index (over an
//                            existing one only with --force); each TAG is
//                            NAME=KEY[;FOR=EXPR][;UNIQUE][;DESCENDING]
//   tags TABLE.dbf           a header row, one row per tag (name, key type
//                            and length, flags, key and FOR expressions),
//                            then the count ("1 tag", "2 tags"); "no
//                            production index" when the table has none
//   keys TABLE.dbf TAG       the tag's entries in order: the key bytes in
//                            hex, the key decoded (C: the text without
//                            trailing blanks; N: the number; D: YYYYMMDD),
//                            the record number, separated by tabs
//   reindex TABLE.dbf        rebuilds every tag from the records
//   check TABLE.dbf          the consistency check; fails when anything is
//                            wrong, listing what
//
// tags and check take --json for one JSON object instead of the text.
#include <cstdio>
#include <sstream>

#include "maintenance/maintenance.h"
#include "tools/xbtool/command.h"
#include "xbase/create.h"
#include "xbase/expr/expr.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::xbtool {
namespace {

using xbase::mdx::MdxFile;

struct Opened {
  std::unique_ptr<xbase::Table> table;
  std::unique_ptr<MdxFile> index;  // null when the table has no production index
  Status Close() {
    Status s = index ? index->Close() : Status::OK();
    Status t = table ? table->Close() : Status::OK();
    return s.ok() ? t : s;
  }
};

// Opens the table and, when there is one, its production index. A header
// whose production-index flag promises an index that is not there is
// reported as a warning; required: no index is an error.
Status OpenBoth(Context& ctx, bool write, bool required, Opened* o) {
  const std::string& dbf = ctx.args[0];
  xbase::TableOptions opt;
  opt.read_only = !write;
  opt.share = write ? platform::Share::kDenyWrite : platform::Share::kAll;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(ctx.env, dbf, opt, &o->table));
  const std::string mdx = xbase::mdx::MdxPathFor(dbf);
  if (!ctx.env.FileExists(mdx)) {
    if (o->table->header().production_index) {
      ctx.Warn(dbf + ": the header says it has a production index, but " + mdx + " is missing");
    }
    Status s = required ? Status::NotFound(mdx, "no production index") : Status::OK();
    if (!s.ok()) (void)o->Close();
    return s;
  }
  Status s = MdxFile::Open(ctx.env, mdx, o->table->schema(), write, &o->index);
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

// The key as a reader would write it; control characters of a C key (which
// would break the columns) as \t, \n, \r or \xNN.
std::string Decoded(char type, const std::string& key) {
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  if (type == 'N' && key.size() == xbase::mdx::kNumericKeyLength) {
    return xbase::mdx::NumericKeyText(k);
  }
  if (type == 'D' && key.size() == xbase::mdx::kDateKeyLength) {
    std::string d = xbase::expr::DtosFromJulian(xbase::mdx::DecodeDate(k));
    return d == "        " ? "" : d;
  }
  std::string text = key;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, c == '\\' ? "\\\\" : "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

Status Index(Context& ctx) {
  std::vector<xbase::TagSpec> tags;
  for (size_t i = 1; i < ctx.args.size(); ++i) {
    const std::string& arg = ctx.args[i];
    xbase::TagSpec t;
    std::stringstream parts(arg);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ';')) {
      size_t eq = part.find('=');
      std::string name = part.substr(0, eq),
                  value = eq == std::string::npos ? "" : part.substr(eq + 1);
      if (first) {
        if (eq == std::string::npos) return Status::InvalidArgument(arg, "expected NAME=KEY");
        t.name = name;
        t.key_expression = value;
      } else if (name == "FOR") {
        t.for_expression = value;
      } else if (name == "UNIQUE") {
        t.unique = true;
      } else if (name == "DESCENDING") {
        t.descending = true;
      } else {
        return Status::InvalidArgument(arg, "unknown part " + name);
      }
      first = false;
    }
    tags.push_back(t);
  }
  // The tags there now are dropped by a new index: only when asked.
  const std::string mdx = xbase::mdx::MdxPathFor(ctx.args[0]);
  if (ctx.env.FileExists(mdx) && !ctx.Flag("--force")) {
    std::string held = "a production index";
    Opened o;
    if (OpenBoth(ctx, false, false, &o).ok() && o.index) {
      const int n = o.index->tag_count();
      held = Count(n, "tag", "tags");
      for (int i = 0; i < n; ++i) held += (i == 0 ? " (" : ", ") + o.index->tag(i).name();
      if (n > 0) held += ")";
    }
    MORV_RETURN_IF_ERROR(o.Close());
    return Status::AlreadyExists(
        mdx, "holds " + held + "; index --force replaces the production index with the new tags");
  }
  MORV_RETURN_IF_ERROR(xbase::CreateProductionIndex(ctx.env, ctx.args[0], tags));
  ctx.out << "wrote " << xbase::mdx::MdxPathFor(ctx.args[0]) << " with "
          << Count(static_cast<int>(tags.size()), "tag", "tags") << "\n";
  return Status::OK();
}

Status Tags(Context& ctx) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(ctx, false, false, &o));
  std::ostream& out = ctx.out;
  const int n = o.index ? o.index->tag_count() : 0;
  if (ctx.Flag("--json")) {
    out << "{\n  \"table\": " << JsonString(ctx.args[0]) << ",\n  \"index\": "
        << (o.index ? JsonString(xbase::mdx::MdxPathFor(ctx.args[0])) : "null")
        << ",\n  \"tags\": [";
    for (int i = 0; i < n; ++i) {
      xbase::mdx::Tag& t = o.index->tag(i);
      out << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(t.name())
          << ", \"key_type\": " << JsonString(std::string(1, t.key_type()))
          << ", \"key_length\": " << t.key_length()
          << ", \"unique\": " << (t.unique() ? "true" : "false")
          << ", \"descending\": " << (t.descending() ? "true" : "false")
          << ", \"key\": " << JsonString(t.key_expression())
          << ", \"for\": " << JsonString(t.for_expression()) << "}";
    }
    out << (n ? "\n  ]\n}\n" : "]\n}\n");
    return o.Close();
  }
  if (!o.index) {
    out << "no production index\n";
    return o.Close();
  }
  char line[128];
  if (n > 0) {
    std::snprintf(line, sizeof line, "%-10s  %-4s  %-6s  %-6s  %-10s  %s\n", "TAG", "TYPE",
                  "LENGTH", "UNIQUE", "DESCENDING", "KEY / FOR");
    out << line;
  }
  for (int i = 0; i < n; ++i) {
    xbase::mdx::Tag& t = o.index->tag(i);
    std::snprintf(line, sizeof line, "%-10s  %-4c  %-6u  %-6s  %-10s  ", t.name().c_str(),
                  t.key_type(), t.key_length(), t.unique() ? "yes" : "no",
                  t.descending() ? "yes" : "no");
    out << line << t.key_expression();
    if (!t.for_expression().empty()) out << "  FOR " << t.for_expression();
    out << "\n";
  }
  out << Count(n, "tag", "tags") << "\n";
  return o.Close();
}

Status Keys(Context& ctx) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(ctx, false, true, &o));
  xbase::mdx::Tag* t = o.index->FindTag(ctx.args[1]);
  Status s =
      t == nullptr
          ? Status::NotFound(ctx.args[1], "no such tag in " + xbase::mdx::MdxPathFor(ctx.args[0]))
          : Status::OK();
  xbase::mdx::Cursor c;
  if (s.ok()) s = o.index->First(*t, &c);
  while (s.ok() && c.valid()) {
    ctx.out << Hex(c.key()) << "\t" << Decoded(t->key_type(), c.key()) << "\t" << c.recno() << "\n";
    s = o.index->Next(*t, &c);
  }
  Status cl = o.Close();
  return s.ok() ? cl : s;
}

Status Reindex(Context& ctx) {
  Opened o;
  Status opened = OpenBoth(ctx, true, true, &o);
  if (opened.code() == Status::Code::kCorrupt || opened.IsNotFound()) {
    // An index whose own definitions cannot be read (or that is missing
    // while the header names one) is rebuilt from the tags the library
    // knows for this table's fields, as the reindex of all tables does.
    std::string done;
    Status rebuilt = RebuildDamagedIndex(ctx.env, nullptr, ctx.args[0], &done);
    if (rebuilt.ok() && !done.empty()) {
      ctx.out << done << "\n";
      return Status::OK();
    }
    return rebuilt.ok() ? opened : rebuilt;
  }
  MORV_RETURN_IF_ERROR(opened);
  const int n = o.index->tag_count();
  Status s = o.index->Rebuild(*o.table);
  Status cl = o.Close();
  MORV_RETURN_IF_ERROR(s);
  MORV_RETURN_IF_ERROR(cl);
  ctx.out << "rebuilt " << Count(n, "tag", "tags") << " of " << xbase::mdx::MdxPathFor(ctx.args[0])
          << "\n";
  return Status::OK();
}

Status Check(Context& ctx) {
  Opened o;
  MORV_RETURN_IF_ERROR(OpenBoth(ctx, false, false, &o));
  std::vector<std::string> problems;
  const bool flag_without_index = !o.index && o.table->header().production_index;
  if (flag_without_index) {
    problems.push_back("the header says " + ctx.args[0] + " has a production index, but " +
                       xbase::mdx::MdxPathFor(ctx.args[0]) + " is missing");
  }
  Status s = o.index ? o.index->Check(*o.table, &problems) : Status::OK();
  const int tags = o.index ? o.index->tag_count() : 0;
  const bool has_index = o.index != nullptr;
  Status cl = o.Close();
  MORV_RETURN_IF_ERROR(s);
  MORV_RETURN_IF_ERROR(cl);
  if (ctx.Flag("--json")) {
    ctx.out << "{\n  \"table\": " << JsonString(ctx.args[0]) << ",\n  \"index\": "
            << (has_index ? JsonString(xbase::mdx::MdxPathFor(ctx.args[0])) : "null")
            << ",\n  \"tags\": " << tags
            << ",\n  \"consistent\": " << (problems.empty() ? "true" : "false")
            << ",\n  \"problems\": [";
    for (size_t i = 0; i < problems.size(); ++i) {
      ctx.out << (i ? ",\n    " : "\n    ") << JsonString(problems[i]);
    }
    ctx.out << (problems.empty() ? "]\n}\n" : "\n  ]\n}\n");
  } else {
    for (const auto& p : problems) ctx.out << p << "\n";
    if (problems.empty()) {
      ctx.out << (has_index ? "consistent (" + Count(tags, "tag", "tags") + ")"
                            : std::string("no production index"))
              << "\n";
    }
  }
  if (!problems.empty()) {
    ctx.WarnAndFail(Count(static_cast<int>(problems.size()), "problem", "problems") + " found in " +
                    xbase::mdx::MdxPathFor(ctx.args[0]));
  }
  return Status::OK();
}

const Argument kTable = {"TABLE.dbf", "the table"};
const Flag kJson = {"--json", "print one JSON object"};

XbtoolCommand index_cmd(
    {"index",
     "write a new production index with the given tags",
     {kTable, {"TAG", "NAME=KEY[;FOR=EXPR][;UNIQUE][;DESCENDING], one or more", true, true}},
     {{"--force", "replace an existing production index (its tags are dropped)"}},
     Index});
XbtoolCommand tags_cmd({"tags", "list the production index's tags", {kTable}, {kJson}, Tags});
XbtoolCommand keys_cmd({"keys",
                        "a tag's entries in order (hex key, decoded key, record)",
                        {kTable, {"TAG", "the tag's name"}},
                        {},
                        Keys});
XbtoolCommand reindex_cmd({"reindex", "rebuild the production index", {kTable}, {}, Reindex});
XbtoolCommand check_cmd({"check",
                         "check the production index against the table (exit 1 on problems)",
                         {kTable},
                         {kJson},
                         Check});

}  // namespace
}  // namespace morv::xbtool
