// The revenue charge dump: backup of a revcode table built here, restore into
// a replacement table, and the failures that must leave no dump behind.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "engine/engine.h"
#include "fault_loop.h"
#include "gtest/gtest.h"
#include "maintenance/maintenance.h"
#include "platform/fault_env.h"
#include "status_matchers.h"
#include "test_files.h"
#include "xbase/create.h"

namespace morv {
namespace {

using testing::FreshFolder;
using testing::MakeFolders;
using testing::ReadBytes;
using testing::WriteBytes;

struct Row {
  std::string code;
  double charge;
  bool deleted = false;
};

class RevenueChargesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshFolder(env_);
    dirs_ = testing::DirectoriesBelow(root_);
    for (const std::string* d :
         {&dirs_.ServerDirectory, &dirs_.DataDirectory, &dirs_.PrivateDirectory}) {
      EXPECT_OK(MakeFolders(env_, *d)) << *d;
    }
  }

  std::string Dbf() const { return dirs_.DataDirectory + "revcode.dbf"; }
  std::string Dump() const { return dirs_.PrivateDirectory + "revupdmp.txt"; }

  // A revcode table with the given records (and optionally without the charge
  // field) and its BY_CODE production index.
  void MakeRevcode(const std::vector<Row>& rows, bool with_charges = true, int code_width = 4) {
    std::vector<xbase::FieldSpec> fields = {{"REV_CODE", 'C', code_width, 0},
                                            {"REV_DESC", 'C', 20, 0}};
    if (with_charges) fields.push_back({"REV_CHGS", 'N', 10, 2});
    ASSERT_OK(xbase::CreateTable(env_, Dbf(), fields));
    engine::CODE4* c4 = engine::code4initP(env_);
    engine::DATA4* d4 = engine::d4open(c4, Dbf().c_str());
    ASSERT_NE(d4, nullptr);
    for (const Row& row : rows) {
      ASSERT_EQ(engine::d4appendBlank(d4), 0);
      engine::f4assign(engine::d4field(d4, "REV_CODE"), row.code.c_str());
      engine::f4assign(engine::d4field(d4, "REV_DESC"), "desc");
      if (with_charges) engine::f4assignDouble(engine::d4field(d4, "REV_CHGS"), row.charge);
      if (row.deleted) engine::d4delete(d4);
    }
    ASSERT_EQ(engine::d4close(d4), 0);
    engine::code4initUndo(c4);
    ASSERT_OK(
        xbase::CreateProductionIndex(env_, Dbf(), {{"BY_CODE", "REV_CODE", "", false, false}}));
  }

  // Trimmed code -> charge of every record, deleted ones included.
  std::map<std::string, double> Charges() {
    std::map<std::string, double> out;
    engine::CODE4* c4 = engine::code4initP(env_);
    engine::code4autoOpen(c4, 0);
    engine::DATA4* d4 = engine::d4open(c4, Dbf().c_str());
    EXPECT_NE(d4, nullptr);
    if (d4 == nullptr) {
      engine::code4initUndo(c4);
      return out;
    }
    for (int rc = engine::d4top(d4); rc == 0; rc = engine::d4skip(d4, 1)) {
      std::string code = engine::f4str(engine::d4field(d4, "REV_CODE"));
      while (!code.empty() && code.back() == ' ') code.pop_back();
      double charge = 0;
      engine::f4double2(engine::d4field(d4, "REV_CHGS"), &charge);
      out[code] = charge;
    }
    engine::d4close(d4);
    engine::code4initUndo(c4);
    return out;
  }

  platform::Env& env_ = platform::DefaultEnv();
  std::string root_;
  Directories dirs_;
};

TEST_F(RevenueChargesTest, BackupWritesLiveNonZeroChargesInCodeOrder) {
  MakeRevcode({{"0450", 125.5},
               {"0300", 0},
               {"0250", -12.25},
               {"0111", 50, /*deleted=*/true},
               {"045", 7},
               {" 36", 1000},
               {"0360", 1000}});
  WriteBytes(env_, Dump(), "stale\r\n");
  ASSERT_OK(BackupRevenueCodeChargeDataWork(env_, dirs_));
  // " 36" sorts first by its stored key; every code keeps the field's
  // width, so that a restore finds " 36 " and "045 " again.
  EXPECT_EQ(ReadBytes(env_, Dump()),
            " 36 |1000\r\n0250|-12.25\r\n0360|1000\r\n045 |7\r\n0450|125.5\r\n");
  EXPECT_FALSE(env_.FileExists(dirs_.PrivateDirectory + "revupdmp.tmp"));
}

