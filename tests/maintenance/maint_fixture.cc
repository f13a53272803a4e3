// maint_fixture: builds and inspects the small installation that the
// end-to-end maintenance test drives through the real library (natively and
// as a Windows program under Wine).
//
//   maint_fixture install DATA\ INSTALL\     tables, archive and TAVIK32.INI
//   maint_fixture new-revcode DATA\          replaces revcode (charges 0)
//   maint_fixture finds DIR\ NAME CODE       exit 0 when BY_CODE finds CODE
//   maint_fixture charges DATA\              "code=charge" per revcode record
//
// Exit code 0 on success, 1 otherwise (with the reason on standard error).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "index_probe.h"
#include "maintenance/charge_text.h"
#include "platform/env.h"
#include "xbase/create.h"

namespace morv {
namespace {

// Turns the command line into one job on a small set of tables: building them, replacing one,
// looking a code up or printing charges. The jobs return bool and chain their steps with && or
// early returns, so the first failure ends the job; Fail prints the reason and supplies the false,
// which becomes exit code 1. A table is created and filled before its index is built, and rows
// appended after that are missing from the index. The functions share this one environment.
platform::Env& env = platform::DefaultEnv();

// Returns false so that a caller can write `return ok || Fail(...)`: the message is built and
// printed just when the left side failed.
bool Fail(const std::string& why) {
  std::fprintf(stderr, "maint_fixture: %s\n", why.c_str());
  return false;
}

// Creates the part of the path before each backslash, outermost first: "C:\a\b\" gives "C:\a",
// then "C:\a\b", while "C:" is skipped because of its colon. A path without a final backslash
// leaves its last folder uncreated.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '\\' && path[i - 1] != ':' && !env.DirectoryExists(path.substr(0, i)) &&
        !env.MakeDirectory(path.substr(0, i)).ok()) {
      return Fail("cannot create " + path.substr(0, i));
    }
  }
  return true;
}

struct Row {
  std::string code;
  double charge;
  bool deleted;
};

// Appends rows without the production index open (autoOpen 0), so rows
// added after the index was made are missing from it until a reindex.
bool Append(const std::string& dbf, const std::vector<Row>& rows, const char* code_field,
            const char* charge_field) {
  engine::CODE4* c4 = engine::code4initP(env);
  engine::code4autoOpen(c4, 0);
  engine::DATA4* d4 = engine::d4open(c4, dbf.c_str());
  bool ok = d4 != nullptr;
  for (const Row& row : rows) {
    if (!ok) break;
    ok = engine::d4appendBlank(d4) == 0;
    engine::f4assign(engine::d4field(d4, code_field), row.code.c_str());
    // Tables without a number column pass null here, and the row's charge is then ignored.
    if (charge_field != nullptr)
      engine::f4assignDouble(engine::d4field(d4, charge_field), row.charge);
    if (row.deleted) engine::d4delete(d4);
  }
  // A failing close counts as a failed fill, even when every append succeeded.
  if (d4 != nullptr && engine::d4close(d4) != 0) ok = false;
  engine::code4initUndo(c4);
  return ok || Fail("cannot fill " + dbf);
}

// `dir` must end in a backslash, as the file name is joined straight onto it. The `indexed` codes
// are in the table when the index is built and the `stale` ones follow: for submit, S1 and S2 can
// be found at once, S3 not before a reindex.
bool MakeCodeTable(const std::string& dir, const std::string& name,
                   const std::vector<std::string>& indexed, const std::vector<std::string>& stale,
                   bool with_index) {
  if (!MakeFolders(dir)) return false;
  const std::string dbf = dir + name + ".dbf";
  if (!xbase::CreateTable(env, dbf, {{"CODE", 'C', 6, 0}}).ok())
    return Fail("cannot create " + dbf);
  std::vector<Row> rows;
  for (const std::string& c : indexed) rows.push_back({c, 0, false});
  if (!Append(dbf, rows, "CODE", nullptr)) return false;
  if (with_index &&
      !xbase::CreateProductionIndex(env, dbf, {{"BY_CODE", "CODE", "", false, false}}).ok()) {
    return Fail("cannot index " + dbf);
  }
  rows.clear();
  for (const std::string& c : stale) rows.push_back({c, 0, false});
  return Append(dbf, rows, "CODE", nullptr);
}

