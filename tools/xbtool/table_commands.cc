// xbtool struct, dump and create: the header and fields of a table, its
// records as CSV, a new table from a schema file.
//
// CSV (csv.h): a header row ("DELETED" then the field names), then one row
// per record: "*" or "" for the deletion flag, then the values as the
// engine reads them (C, D, L and other letters: the text without trailing
// blanks; N, F: the stored number text without blanks, empty when it is no
// number; M: the memo text in full). Written to a file the lines end in
// CR LF; to standard output in "\n".
//
// Damaged tables are read as far as they go, with a warning: a table whose
// header counts more records than the file holds shows the whole records
// there are (dump then exits 1); struct shows a table whose .dbt is missing
// or unreadable, and dump --no-memo reads it without its memo fields.
//
// Schema file for create: one field per line, "NAME TYPE LENGTH DECIMALS"
// (LENGTH and DECIMALS may be left out where the type fixes them); blank
// lines and lines starting with '#' are skipped.
#include <cstdio>
#include <sstream>

#include "tools/xbtool/command.h"
#include "tools/xbtool/csv.h"
#include "xbase/create.h"
#include "xbase/field_value.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/table.h"

namespace morv::xbtool {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool HasMemoFields(const xbase::Table& t) {
  for (const auto& f : t.schema().fields) {
    if (f.type == xbase::FieldType::kMemo) return true;
  }
  return false;
}

// Opens a table for reading; a damaged one as far as it goes, saying what
// is missing. without_memo: the memo file is not opened at all.
// memo_optional: when the memo file cannot be opened, the table is opened
// without it (memo() is then null).
Status OpenForReading(Context& ctx, const std::string& path, bool without_memo, bool memo_optional,
                      std::unique_ptr<xbase::Table>* t) {
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  options.without_memo = without_memo;
  Status first = xbase::Table::Open(ctx.env, path, options, t);
  if (!first.ok()) {
    options.salvage = true;
    Status s = xbase::Table::Open(ctx.env, path, options, t);
    if (!s.ok() && memo_optional && !without_memo) {
      options.without_memo = true;
      if (xbase::Table::Open(ctx.env, path, options, t).ok() && HasMemoFields(**t)) {
        ctx.Warn(s.ToString() + "; memo texts cannot be read");
        s = Status::OK();
      }
    }
    if (!s.ok()) return first;
  }
  const xbase::DbfHeader& h = (*t)->header();
  if (h.declared_record_count != h.record_count) {
    ctx.Warn(path + ": the header says " + std::to_string(h.declared_record_count) +
             " records but the file holds only " + std::to_string(h.record_count) +
             " whole records (the table is cut short)");
  }
  return Status::OK();
}

const char* MemoLayout(xbase::MemoKind kind) {
  return kind == xbase::MemoKind::kNone     ? "none"
         : kind == xbase::MemoKind::kDbase3 ? "dBASE III"
                                            : "dBASE IV";
}

Status StructJson(Context& ctx, xbase::Table& t) {
  const xbase::DbfHeader& h = t.header();
  const std::string& path = ctx.args[0];
  char buf[64];
  std::ostream& out = ctx.out;
  out << "{\n  \"table\": " << JsonString(path) << ",\n";
  std::snprintf(buf, sizeof buf, "\"0x%02X\"", h.version);
  out << "  \"version\": " << buf << ",\n";
  std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", h.year, h.month, h.day);
  out << "  \"last_update\": " << buf << ",\n";
  out << "  \"records\": " << h.record_count << ",\n";
  out << "  \"records_in_header\": " << h.declared_record_count << ",\n";
  out << "  \"header_length\": " << h.header_length << ",\n";
  out << "  \"record_length\": " << h.record_length << ",\n";
  out << "  \"production_index\": " << (h.production_index ? "true" : "false") << ",\n";
  std::snprintf(buf, sizeof buf, "\"0x%02X\"", h.language);
  out << "  \"language\": " << buf << ",\n";
  out << "  \"memo\": ";
  if (!HasMemoFields(t) && h.memo == xbase::MemoKind::kNone) {
    out << "null";
  } else {
    xbase::MemoKind kind = h.memo;
    if (kind == xbase::MemoKind::kNone) {
      kind = (h.version & 0x0F) == 3 ? xbase::MemoKind::kDbase3 : xbase::MemoKind::kDbase4;
    }
    out << "{\"layout\": " << JsonString(MemoLayout(kind)) << ", \"file\": ";
    if (t.memo() != nullptr) {
      out << JsonString(t.memo()->path()) << ", \"block_size\": " << t.memo()->block_size();
    } else {
      out << "null, \"block_size\": null";
    }
    out << "}";
  }
  out << ",\n  \"fields\": [";
  const auto& fields = t.schema().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    out << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(f.name)
        << ", \"type\": " << JsonString(std::string(1, f.letter()))
        << ", \"length\": " << unsigned(f.length) << ", \"decimals\": " << unsigned(f.decimals)
        << ", \"offset\": " << f.offset << "}";
  }
  out << "\n  ]\n}\n";
  return Status::OK();
}

