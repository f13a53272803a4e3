// xbtool load: appends the rows of a CSV (dump's form, csv.h) to a table,
// keeping its production index up.
//
// The header row names the columns: field names (in any letter case) and
// "DELETED", the deletion flag ("*" or empty), wherever it stands; without
// it every row is a live record. A table with a field named DELETED takes
// the first of two such columns as the flag.
//
// Every value is checked against its field before anything is written (a
// first pass over the whole file): a text that fits, a number that fits the
// width with at most the field's decimals (more are allowed only when they
// are zeros), a date of eight digits that is a date (YYYYMMDD), a logical of
// T F Y N ? (either case), a memo text (without 0x1A for a dBASE III memo);
// an empty value is a blank field. The first bad value, or CSV that is not
// well formed, stops the load with its line, column and reason, and the
// table is left as it was. --lenient stores what the engine makes of each
// value (texts cut, numbers rounded or blank, other texts as given) and
// reports on standard error every value that was not stored as given or
// is not valid for its field; malformed CSV still stops it.
#include <cstdio>

#include "engine/engine.h"
#include "platform/ascii.h"
#include "tools/xbtool/command.h"
#include "tools/xbtool/csv.h"
#include "xbase/field_value.h"
#include "xbase/table.h"

namespace morv::xbtool {
namespace {

using namespace morv::engine;

std::string TrimBlanks(const std::string& s) { return std::string(xbase::Trim(s)); }

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A decimal number as text: sign, integer digits without leading zeros
// (at least one), fraction digits. False when text is no plain decimal
// number (no exponent, no thousands separators).
struct Decimal {
  bool negative = false;
  std::string whole, fraction;
};

bool ParseDecimal(const std::string& text, Decimal* d) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d->negative = text[i++] == '-';
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') d->whole += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') d->fraction += text[i++], ++digits;
  }
  if (i != text.size() || digits == 0) return false;
  d->whole.erase(0, std::min(d->whole.find_first_not_of('0'), d->whole.size()));
  if (d->whole.empty()) d->whole = "0";
  return true;
}

// The value the text means, in one form ("-12.5", "0"), for comparing.
std::string Canonical(Decimal d) {
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  if (d.whole == "0" && d.fraction.empty()) d.negative = false;
  return (d.negative ? "-" : "") + d.whole + (d.fraction.empty() ? "" : "." + d.fraction);
}