// The rows go in before the index is built, so revcode has no stale codes, unlike the tables of
// MakeCodeTable.
bool MakeRevcode(const std::string& data, const std::vector<Row>& rows) {
  const std::string dbf = data + "revcode.dbf";
  if (!xbase::CreateTable(
           env, dbf, {{"REV_CODE", 'C', 4, 0}, {"REV_DESC", 'C', 20, 0}, {"REV_CHGS", 'N', 10, 2}})
           .ok()) {
    return Fail("cannot create " + dbf);
  }
  if (!Append(dbf, rows, "REV_CODE", "REV_CHGS")) return false;
  return xbase::CreateProductionIndex(env, dbf, {{"BY_CODE", "REV_CODE", "", false, false}}).ok() ||
         Fail("cannot index " + dbf);
}

bool WriteText(const std::string& path, const std::string& text) {
  std::unique_ptr<platform::File> f;
  return (env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kAll, &f).ok() &&
          f->Write(0, text.data(), text.size()).ok() && f->Close().ok()) ||
         Fail("cannot write " + path);
}

// The data set covers several situations at once: a live table with a stale code, utilmast without
// an index, one archive table under each archive root, and charges that are fractional, negative,
// zero and on a deleted row. The INI lists the live tables and leaves out the archive ones.
bool Install(const std::string& data, const std::string& install) {
  return MakeFolders(data) && MakeFolders(install) &&
         MakeCodeTable(data, "submit", {"S1", "S2"}, {"S3"}, true) &&
         MakeCodeTable(data, "utilmast", {"U1"}, {}, false) &&
         MakeCodeTable(data + "archub92\\Old claim archive\\", "bcclaim", {"B1"}, {"B2"}, true) &&
         MakeCodeTable(data + "arch1500\\A2019\\", "bsclaim", {"C1"}, {"C2"}, true) &&
         MakeRevcode(data, {{"0450", 125.5, false},
                            {"0250", -12.25, false},
                            {"0300", 0, false},
                            {"0111", 50, true},
                            {"0360", 1000, false}}) &&
         WriteText(
             install + "TAVIK32.INI",
             "[Database Tables]\r\nSUBMIT.DBF=Submitters\r\nUTILMAST.DBF=\r\nREVCODE.DBF=\r\n");
}

bool Finds(const std::string& dir, const std::string& name, const std::string& code) {
  return testing::ByCodeFinds(env, dir, name, code) || Fail(code + " not found in " + dir + name);
}

bool PrintCharges(const std::string& data) {
  engine::CODE4* c4 = engine::code4initP(env);
  engine::code4autoOpen(c4, 0);
  engine::DATA4* d4 = engine::d4open(c4, (data + "revcode.dbf").c_str());
  if (d4 == nullptr) {
    engine::code4initUndo(c4);
    return Fail("cannot open revcode");
  }
  // A nonzero result from either call ends the loop. The deletion flag is not tested here.
  for (int rc = engine::d4top(d4); rc == 0; rc = engine::d4skip(d4, 1)) {
    double charge = 0;
    engine::f4double2(engine::d4field(d4, "REV_CHGS"), &charge);
    // Trimming removes the padding of the fixed-width code, so 0450 with 125.5 prints as
    // "0450=125.5". The temporary strings live until printf returns.
    std::printf("%s=%s\n",
                std::string(TrimControls(engine::f4str(engine::d4field(d4, "REV_CODE")))).c_str(),
                FormatCharge(charge).c_str());
  }
  engine::d4close(d4);
  engine::code4initUndo(c4);
  return true;
}

// The argument count is tested before a[0] is read, so an empty command line falls through to the
// usage text and exit code 1.
int Main(const std::vector<std::string>& a) {
  bool ok = false;
  if (a.size() == 3 && a[0] == "install") {
    ok = Install(a[1], a[2]);
  } else if (a.size() == 2 && a[0] == "new-revcode") {
    // Against the installed table, 0250, 0360 and 0450 return with charge 0, 0300 and 0111 are
    // gone, and 0900 is new.
    ok = MakeRevcode(
        a[1], {{"0250", 0, false}, {"0360", 0, false}, {"0450", 0, false}, {"0900", 0, false}});
  } else if (a.size() == 4 && a[0] == "finds") {
    ok = Finds(a[1], a[2], a[3]);
  } else if (a.size() == 2 && a[0] == "charges") {
    ok = PrintCharges(a[1]);
  } else {
    Fail("usage: install DATA INSTALL | new-revcode DATA | finds DIR NAME CODE | charges DATA");
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace morv

int main(int argc, char** argv) {
  return morv::Main(std::vector<std::string>(argv + 1, argv + argc));
}