TEST_F(RevenueChargesTest, EmptyOrAllZeroTableGivesEmptyDump) {
  for (const std::vector<Row>& rows :
       {std::vector<Row>{}, std::vector<Row>{{"0100", 0}, {"0200", 0}}}) {
    MakeRevcode(rows);
    ASSERT_OK(BackupRevenueCodeChargeDataWork(env_, dirs_));
    EXPECT_EQ(ReadBytes(env_, Dump()), "");
    ASSERT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
    for (const auto& [code, charge] : Charges()) EXPECT_EQ(charge, 0) << code;
  }
}

TEST_F(RevenueChargesTest, RestoreReadsEveryLineOfTheDump) {
  MakeRevcode({{"0250", 0}, {"0360", 0}, {"0450", 9}, {"045", 0}, {"0999", 0}, {"0500", 2}});
  WriteBytes(env_, Dump(),
             "0250|-12.25\r\n"
             "0360|5\n"       // LF alone ends a line too
             "0450|+1000.\r"  // ... and CR alone
             "045 |7\r\n"     // a code shorter than the field, as the backup writes it
             "0500|0.00\r\n"  // 0: nothing changes
             "0777|3\r\n"     // no such code: nothing to restore it to
             "0999|.5");      // last line without a break
  ASSERT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
  const std::map<std::string, double> want = {{"0250", -12.25}, {"0360", 5},   {"0450", 1000},
                                              {"045", 7},       {"0999", 0.5}, {"0500", 2}};
  EXPECT_EQ(Charges(), want);
  EXPECT_TRUE(env_.FileExists(Dump())) << "the restore leaves the dump in place";
}