bool IsDate(const std::string& v) {
  if (v.size() != 8) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  const int y = std::stoi(v.substr(0, 4)), m = std::stoi(v.substr(4, 2)),
            d = std::stoi(v.substr(6, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string TypeText(const xbase::FieldInfo& f) {
  std::string t(1, f.letter());
  if (xbase::IsNumberType(f.type)) {
    return t + "(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
  }
  return t + "(" + std::to_string(f.length) + ")";
}

// Checks v for field f. Empty when it is good, with *stored the text to
// assign (numbers right-aligned with the field's decimals); else the reason.
std::string CheckValue(const xbase::FieldInfo& f, bool memo3, const std::string& v,
                       std::string* stored) {
  *stored = v;
  switch (f.type) {
    case xbase::FieldType::kMemo:
      if (memo3 && v.find('\x1A') != std::string::npos) {
        return "a dBASE III memo cannot hold the byte 0x1A";
      }
      return "";
    case xbase::FieldType::kNumber:
    case xbase::FieldType::kFloat: {
      const std::string t = TrimBlanks(v);
      if (t.empty()) {
        stored->clear();
        return "";
      }
      Decimal d;
      if (!ParseDecimal(t, &d)) return "\"" + v + "\" is not a number";
      std::string fraction = d.fraction;
      if (fraction.size() > f.decimals) {
        if (fraction.find_first_not_of('0', f.decimals) != std::string::npos) {
          return "\"" + v + "\" has more decimals than " + TypeText(f) + " holds";
        }
        fraction.resize(f.decimals);
      }
      fraction.resize(f.decimals, '0');
      const bool zero = d.whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
      std::string text = (d.negative && !zero ? "-" : "") + d.whole +
                         (f.decimals > 0 ? "." + fraction : std::string());
      if (text.size() > f.length) return "\"" + v + "\" does not fit " + TypeText(f);
      *stored = std::string(f.length - text.size(), ' ') + text;
      return "";
    }
    case xbase::FieldType::kDate:
      if (v.empty() || IsDate(v)) return "";
      return "\"" + v + "\" is not a date (YYYYMMDD)";
    case xbase::FieldType::kLogical:
      if (v.empty() ||
          (v.size() == 1 && std::string("TtFfYyNn?").find(v[0]) != std::string::npos)) {
        return "";
      }
      return "\"" + v + "\" is not a logical (T, F, Y, N or ?)";
    case xbase::FieldType::kCharacter:
    case xbase::FieldType::kOther:
      if (v.size() > f.length) {
        return "a text of " + std::to_string(v.size()) + " characters does not fit " + TypeText(f);
      }
      return "";
  }
  return "";
}

// What dump prints of the field's stored value.
std::string StoredText(FIELD4* f) {
  const xbase::FieldType type = xbase::FieldTypeOf(f4type(f));
  if (type == xbase::FieldType::kMemo) return std::string(f4memoStr(f), f4memoLen(f));
  if (xbase::IsNumberType(type)) {
    double ignored = 0;
    std::string v = TrimBlanks(f4str(f));
    return xbase::ParseNumber(v, &ignored) ? v : std::string();
  }
  return TrimRight(f4str(f));
}

// True when the stored value is the value given (numbers by value).
bool SameValue(xbase::FieldType type, const std::string& given, const std::string& stored) {
  if (type == xbase::FieldType::kMemo) return given == stored;
  if (xbase::IsNumberType(type)) {
    const std::string g = TrimBlanks(given);
    if (g.empty() || stored.empty()) return g.empty() && stored.empty();
    Decimal a, b;
    return ParseDecimal(g, &a) && ParseDecimal(stored, &b) && Canonical(a) == Canonical(b);
  }
  return TrimRight(given) == stored;
}

// The columns of the header row: the field of each column (-1: the
// deletion flag).
struct Columns {
  std::vector<int> field;  // index into the schema, or -1
  std::vector<std::string> names;
};

Status MapColumns(const std::string& csv, const std::vector<std::string>& header,
                  const xbase::Schema& schema, Columns* c) {
  bool has_deleted_field = false;
  for (const auto& f : schema.fields) has_deleted_field |= f.name == "DELETED";
  int deleted_columns = 0;
  for (const auto& h : header) deleted_columns += platform::EqualsIgnoreCase(h, "DELETED");
  bool flag_taken = false;
  std::vector<bool> used(schema.fields.size(), false);
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string& h = header[i];
    auto bad = [&](const std::string& why) {
      return Status::InvalidArgument(csv, "line 1, column " + std::to_string(i + 1) + ": " + why);
    };
    if (platform::EqualsIgnoreCase(h, "DELETED") && !flag_taken &&
        (!has_deleted_field || deleted_columns > 1)) {
      flag_taken = true;
      c->field.push_back(-1);
      c->names.push_back("DELETED");
      continue;
    }
    int found = -1;
    for (size_t j = 0; j < schema.fields.size(); ++j) {
      if (platform::EqualsIgnoreCase(schema.fields[j].name, h)) found = static_cast<int>(j);
    }
    if (found < 0) return bad("the table has no field \"" + h + "\"");
    if (used[found]) return bad("field " + schema.fields[found].name + " named twice");
    used[found] = true;
    c->field.push_back(found);
    c->names.push_back(schema.fields[found].name);
  }
  return Status::OK();
}

Status OpenCsv(platform::Env& env, const std::string& path, std::unique_ptr<CsvReader>* out) {
  std::unique_ptr<platform::File> f;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &f));
  *out = std::make_unique<CsvReader>(std::move(f), path);
  return Status::OK();
}