Status Struct(Context& ctx) {
  std::unique_ptr<xbase::Table> t;
  MORV_RETURN_IF_ERROR(OpenForReading(ctx, ctx.args[0], false, true, &t));
  if (ctx.Flag("--json")) {
    MORV_RETURN_IF_ERROR(StructJson(ctx, *t));
    return t->Close();
  }
  const xbase::DbfHeader& h = t->header();
  std::ostream& out = ctx.out;
  char buf[256];
  std::snprintf(buf, sizeof buf, "version 0x%02X\nlast update %04d-%02d-%02d\n", h.version, h.year,
                h.month, h.day);
  out << "table " << ctx.args[0] << "\n" << buf;
  out << "records " << h.record_count;
  if (h.declared_record_count != h.record_count) {
    out << " (the header says " << h.declared_record_count << ")";
  }
  out << "\nheader length " << h.header_length << "\nrecord length " << h.record_length
      << "\nproduction index " << (h.production_index ? 1 : 0) << "\n";
  std::snprintf(buf, sizeof buf, "language 0x%02X\n", h.language);
  out << buf << "memo " << MemoLayout(h.memo);
  if (t->memo() != nullptr) {
    out << " (" << t->memo()->path() << ", blocks of " << t->memo()->block_size() << ")";
  } else if (HasMemoFields(*t)) {
    out << " (no memo file read)";
  }
  out << "\nfields " << t->schema().fields.size() << "\n";
  out << "  #  NAME       TYPE LEN DEC OFFSET\n";
  int i = 0;
  for (const auto& f : t->schema().fields) {
    std::snprintf(buf, sizeof buf, "%3d  %-10s %c    %3u %3u %6u\n", ++i, f.name.c_str(),
                  f.letter(), f.length, f.decimals, f.offset);
    out << buf;
  }
  return t->Close();
}

Status DumpRecords(xbase::Table& t, bool no_memo, CsvWriter& w) {
  const auto& fields = t.schema().fields;
  std::vector<std::string> row = {"DELETED"};
  for (const auto& f : fields) {
    if (!(no_memo && f.type == xbase::FieldType::kMemo)) row.push_back(f.name);
  }
  MORV_RETURN_IF_ERROR(w.Row(row));
  return t.ForEachRecord([&](const xbase::RecordView& r) {
    row.clear();
    row.push_back(r.bytes[0] == xbase::kDbfDeleted ? "*" : "");
    for (const auto& f : fields) {
      const char* p = reinterpret_cast<const char*>(r.bytes) + f.offset;
      if (f.type == xbase::FieldType::kMemo) {
        if (no_memo) continue;
        uint32_t block = 0;
        std::string text;
        MORV_RETURN_IF_ERROR(xbase::ParseMemoPointer(t.memo()->path(), p, f.length, &block));
        MORV_RETURN_IF_ERROR(t.memo()->Read(block, &text));
        row.push_back(std::move(text));
      } else if (xbase::IsNumberType(f.type)) {
        // Text that is no number (blank, a lone ".") is no value.
        double ignored = 0;
        std::string v(xbase::Trim(std::string_view(p, f.length)));
        if (!xbase::ParseNumber(v, &ignored)) v.clear();
        row.push_back(std::move(v));
      } else {
        row.push_back(TrimRight(std::string(p, f.length)));
      }
    }
    return w.Row(row);
  });
}

