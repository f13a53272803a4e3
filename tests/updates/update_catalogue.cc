#include "update_catalogue.h"

#include "common/directories.h"
#include "platform/env.h"

namespace morv::testing {
namespace {

platform::Env& Env() { return platform::DefaultEnv(); }

UpdateNeededTest Missing(const std::string& field) {
  UpdateNeededTest t;
  t.kind = NeededTestKind::FieldMissing;
  t.name = field;
  return t;
}

}  // namespace

Schema SubmitSchema(int generation) {
  Schema s{{{"S_ID", 'C', 6}, {"S_NAME", 'C', 12}, {"S_AMT", 'N', 8, 2}}, {{"SID", "S_ID"}}};
  const char* added[] = {"S_SPLT837", "S_PROVBRK", "S_270ISA05"};
  if (generation >= 1) {
    s.fields[1].length = 20;
    s.tags.push_back({"SNAME", "S_NAME"});
  }
  for (int g = 0; g < generation && g < 3; ++g) s.fields.push_back({added[g], 'C', 2});
  return s;
}

std::vector<Row> SubmitRows() {
  return {Row{{{"S_ID", "A1"}, {"S_NAME", "Alpha"}, {"S_AMT", "12.50"}}},
          Row{{{"S_ID", "B2"}, {"S_NAME", "Beta"}, {"S_AMT", "3.00"}}, true},
          Row{{{"S_ID", "C3"}, {"S_NAME", "Gamma"}, {"S_AMT", "7.25"}}}};
}

Schema ClaimSchema(int generation) {
  Schema s{{{"C_ID", 'C', 8}, {"C_PAT", 'C', 10}}, {{"CID", "C_ID"}}};
  if (generation >= 1) {
    s.fields.push_back({"C_BILLNPI", 'C', 10});
    s.fields.push_back({"C_NOTE", 'M'});
  }
  return s;
}

Schema RecidSchema(int generation) {
  Schema s{{{"ID_CLAIM", 'C', 8}, {"ID_ID", 'C', 10}}, {{"IDCLAIM", "ID_CLAIM"}}};
  if (generation >= 1) s.fields.push_back({"ID_PAYID", 'C', 10});
  return s;
}

std::vector<Row> ClaimRows(const std::string& tag) {
  return {Row{{{"C_ID", "1" + tag}, {"C_PAT", "Pat" + tag}}},
          Row{{{"C_ID", "2" + tag}, {"C_PAT", "Del"}}, true},
          Row{{{"C_ID", "3" + tag}, {"C_PAT", "Ann" + tag}}}};
}

std::vector<Row> RecidRows(const std::string& tag) {
  return {Row{{{"ID_CLAIM", "1" + tag}, {"ID_ID", "X" + tag}}},
          Row{{{"ID_CLAIM", "3" + tag}, {"ID_ID", "Y" + tag}}}};
}

CatalogueRow SingleTableRow(int number, const std::string& field, const std::string& clone) {
  CatalogueRow r;
  r.number = number;
  r.procedure = UpdateProcedure::SingleTable;
  r.tables = {"submit"};
  r.memo_rule = MemoRule::NoMemo;
  r.test_table = "submit";
  r.test = Missing(field);
  r.clone_folder = clone;
  return r;
}

CatalogueRow ClaimArchiveRow(int number) {
  CatalogueRow r;
  r.number = number;
  r.procedure = UpdateProcedure::ClaimArchive;
  r.test_mode = TestMode::PerDirectory;
  r.tables = {"bcclaim", "bcrecid"};
  r.memo_rule = MemoRule::MemoIfPresent;
  r.list_table = "bcclaim.dbf";
  r.test_table = "bcclaim";
  r.test = Missing("C_BILLNPI");
  r.clone_folder = "updt0050";
  return r;
}

CatalogueRow NewTableRow(int number) {
  CatalogueRow r;
  r.number = number;
  r.procedure = UpdateProcedure::NewTable;
  r.tables = {"bcrecnm", "bccodes"};
  r.memo_rule = MemoRule::NoMemo;
  r.list_table = "bcclaim.dbf";
  r.clone_folder = "updt0040";
  return r;
}

void WriteSubmitClones(const Directories& dirs) {
  const char* folders[] = {"updt0036", "updt0039", "updt0043"};
  for (int g = 1; g <= 3; ++g)
    WriteTable(Env(), CloneDirectory(dirs, folders[g - 1]), "submit", SubmitSchema(g), {});
}

void WriteClaimClone(const Directories& dirs) {
  const std::string c = CloneDirectory(dirs, "updt0050");
  WriteTable(Env(), c, "bcclaim", ClaimSchema(1), {});
  WriteTable(Env(), c, "bcrecid", RecidSchema(1), {});
}

void WriteNewTableClone(const Directories& dirs) {
  const std::string c = CloneDirectory(dirs, "updt0040");
  WriteTable(Env(), c, "bcrecnm", Schema{{{"NM_CLAIM", 'C', 8}}, {{"NMCLAIM", "NM_CLAIM"}}}, {});
  WriteTable(Env(), c, "bccodes", Schema{{{"CC_CLAIM", 'C', 8}}, {{"CCCLAIM", "CC_CLAIM"}}}, {});
}

void WriteClaimDirectories(const Directories& dirs, bool a2_new) {
  for (const std::string& e : kClaimEntries) {
    const int g = (a2_new && e == "archub92\\a2\\") ? 1 : 0;
    const std::string tag = e.empty() ? "d" : e.substr(e.size() - 3, 2);
    WriteTable(Env(), dirs.DataDirectory + e, "bcclaim", ClaimSchema(g), ClaimRows(tag));
    WriteTable(Env(), dirs.DataDirectory + e, "bcrecid", RecidSchema(g), RecidRows(tag));
  }
  WriteTable(Env(), dirs.DataDirectory + "archub92\\noclaims\\", "bcrecid", RecidSchema(0),
             RecidRows("n"));
  std::unique_ptr<platform::File> f;
  (void)Env().OpenFile(dirs.DataDirectory + "archub92\\readme.txt", platform::OpenMode::kCreate,
                       platform::Share::kAll, &f);
  if (f) (void)f->Close();
}

}  // namespace morv::testing