std::string Where(const std::string& csv, long line, size_t column, const Columns& c) {
  return csv + ": line " + std::to_string(line) + ", column " + std::to_string(column + 1) + " (" +
         c.names[column] + ")";
}

// The first pass: the header and every row, nothing written. Counts the
// rows.
Status CheckFile(Context& ctx, const xbase::Schema& schema, bool memo3, Columns* columns,
                 long* rows) {
  const std::string& csv = ctx.args[1];
  const bool lenient = ctx.Flag("--lenient");
  std::unique_ptr<CsvReader> in;
  MORV_RETURN_IF_ERROR(OpenCsv(ctx.env, csv, &in));
  std::vector<std::string> row;
  bool got = false;
  Status s = in->Next(&row, &got);
  if (s.ok() && !got) s = Status::InvalidArgument(csv, "no header row");
  // A CSV saved by a spreadsheet may begin with the UTF-8 byte order mark.
  if (s.ok() && !row.empty() && row[0].rfind("\xEF\xBB\xBF", 0) == 0) row[0].erase(0, 3);
  if (s.ok()) s = MapColumns(csv, row, schema, columns);
  std::string stored;
  while (s.ok()) {
    s = in->Next(&row, &got);
    if (!s.ok() || !got) break;
    ++*rows;
    if (row.size() != columns->field.size()) {
      s = Status::InvalidArgument(csv, "line " + std::to_string(in->line()) + ": " +
                                           std::to_string(row.size()) + " values, the header has " +
                                           std::to_string(columns->field.size()));
      break;
    }
    for (size_t i = 0; i < row.size() && s.ok(); ++i) {
      std::string why;
      if (columns->field[i] < 0) {
        if (!row[i].empty() && row[i] != "*") why = "\"" + row[i] + "\" is not * or empty";
      } else if (!lenient) {
        why = CheckValue(schema.fields[columns->field[i]], memo3, row[i], &stored);
      }
      if (!why.empty()) {
        s = Status::InvalidArgument(Where(csv, in->line(), i, *columns), why);
      }
    }
  }
  Status c = in->Close();
  return s.ok() ? c : s;
}

Status EngineStatus(CODE4* c4, int rc, const std::string& what) {
  if (rc >= 0 && code4errorCode(c4, 0) >= 0) return Status::OK();
  const std::string m = code4lastErrorMessage(c4);
  if (m.empty()) return Status::IoError(what, error4text(c4, rc));
  // The engine keeps the failed Status as its text ("NotFound: path: ..."):
  // its code is given back, not wrapped in another one.
  for (int c = static_cast<int>(Status::Code::kNotFound);
       c <= static_cast<int>(Status::Code::kInternal); ++c) {
    const std::string label = std::string(Status::CodeName(static_cast<Status::Code>(c))) + ": ";
    if (m.rfind(label, 0) == 0) return Status(static_cast<Status::Code>(c), m.substr(label.size()));
  }
  return Status(Status::Code::kIoError, m);
}