Status Dump(Context& ctx) {
  const bool no_memo = ctx.Flag("--no-memo");
  std::unique_ptr<xbase::Table> t;
  Status s = OpenForReading(ctx, ctx.args[0], no_memo, false, &t);
  if (!s.ok()) {
    // Say so when the table would be read without its memo file.
    xbase::TableOptions options;
    options.read_only = options.without_memo = options.salvage = true;
    options.share = platform::Share::kAll;
    if (!no_memo && xbase::Table::Open(ctx.env, ctx.args[0], options, &t).ok() &&
        HasMemoFields(*t)) {
      return Status(s.code(), s.message() + " (dump --no-memo reads the other fields)");
    }
    return s;
  }
  std::unique_ptr<CsvWriter> w;
  const bool to_file = ctx.args.size() > 1;
  if (to_file) {
    s = CsvWriter::OpenFile(ctx.env, ctx.args[1], &w);
  } else {
    w = std::make_unique<CsvWriter>(ctx.out);
  }
  if (s.ok()) s = DumpRecords(*t, no_memo, *w);
  Status c = w ? w->Close() : Status::OK();
  if (s.ok()) s = c;
  c = t->Close();
  if (s.ok()) s = c;
  // A dump that stopped half-way is no dump: the file is not left to be
  // taken for one.
  if (!s.ok() && to_file && w) (void)ctx.env.RemoveFile(ctx.args[1]);
  MORV_RETURN_IF_ERROR(s);
  const xbase::DbfHeader& h = t->header();
  if (h.declared_record_count != h.record_count) {
    ctx.WarnAndFail("dumped the " + std::to_string(h.record_count) + " whole records of " +
                    std::to_string(h.declared_record_count));
  }
  return Status::OK();
}

Status ParseSchema(const std::string& path, const std::string& schema,
                   std::vector<xbase::FieldSpec>* fields) {
  std::istringstream lines(schema);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    xbase::FieldSpec f;
    std::string type, rest;
    if (!(words >> f.name) || f.name[0] == '#') continue;
    auto bad = [&](const std::string& why) {
      return Status::InvalidArgument(path, "line " + std::to_string(number) + ": " + why +
                                               " (expected NAME TYPE LENGTH DECIMALS)");
    };
    if (!(words >> type) || type.size() != 1) return bad("no one-letter TYPE");
    f.type = type[0];
    if (!(words >> f.length)) {
      if (!words.eof()) return bad("LENGTH is not a number");
      words.clear();
    } else if (!(words >> f.decimals)) {
      if (!words.eof()) return bad("DECIMALS is not a number");
      words.clear();
    }
    if (words >> rest) return bad("text after DECIMALS");
    fields->push_back(f);
  }
  return xbase::CheckTableFields(path, *fields);
}

Status Create(Context& ctx) {
  const std::string& dbf = ctx.args[0];
  std::string schema;
  MORV_RETURN_IF_ERROR(ReadTextFile(ctx.env, ctx.args[1], &schema));
  std::vector<xbase::FieldSpec> fields;
  MORV_RETURN_IF_ERROR(ParseSchema(ctx.args[1], schema, &fields));
  // A table is more than its .dbf: a .dbt or .mdx of the same name left
  // beside a new table would be taken for its own.
  const std::string files[] = {dbf, xbase::MemoPathFor(dbf), xbase::mdx::MdxPathFor(dbf)};
  for (const std::string& f : files) {
    if (ctx.env.FileExists(f) && !ctx.Flag("--force")) {
      return Status::AlreadyExists(f,
                                   "exists (create --force replaces the table, removing its "
                                   ".dbt and .mdx)");
    }
  }
  // The .dbf goes first: while another program has the table open it cannot
  // be removed, and then nothing else has been removed either.
  for (const std::string& f : files) {
    if (ctx.env.FileExists(f)) MORV_RETURN_IF_ERROR(ctx.env.RemoveFile(f));
  }
  MORV_RETURN_IF_ERROR(xbase::CreateTable(ctx.env, dbf, fields));
  ctx.out << "created " << dbf << " with " << fields.size()
          << (fields.size() == 1 ? " field\n" : " fields\n");
  return Status::OK();
}

XbtoolCommand struct_command({"struct",
                              "header and fields of a table",
                              {{"TABLE.dbf", "the table"}},
                              {{"--json", "print one JSON object"}},
                              Struct});
XbtoolCommand dump_command(
    {"dump",
     "records as CSV (first column: * for deleted records)",
     {{"TABLE.dbf", "the table"},
      {"OUT.csv", "write here (CR LF line ends) instead of standard output", false}},
     {{"--no-memo", "leave out the memo fields (reads a table without its .dbt)"}},
     Dump});
XbtoolCommand create_command({"create",
                              "new empty table; schema lines: NAME TYPE LENGTH DECIMALS",
                              {{"TABLE.dbf", "the new table"},
                               {"SCHEMA.txt", "one field per line"}},
                              {{"--force", "replace an existing table (its .dbf, .dbt and .mdx)"}},
                              Create});

}  // namespace
}  // namespace morv::xbtool
