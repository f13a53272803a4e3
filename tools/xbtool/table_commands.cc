// xbtool struct, dump, create and load: the header and fields of a table,
// its records as CSV, a new table from a schema file, records from CSV.
//
// CSV (RFC 4180): a header row ("DELETED" then the field names), then one
// row per record: "*" or "" for the deletion flag, then the values as the
// engine reads them (C, D, L and other letters: the text without trailing
// blanks; N, F: the stored number text without blanks, empty when it is no
// number; M: the memo text in
// full). Fields are quoted when they hold a comma, quote, CR or LF. Written
// to a file the lines end in CR LF; to standard output in "\n".
//
// Schema file for create: one field per line, "NAME TYPE LENGTH DECIMALS"
// (LENGTH and DECIMALS may be left out where the type fixes them); blank
// lines and lines starting with '#' are skipped.
#include <cstdio>
#include <sstream>

#include "engine/engine.h"
#include "tools/xbtool/command.h"
#include "xbase/create.h"
#include "xbase/field_value.h"
#include "xbase/table.h"

namespace morv::xbtool {
namespace {

using namespace morv::engine;

std::string Quote(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  s = TrimRight(std::move(s));
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Runs fn on a context; turns the engine's pending error into a Status.
Status EngineStatus(CODE4* c4, int rc, const std::string& what) {
  if (rc >= 0 && code4errorCode(c4, 0) >= 0) return Status::OK();
  std::string m = code4lastErrorMessage(c4);
  if (m.empty()) return Status::IoError(what, error4text(c4, rc));
  return Status(Status::Code::kIoError, m);
}

CODE4* OpenContext(platform::Env& env) {
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  code4accessMode(c4, 1);
  code4optimizeWrite(c4, -1);
  return c4;
}

Status Struct(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  xbase::TableOptions options;
  options.read_only = true;
  options.share = platform::Share::kAll;
  std::unique_ptr<xbase::Table> t;
  MORV_RETURN_IF_ERROR(xbase::Table::Open(env, args[0], options, &t));
  const xbase::DbfHeader& h = t->header();
  char buf[256];
  std::snprintf(buf, sizeof buf, "version 0x%02X\nlast update %04d-%02d-%02d\n", h.version, h.year,
                h.month, h.day);
  out << "table " << args[0] << "\n" << buf;
  out << "records " << h.record_count << "\nheader length " << h.header_length << "\nrecord length "
      << h.record_length << "\nproduction index " << (h.production_index ? 1 : 0) << "\n";
  std::snprintf(buf, sizeof buf, "language 0x%02X\n", h.language);
  out << buf << "memo "
      << (h.memo == xbase::MemoKind::kNone     ? "none"
          : h.memo == xbase::MemoKind::kDbase3 ? "dBASE III"
                                               : "dBASE IV");
  if (t->memo() != nullptr)
    out << " (" << t->memo()->path() << ", blocks of " << t->memo()->block_size() << ")";
  out << "\nfields " << t->schema().fields.size() << "\n";
  out << "  #  NAME       TYPE LEN DEC OFFSET\n";
  int i = 0;
  for (const auto& f : t->schema().fields) {
    std::snprintf(buf, sizeof buf, "%3d  %-10s %c    %3u %3u %6u\n", ++i, f.name.c_str(), f.type,
                  f.length, f.decimals, f.offset);
    out << buf;
  }
  return t->Close();
}

Status Dump(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  CODE4* c4 = OpenContext(env);
  DATA4* d = d4open(c4, args[0].c_str());
  if (d == nullptr) {
    Status s = EngineStatus(c4, e4open, args[0]);
    code4initUndo(c4);
    return s;
  }
  const bool to_file = args.size() > 1;
  const char* eol = to_file ? "\r\n" : "\n";
  std::string text = "DELETED";
  int n = d4numFields(d);
  for (int j = 1; j <= n; ++j) text += std::string(",") + Quote(f4name(d4fieldJ(d, j)));
  text += eol;
  int rc = d4top(d);
  while (rc == r4success) {
    text += d4deleted(d) ? "*" : "";
    for (int j = 1; j <= n; ++j) {
      FIELD4* f = d4fieldJ(d, j);
      std::string v;
      switch (f4type(f)) {
        case 'M': {
          const char* m = f4memoStr(f);
          v.assign(m, f4memoLen(f));
          break;
        }
        case 'N':
        case 'F': {
          // Text that is no number (blank, a lone ".") is no value.
          double ignored = 0;
          v = Trim(f4str(f));
          if (!xbase::ParseNumber(v, &ignored)) v.clear();
          break;
        }
        default:
          v = TrimRight(f4str(f));
          break;
      }
      if (code4errorCode(c4, 0) < 0) {
        rc = e4memo;
        break;
      }
      text += "," + Quote(v);
    }
    if (rc != r4success) break;
    text += eol;
    if (!to_file && text.size() > (1u << 20)) {
      out << text;
      text.clear();
    }
    rc = d4skip(d, 1);
  }
  Status s = rc == r4eof ? Status::OK() : Status(Status::Code::kCorrupt, code4lastErrorMessage(c4));
  d4close(d);
  code4initUndo(c4);
  MORV_RETURN_IF_ERROR(s);
  if (to_file) return WriteTextFile(env, args[1], text);
  out << text;
  return Status::OK();
}

Status Create(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  std::string schema;
  MORV_RETURN_IF_ERROR(ReadTextFile(env, args[1], &schema));
  std::vector<xbase::FieldSpec> fields;
  std::istringstream lines(schema);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    xbase::FieldSpec f;
    std::string type;
    if (!(words >> f.name) || f.name[0] == '#') continue;
    if (!(words >> type) || type.size() != 1) {
      return Status::InvalidArgument(
          args[1], "line " + std::to_string(number) + ": expected NAME TYPE LENGTH DECIMALS");
    }
    f.type = type[0];
    words >> f.length >> f.decimals;
    fields.push_back(f);
  }
  MORV_RETURN_IF_ERROR(xbase::CreateTable(env, args[0], fields));
  out << "created " << args[0] << " with " << fields.size() << " fields\n";
  return Status::OK();
}

// Splits CSV text into rows of fields (RFC 4180).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
      }
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

Status Load(platform::Env& env, const std::vector<std::string>& args, std::ostream& out) {
  std::string text;
  MORV_RETURN_IF_ERROR(ReadTextFile(env, args[1], &text));
  auto rows = ParseCsv(text);
  if (rows.empty()) return Status::InvalidArgument(args[1], "no header row");
  CODE4* c4 = OpenContext(env);
  // The table's production index is opened with it, so the appended rows
  // reach its tags (otherwise the index would be silently left behind).
  code4autoOpen(c4, 1);
  DATA4* d = d4open(c4, args[0].c_str());
  if (d == nullptr) {
    Status s = EngineStatus(c4, e4open, args[0]);
    code4initUndo(c4);
    return s;
  }
  std::vector<FIELD4*> fields;
  Status s;
  for (size_t i = 1; i < rows[0].size() && s.ok(); ++i) {
    FIELD4* f = d4field(d, rows[0][i].c_str());
    if (f == nullptr) s = Status::NotFound(args[0], "no field " + rows[0][i]);
    fields.push_back(f);
  }
  long loaded = 0;
  for (size_t r = 1; r < rows.size() && s.ok(); ++r) {
    int rc = d4appendBlank(d);
    for (size_t i = 0; rc == 0 && i < fields.size() && i + 1 < rows[r].size(); ++i) {
      const std::string& v = rows[r][i + 1];
      if (f4type(fields[i]) == 'M') {
        rc = f4memoAssignN(fields[i], v.data(), static_cast<unsigned>(v.size()));
      } else if (f4type(fields[i]) == 'N' || f4type(fields[i]) == 'F') {
        // Numbers are stored right-aligned with the field's decimals; a
        // blank stays blank.
        double value = 0;
        if (xbase::ParseNumber(v, &value)) f4assignDouble(fields[i], value);
      } else {
        f4assign(fields[i], v.c_str());
      }
    }
    if (rc == 0 && !rows[r].empty() && rows[r][0] == "*") rc = d4delete(d);
    if (rc == 0) rc = d4writeLow(d, d4recNoLow(d), 0, 1);
    s = EngineStatus(c4, rc, args[0]);
    ++loaded;
  }
  int rc = d4close(d);
  if (s.ok()) s = EngineStatus(c4, rc, args[0]);
  code4initUndo(c4);
  MORV_RETURN_IF_ERROR(s);
  out << "loaded " << loaded << " records into " << args[0] << "\n";
  return Status::OK();
}

XbtoolCommand struct_command({"struct", "TABLE.dbf", "header and fields of a table", 1, 1, Struct});
XbtoolCommand dump_command({"dump", "TABLE.dbf [OUT.csv]",
                            "records as CSV (first column: * for deleted records)", 1, 2, Dump});
XbtoolCommand create_command({"create", "TABLE.dbf SCHEMA.txt",
                              "new empty table; schema lines: NAME TYPE LENGTH DECIMALS", 2, 2,
                              Create});
XbtoolCommand load_command({"load", "TABLE.dbf IN.csv",
                            "appends the rows of a CSV in dump's form (values as text)", 2, 2,
                            Load});

}  // namespace
}  // namespace morv::xbtool