// The second pass: appends every row.
Status Append(Context& ctx, const xbase::Schema& schema, const Columns& columns, long* loaded,
              long* changed) {
  const std::string& csv = ctx.args[1];
  const bool lenient = ctx.Flag("--lenient");
  CODE4* c4 = code4initP(ctx.env);
  code4accessMode(c4, 1);
  code4optimizeWrite(c4, -1);
  // The table's production index is opened with it, so the appended rows
  // reach its tags (otherwise the index would be silently left behind).
  code4autoOpen(c4, 1);
  DATA4* d = d4open(c4, ctx.args[0].c_str());
  if (d == nullptr) {
    Status s = EngineStatus(c4, e4open, ctx.args[0]);
    code4initUndo(c4);
    return s;
  }
  std::vector<FIELD4*> fields;
  for (int index : columns.field) {
    fields.push_back(index < 0 ? nullptr : d4field(d, schema.fields[index].name.c_str()));
  }
  std::unique_ptr<CsvReader> in;
  Status s = OpenCsv(ctx.env, csv, &in);
  std::vector<std::string> row;
  bool got = false;
  if (s.ok()) s = in->Next(&row, &got);  // the header
  std::string stored;
  while (s.ok()) {
    s = in->Next(&row, &got);
    if (!s.ok() || !got) break;
    int rc = d4appendBlank(d);
    for (size_t i = 0; rc == 0 && i < row.size(); ++i) {
      FIELD4* f = fields[i];
      const std::string& v = row[i];
      if (f == nullptr) {
        if (v == "*") rc = d4delete(d);
        continue;
      }
      const xbase::FieldType type = xbase::FieldTypeOf(f4type(f));
      if (type == xbase::FieldType::kMemo) {
        rc = f4memoAssignN(f, v.data(), static_cast<unsigned>(v.size()));
      } else if (!lenient) {
        (void)CheckValue(schema.fields[columns.field[i]], false, v, &stored);
        f4assign(f, stored.c_str());
      } else if (xbase::IsNumberType(type)) {
        double value = 0;
        if (xbase::ParseNumber(v, &value)) f4assignDouble(f, value);
      } else {
        f4assign(f, v.c_str());
      }
      if (lenient && rc == 0) {
        // A value kept as given that is still no good (an "X" in a logical
        // field) is reported too.
        const std::string why = CheckValue(schema.fields[columns.field[i]], false, v, &stored);
        const std::string now = StoredText(f);
        if (!why.empty() || !SameValue(type, v, now)) {
          ++*changed;
          ctx.Warn(Where(csv, in->line(), i, columns) + ": \"" + v + "\" stored as \"" + now +
                   "\"" + (why.empty() ? "" : " (" + why + ")"));
        }
      }
    }
    if (rc == 0) rc = d4writeLow(d, d4recNoLow(d), 0, 1);
    s = EngineStatus(c4, rc, ctx.args[0]);
    if (s.ok()) ++*loaded;
  }
  Status c = in ? in->Close() : Status::OK();
  if (s.ok()) s = c;
  int rc = d4close(d);
  if (s.ok()) s = EngineStatus(c4, rc, ctx.args[0]);
  code4initUndo(c4);
  return s;
}

Status Load(Context& ctx) {
  // The table's layout for the checks, from a read of its header alone.
  xbase::Schema schema;
  bool memo3 = false;
  {
    xbase::TableOptions options;
    options.read_only = true;
    options.share = platform::Share::kAll;
    std::unique_ptr<xbase::Table> t;
    MORV_RETURN_IF_ERROR(xbase::Table::Open(ctx.env, ctx.args[0], options, &t));
    schema = t->schema();
    memo3 = t->header().memo == xbase::MemoKind::kDbase3;
    MORV_RETURN_IF_ERROR(t->Close());
  }
  Columns columns;
  long rows = 0, loaded = 0, changed = 0;
  MORV_RETURN_IF_ERROR(CheckFile(ctx, schema, memo3, &columns, &rows));
  Status s = Append(ctx, schema, columns, &loaded, &changed);
  if (!s.ok()) {
    return Status(s.code(), s.message() + " (after " + std::to_string(loaded) + " of " +
                                std::to_string(rows) + " records were appended)");
  }
  ctx.out << "loaded " << loaded << (loaded == 1 ? " record" : " records") << " into "
          << ctx.args[0];
  if (ctx.Flag("--lenient")) {
    ctx.out << " (" << changed << (changed == 1 ? " value" : " values")
            << " not stored as given or not valid)";
  }
  ctx.out << "\n";
  return Status::OK();
}

XbtoolCommand load_command(
    {"load",
     "appends the rows of a CSV in dump's form; every value is checked first",
     {{"TABLE.dbf", "the table"}, {"IN.csv", "header row of field names (and DELETED), then rows"}},
     {{"--lenient", "store what the engine makes of bad values, reporting each one"}},
     Load});

}  // namespace
}  // namespace morv::xbtool