// Any line that is not a code of the field's width, "|" and a number the
// field holds exactly fails the whole restore, naming the line, before a
// record changes: values would otherwise be lost while the call succeeds.
TEST_F(RevenueChargesTest, RestoreRefusesADumpWithALineItCannotRead) {
  struct Case {
    std::string dump;
    int line;
    const char* why;
  };
  const std::string two = "0250|1\r\n";
  const Case cases[] = {
      {two + "0450|12.5|x\r\n", 2, "is not a number"},
      {two + "0450|12,50\r\n", 2, "\"12,50\" is not a number"},
      {two + "0450|1,000.00\r\n", 2, "is not a number"},
      {two + "0450|$12\r\n", 2, "is not a number"},
      {two + "0450|0x10\r\n", 2, "is not a number"},
      {two + "0450|1e400\r\n", 2, "is not a number"},
      {two + "0450|nan\r\n", 2, "is not a number"},
      {two + "0450|abc\r\n", 2, "is not a number"},
      {two + "0450| 12\r\n", 2, "is not a number"},
      {two + "0450|\r\n", 2, "is not a number"},
      {two + std::string("0450|1\0"
                         "2\r\n",
                         9),
       2, "NUL character"},
      {two + "0450|" + std::string(1100, '1') + "\r\n", 2, "longer than 1024 characters"},
      {two + "0450 |12\r\n", 2, "not a code of 4 characters followed by \"|\""},
      {two + "045|7\r\n", 2, "not a code of 4 characters"},
      {two + "\r\n0450|3\r\n", 2, "it is empty"},
      {two + "0450|12.345\r\n", 2, "has more decimals than REV_CHGS (10,2) holds"},
      {two + "0450|99999999999\r\n", 2, "does not fit REV_CHGS (10,2)"},
      {two + "0360|2\r\n0250|3\r\n", 3, "a second charge for code 0250 (line 1 has one)"},
      {"\xEF\xBB\xBF" + two, 1, "UTF-8 byte-order mark"},
      {std::string("\xFF\xFE"
                   "0\0"
                   "2\0"
                   "5\0"
                   "0\0"
                   "|\0"
                   "1\0",
                   14),
       1, "UTF-16 byte-order mark"},
      {std::string("0\0"
                   "2\0"
                   "5\0"
                   "0\0"
                   "|\0"
                   "1\0",
                   12),
       1, "NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump.substr(0, 40));
    MakeRevcode({{"0250", 5}, {"0360", 6}, {"0450", 7}});
    const std::string before = ReadBytes(env_, Dbf());
    WriteBytes(env_, Dump(), c.dump);
    const CallStatus result = RestoreRevenueCodeChargeDataWork(env_, dirs_);
    EXPECT_EQ(result.message(), "Unable to restore Revenue Codes charges data.");
    const std::string named = Dump() + " line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(result.cause_text().substr(0, named.size()), named) << result.cause_text();
    EXPECT_NE(result.cause_text().find(c.why), std::string::npos) << result.cause_text();
    EXPECT_EQ(ReadBytes(env_, Dbf()), before);
    // The check tools make gives the same cause and changes nothing.
    const Status checked = CheckRevenueChargeDump(env_, dirs_);
    EXPECT_NE(checked.message().find(named), std::string::npos) << checked.ToString();
  }
}

// What the backup writes, the restore reads back to the last digit: charges
// of every width the field holds, both signs, with and without decimals,
// codes of every length up to the field's.
TEST_F(RevenueChargesTest, BackupThenRestoreCarriesEveryCharge) {
  std::vector<Row> rows, blank;
  std::map<std::string, double> want;
  int n = 0;
  for (int digits = 1; digits <= 9; ++digits) {
    for (int decimals : {0, 1, 2}) {
      if (decimals > digits - 1 && decimals > 0) continue;
      for (int sign : {1, -1}) {
        if (sign < 0 && digits == 9 && decimals == 0) continue;  // "-999999999" is 10 wide
        // digits significant digits, `decimals` of them after the point.
        double v = 0;
        for (int i = 0; i < digits; ++i) v = v * 10 + (1 + (i + n) % 9);
        for (int i = 0; i < decimals; ++i) v /= 10;
        const std::string code = std::to_string(100 + n);  // three characters
        const std::string c = n % 2 == 0 ? code : "0" + code;
        rows.push_back({c, sign * v});
        blank.push_back({c, 0});
        want[c] = sign * v;
        ++n;
      }
    }
  }
  MakeRevcode(rows);
  const std::map<std::string, double> stored = Charges();
  ASSERT_OK(BackupRevenueCodeChargeDataWork(env_, dirs_));
  MakeRevcode(blank);
  ASSERT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
  EXPECT_EQ(Charges(), stored);
  EXPECT_EQ(Charges().size(), want.size());
}

// Two records of one code with different charges: a restore could write
// only one of them, so the backup refuses and names both.
TEST_F(RevenueChargesTest, BackupRefusesOneCodeWithTwoCharges) {
  MakeRevcode({{"0450", 1}, {"0450", 1}, {"0360", 2}});
  ASSERT_OK(BackupRevenueCodeChargeDataWork(env_, dirs_));
  EXPECT_EQ(ReadBytes(env_, Dump()), "0360|2\r\n0450|1\r\n");
  MakeRevcode({{"0450", 1}, {"0450", 3}});
  const CallStatus result = BackupRevenueCodeChargeDataWork(env_, dirs_);
  EXPECT_EQ(result.message(), "Unable to back up Revenue Codes charges data.");
  EXPECT_NE(result.cause_text().find("records 1 and 2 have the same code 0450"), std::string::npos)
      << result.cause_text();
  EXPECT_FALSE(env_.FileExists(Dump()));
}

// Codes wider than four characters: a line's code names only the record
// whose code it is, never a longer code that merely begins with it.
TEST_F(RevenueChargesTest, RestoreWritesOnlyTheRecordWithExactlyTheCode) {
  MakeRevcode({{"04501", 0}, {"0360", 0}, {"03601", 0}, {"0250", 4}}, true, /*code_width=*/5);
  WriteBytes(env_, Dump(), "0450 |7\r\n0360 |5\r\n0250 |6\r\n");
  ASSERT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
  const std::map<std::string, double> want = {{"04501", 0}, {"0360", 5}, {"03601", 0}, {"0250", 6}};
  EXPECT_EQ(Charges(), want);
}

// Under a "," decimal locale too: the dump and the table keep ".".
TEST_F(RevenueChargesTest, RoundTripIntoReplacementTable) {
  testing::CommaLocale comma;
  MakeRevcode({{"0250", -12.25}, {"0360", 1000}, {"0450", 125.5}, {"0120", 0.01}});
  ASSERT_OK(BackupRevenueCodeChargeDataWork(env_, dirs_));
  // The replacement lacks 0120 and brings 0900.
  MakeRevcode({{"0250", 0}, {"0360", 0}, {"0450", 0}, {"0900", 0}});
  ASSERT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
  const std::map<std::string, double> want = {
      {"0250", -12.25}, {"0360", 1000}, {"0450", 125.5}, {"0900", 0}};
  EXPECT_EQ(Charges(), want);
  EXPECT_EQ(ReadBytes(env_, Dump()), "0120|0.01\r\n0250|-12.25\r\n0360|1000\r\n0450|125.5\r\n");
  // The field text in the .dbf as another program reads it.
  EXPECT_NE(ReadBytes(env_, Dbf()).find("   -12.25"), std::string::npos);
}

// A record that cannot be locked stops the restore; what was written before
// stays.
TEST_F(RevenueChargesTest, LockFailureStopsRestoreKeepingEarlierCharges) {
  MakeRevcode({{"0250", 0}, {"0360", 0}, {"0450", 0}});
  WriteBytes(env_, Dump(), "0250|1\r\n0360|2\r\n0450|3\r\n");
  platform::FaultEnv faults(env_);
  faults.SetPathFilter("revcode.dbf");
  // Lock and unlock of the first record pass; the second lock fails.
  faults.FailNth(3, platform::kFaultLock);
  EXPECT_EQ(RestoreRevenueCodeChargeDataWork(faults, dirs_).message(),
            "Unable to restore Revenue Codes charges data.");
  EXPECT_EQ(faults.faults_fired(), 1u);
  const std::map<std::string, double> want = {{"0250", 1}, {"0360", 0}, {"0450", 0}};
  EXPECT_EQ(Charges(), want);
}

// A charge wider than REV_CHGS (N 10.2) would be stored as "**********":
// the whole restore is refused before any record changes, also the lines
// before the one that does not fit. A line the restore would skip anyway
// (no such code) is not looked at.
TEST_F(RevenueChargesTest, RestoreRefusesAChargeTheFieldCannotHold) {
  struct Case {
    const char* dump;
    bool ok;
  } cases[] = {
      {"0250|1\r\n0300|99999999999\r\n0450|3\r\n", false},
      {"0250|1\r\n0300|-9999999.99\r\n0450|1E300\r\n", false},
      {"0250|1\r\n0300|9999999.99\r\n0777|99999999999\r\n", true},  // no such code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    MakeRevcode({{"0250", 5}, {"0300", 6}, {"0450", 7}});
    const std::string before = ReadBytes(env_, Dbf());
    WriteBytes(env_, Dump(), c.dump);
    const CallStatus result = RestoreRevenueCodeChargeDataWork(env_, dirs_);
    EXPECT_EQ(result.ok(), c.ok) << result.message();
    if (c.ok) {
      const std::map<std::string, double> want = {{"0250", 1}, {"0300", 9999999.99}, {"0450", 7}};
      EXPECT_EQ(Charges(), want);
    } else {
      EXPECT_EQ(result.message(), "Unable to restore Revenue Codes charges data.");
      EXPECT_NE(result.cause_text().find("does not fit REV_CHGS"), std::string::npos)
          << result.cause_text();
      EXPECT_EQ(ReadBytes(env_, Dbf()), before);
    }
  }
}

TEST_F(RevenueChargesTest, BackupKeepsADumpItCannotDelete) {
  MakeRevcode({{"0450", 125.5}});
  WriteBytes(env_, Dump(), "0450|1\r\n");
  ASSERT_OK(env_.SetAttributes(Dump(), platform::kAttrReadOnly));
  EXPECT_EQ(BackupRevenueCodeChargeDataWork(env_, dirs_).message(),
            "Unable to delete temporary Revenue Code charge data file.");
  ASSERT_OK(env_.SetAttributes(Dump(), platform::kAttrNormal));
  EXPECT_EQ(ReadBytes(env_, Dump()), "0450|1\r\n");
}

TEST_F(RevenueChargesTest, RestoreWithoutDumpDoesNotOpenTheTable) {
  // No revcode at all: opening it would fail.
  EXPECT_OK(RestoreRevenueCodeChargeDataWork(env_, dirs_));
}

TEST_F(RevenueChargesTest, FailuresReportAndLeaveNoDump) {
  struct Case {
    const char* what;
    bool with_charges;
    bool remove_mdx;
    const char* backup_error;
    const char* restore_error;
  };
  const Case cases[] = {
      {"no index", true, true, "Unable to open Revenue Codes reference file.",
       "Unable to open Revenue Codes reference file."},
      {"no charge field", false, false, "Unable to back up Revenue Codes charges data.",
       "Unable to restore Revenue Codes charges data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRevcode({{"0450", 125.5}}, c.with_charges);
    if (c.remove_mdx) {
      ASSERT_OK(env_.RemoveFile(dirs_.DataDirectory + "revcode.mdx"));
    }
    WriteBytes(env_, Dump(), "0450|1\r\n");
    EXPECT_EQ(BackupRevenueCodeChargeDataWork(env_, dirs_).message(), c.backup_error);
    EXPECT_FALSE(env_.FileExists(Dump())) << "the earlier dump is gone, no new one";
    EXPECT_FALSE(env_.FileExists(dirs_.PrivateDirectory + "revupdmp.tmp"));

    WriteBytes(env_, Dump(), "0450|1\r\n");
    EXPECT_EQ(RestoreRevenueCodeChargeDataWork(env_, dirs_).message(), c.restore_error);
    (void)env_.RemoveFile(Dump());
  }
}

// Fail each operation of a backup, then of a restore, in turn. A failed
// backup leaves no dump (none existed before it); a successful one the whole
// dump. A failed restore reports; a successful one restored every charge.
TEST_F(RevenueChargesTest, EveryFaultEndsInSuccessOrAMessage) {
  const std::string want_dump = "0250|-12.25\r\n0360|1000\r\n";
  MakeRevcode({{"0360", 1000}, {"0250", -12.25}});
  testing::ForEachFailingOperation(5000, [&](uint64_t n) {
    (void)env_.RemoveFile(Dump());
    platform::FaultEnv faults(env_);
    faults.FailNth(n, platform::kFaultAll | platform::kFaultExists);
    const CallStatus result = BackupRevenueCodeChargeDataWork(faults, dirs_);
    const bool ok = result.ok();
    EXPECT_EQ(ok, result.message().empty()) << result.message();
    EXPECT_EQ(ReadBytes(env_, Dump()), ok ? want_dump : "<missing>");
    EXPECT_FALSE(env_.FileExists(dirs_.PrivateDirectory + "revupdmp.tmp"));
    return faults.faults_fired() != 0;
  });
  testing::ForEachFailingOperation(5000, [&](uint64_t n) {
    MakeRevcode({{"0360", 0}, {"0250", 0}});
    platform::FaultEnv faults(env_);
    faults.FailNth(n, platform::kFaultAll | platform::kFaultExists);
    const CallStatus result = RestoreRevenueCodeChargeDataWork(faults, dirs_);
    const bool ok = result.ok();
    EXPECT_EQ(ok, result.message().empty()) << result.message();
    if (faults.faults_fired() == 0) {
      const std::map<std::string, double> want = {{"0250", -12.25}, {"0360", 1000}};
      EXPECT_EQ(Charges(), want);
      return false;
    }
    return true;
  });
}

// A file that cannot be read while the restore seeks a code is a failure,
// not a code that is missing: with the index's reads, or the table's,
// failing from the n-th on, either every charge is restored or the restore
// reports. The table case needs more records than one read-ahead window
// holds, so that the records found by later seeks are read one by one.
TEST_F(RevenueChargesTest, ReadFailureDuringSeeksIsReported) {
  struct Case {
    const char* file;
    int rows;
  };
  for (const Case& c : {Case{"revcode.mdx", 400}, Case{"revcode.dbf", 10000}}) {
    SCOPED_TRACE(c.file);
    std::vector<Row> rows;
    std::string dump;
    std::map<std::string, double> want;
    for (int i = 0; i < c.rows; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%04d", i);
      rows.push_back({code, 0});
      want[code] = 0;
      if (i % 40 == 7) {
        dump += std::string(code) + "|" + std::to_string(i) + "\r\n";
        want[code] = i;
      }
    }
    testing::ForEachFailingOperation(1000, [&](uint64_t n) {
      MakeRevcode(rows);
      WriteBytes(env_, Dump(), dump);
      platform::FaultEnv faults(env_);
      faults.SetPathFilter(c.file);
      faults.FailNth(n, platform::kFaultRead, /*persistent=*/true);
      const CallStatus result = RestoreRevenueCodeChargeDataWork(faults, dirs_);
      if (result.ok()) {
        EXPECT_EQ(Charges(), want);
      } else {
        EXPECT_TRUE(result.message() == "Unable to restore Revenue Codes charges data." ||
                    result.message() == "Unable to open Revenue Codes reference file.")
            << result.message();
      }
      return faults.faults_fired() != 0;
    });
  }
}
}  // namespace
}  // namespace morv
