#include "update_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/engine.h"
#include "platform/ascii.h"
#include "status_matchers.h"

namespace morv::testing {
namespace {

using namespace engine;

std::string Slash(std::string p) {
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

std::string Trim(const char* s) {
  std::string t = s ? s : "";
  size_t b = 0, e = t.size();
  while (b < e && static_cast<unsigned char>(t[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(t[e - 1]) < 33) --e;
  return t.substr(b, e - b);
}

}  // namespace

Directories MakeInstallation(platform::Env& env, const std::string& root) {
  Directories d;
  d.ServerDirectory = root + "server\\";
  d.InstallDirectory = root + "install\\";
  d.DataDirectory = root + "data\\";
  d.PrivateDirectory = d.InstallDirectory + "private\\";
  d.UpdateDirectory = d.InstallDirectory + "update\\";
  d.BackupDirectory = d.InstallDirectory + "update\\backup\\";
  for (const std::string* p :
       {&d.ServerDirectory, &d.DataDirectory, &d.PrivateDirectory, &d.BackupDirectory})
    EXPECT_OK(MakeFolders(env, *p)) << *p;
  return d;
}

void WriteTable(platform::Env& env, const std::string& directory, const std::string& name,
                const Schema& schema, const std::vector<Row>& rows) {
  EXPECT_OK(MakeFolders(env, directory)) << directory;
  const std::string dbf = Slash(directory) + name + ".dbf";
  ASSERT_OK(xbase::CreateTable(env, dbf, schema.fields)) << dbf;
  if (!rows.empty()) {
    CODE4* c4 = code4initP(env);
    DATA4* d = d4open(c4, dbf.c_str());
    ASSERT_NE(d, nullptr) << dbf;
    for (const Row& row : rows) {
      ASSERT_EQ(d4appendBlank(d), 0);
      for (const auto& [field, value] : row.values) {
        FIELD4* f = d4field(d, field.c_str());
        ASSERT_NE(f, nullptr) << field;
        if (f4type(f) == 'M')
          f4memoAssign(f, value.c_str());
        else
          f4assign(f, value.c_str());
      }
      if (row.deleted) d4delete(d);
      ASSERT_EQ(d4writeLow(d, d4recNoLow(d), 0, 1), 0);
    }
    ASSERT_EQ(d4close(d), 0);
    code4initUndo(c4);
  }
  if (!schema.tags.empty()) {
    ASSERT_OK(xbase::CreateProductionIndex(env, dbf, schema.tags)) << dbf;
  }
}

TableContents ReadTable(platform::Env& env, const std::string& directory, const std::string& name,
                        const std::vector<std::string>& tags) {
  TableContents out;
  CODE4* c4 = code4initP(env);
  code4autoOpen(c4, 0);
  const std::string base = Slash(directory) + name;
  DATA4* d = d4open(c4, (base + ".dbf").c_str());
  if (d == nullptr) {
    code4initUndo(c4);
    return out;
  }
  INDEX4* index = i4open(d, (base + ".mdx").c_str());
  for (const std::string& t : tags)
    if (index != nullptr && i4tag(index, t.c_str()) != nullptr) out.tags.push_back(t);
  const int n = d4numFields(d);
  for (int j = 1; j <= n; ++j) {
    FIELD4* f = d4fieldJ(d, j);
    out.fields.push_back(std::string(f4name(f)) + ":" + f4type(f) + ":" + std::to_string(f4len(f)) +
                         ":" + std::to_string(f4decimals(f)));
  }
  for (int rc = d4top(d); rc == r4success; rc = d4skip(d, 1)) {
    if (d4deleted(d)) continue;
    std::map<std::string, std::string> rec;
    for (int j = 1; j <= n; ++j) {
      FIELD4* f = d4fieldJ(d, j);
      rec[f4name(f)] = Trim(f4type(f) == 'M' ? f4memoStr(f) : f4str(f));
    }
    out.records.push_back(rec);
  }
  out.ok = code4errorCode(c4, 0) >= 0;
  if (index != nullptr) i4close(index);
  d4close(d);
  code4initUndo(c4);
  return out;
}

std::vector<std::string> FieldList(const Schema& schema) {
  std::vector<std::string> out;
  for (const auto& f : schema.fields) {
    int len = f.length;
    if (f.type == 'D') len = 8;
    if (f.type == 'L') len = 1;
    if (f.type == 'M') len = 10;
    const std::string name = platform::AsciiUppercase(f.name);
    out.push_back(name + ":" + f.type + ":" + std::to_string(len) + ":" +
                  std::to_string(f.decimals));
  }
  return out;
}

}  // namespace morv::testing
