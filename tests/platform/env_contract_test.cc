// The behaviour every Env implementation must show, run against DefaultEnv():
// the posix Env natively, the win32 Env under Wine. Where Wine run as root is
// more permissive than Windows (it lets a program write a read-only file),
// the windows build probes for that and relaxes only those assertions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/process.h"
#include "scratch_folder.h"
#include "status_matchers.h"

namespace morv::platform {
namespace {

using Code = Status::Code;

Env& env() { return DefaultEnv(); }

// A fresh, empty directory for the running test, without trailing "\".
std::string Scratch() {
  std::string dir =
      morv::testing::ScratchFolder(env(), "platform_contract", morv::testing::CurrentTestName());
  dir.pop_back();
  return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> f;
  ASSERT_OK(env().OpenFile(path, OpenMode::kCreate, Share::kAll, &f)) << path;
  ASSERT_OK(f->Write(0, bytes.data(), bytes.size()));
  ASSERT_OK(f->Close());
}

std::string ReadAll(const std::string& path) {
  std::unique_ptr<File> f;
  Status s = env().OpenFile(path, OpenMode::kRead, Share::kAll, &f);
  if (!s.ok()) return "<" + s.ToString() + ">";
  std::string out(4096, '\0');
  size_t got = 0;
  s = f->Read(0, out.data(), out.size(), &got);
  out.resize(got);
  (void)f->Close();
  return s.ok() ? out : "<" + s.ToString() + ">";
}

// True when this process may write a read-only file (Wine run as root): the
// read-only assertions that Windows itself would pass are then skipped.
bool ReadOnlyIsNotEnforced(const std::string& dir) {
#ifdef MORV_WINE_BUILD
  std::string probe = dir + "\\readonly.probe";
  WriteFile(probe, "x");
  EXPECT_OK(env().SetAttributes(probe, kAttrReadOnly));
  std::unique_ptr<File> f;
  bool writable = env().OpenFile(probe, OpenMode::kReadWrite, Share::kAll, &f).ok();
  f.reset();
  EXPECT_OK(env().SetAttributes(probe, kAttrNormal));
  EXPECT_OK(env().RemoveFile(probe));
  return writable;
#else
  (void)dir;
  return false;
#endif
}

TEST(EnvContract, MissingThingsAreNotFound) {
  std::string dir = Scratch();
  std::string missing = dir + "\\nothing.dbf";
  std::string in_missing_dir = dir + "\\nodir\\nothing.dbf";
  std::unique_ptr<File> f;
  uint32_t attrs = 0;
  std::string s;
  std::vector<DirEntry> entries;
  FixedFileVersion v;
  for (const std::string& p : {missing, in_missing_dir}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(env().OpenFile(p, OpenMode::kRead, Share::kAll, &f).code(), Code::kNotFound);
    EXPECT_EQ(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &f).code(), Code::kNotFound);
    EXPECT_EQ(env().GetAttributes(p, &attrs).code(), Code::kNotFound);
    EXPECT_EQ(env().RemoveFile(p).code(), Code::kNotFound);
    EXPECT_EQ(env().CopyFileOver(p, dir + "\\copy.dbf").code(), Code::kNotFound);
    EXPECT_EQ(env().Rename(p, dir + "\\moved.dbf").code(), Code::kNotFound);
    EXPECT_EQ(env().ShortPathName(p, &s).code(), Code::kNotFound);
    EXPECT_EQ(env().ReadFileVersion(p, &v).code(), Code::kNotFound);
    EXPECT_FALSE(env().FileExists(p));
    EXPECT_FALSE(env().DirectoryExists(p));
  }
  EXPECT_EQ(env().ListDirectory(dir + "\\nodir", &entries).code(), Code::kNotFound);
  EXPECT_EQ(env().RemoveEmptyDirectory(dir + "\\nodir").code(), Code::kNotFound);
  EXPECT_EQ(env().MakeDirectory(dir + "\\nodir\\sub").code(), Code::kNotFound);
  EXPECT_EQ(env().OpenFile(in_missing_dir, OpenMode::kCreate, Share::kAll, &f).code(),
            Code::kNotFound);
  EXPECT_FALSE(env().FileExists(dir)) << "a directory is not a file";
  EXPECT_TRUE(env().DirectoryExists(dir + "\\"));
}

TEST(EnvContract, PositionalReadWriteSizeTruncate) {
  std::string dir = Scratch();
  std::string p = dir + "\\data.bin";
  std::unique_ptr<File> f;
  ASSERT_OK(env().OpenFile(p, OpenMode::kCreateNew, Share::kAll, &f));
  EXPECT_EQ(env().OpenFile(p, OpenMode::kCreateNew, Share::kAll, &f).code(), Code::kAlreadyExists);
  ASSERT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &f));
  ASSERT_OK(f->Write(4, "abcd", 4));  // leaves a gap of zeros
  ASSERT_OK(f->Write(0, "XY", 2));
  uint64_t size = 0;
  ASSERT_OK(f->Size(&size));
  EXPECT_EQ(size, 8u);
  char buf[16];
  size_t got = 0;
  ASSERT_OK(f->Read(1, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), std::string("Y\0\0abcd", 7));
  ASSERT_OK(f->Read(8, buf, 4, &got));
  EXPECT_EQ(got, 0u) << "reading at the end is OK with nothing read";
  ASSERT_OK(f->Read(100, buf, 4, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_OK(f->Truncate(10));
  ASSERT_OK(f->Read(8, buf, 4, &got));
  EXPECT_EQ(std::string(buf, got), std::string("\0\0", 2));
  ASSERT_OK(f->Truncate(3));
  ASSERT_OK(f->Flush());
  ASSERT_OK(f->Size(&size));
  EXPECT_EQ(size, 3u);
  ASSERT_OK(f->Close());
  EXPECT_EQ(ReadAll(p), std::string("XY\0", 3));

  // kCreate truncates an existing file; a read-only open cannot write.
  ASSERT_OK(env().OpenFile(p, OpenMode::kCreate, Share::kAll, &f));
  ASSERT_OK(f->Size(&size));
  EXPECT_EQ(size, 0u);
  ASSERT_OK(f->Close());
  ASSERT_OK(env().OpenFile(p, OpenMode::kRead, Share::kAll, &f));
  EXPECT_FALSE(f->Write(0, "z", 1).ok());
}

// Positions are the callers' alone, however an implementation reaches
// them: two handles on one file, reads and writes in any order (continuing
// the last call, jumping back, past the end), a truncate, a call that fails
// and offsets past 4 GiB all land where asked, checked against a copy in
// memory.
TEST(EnvContract, EveryCallLandsAtItsOwnOffset) {
  std::string dir = Scratch();
  std::string p = dir + "\\walk.bin";
  WriteFile(p, "");
  std::unique_ptr<File> a, b, reader;
  ASSERT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &a));
  ASSERT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &b));
  ASSERT_OK(env().OpenFile(p, OpenMode::kRead, Share::kAll, &reader));
  File* handles[] = {a.get(), b.get(), reader.get()};
  std::string model;
  std::mt19937 random(15);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  size_t last_end = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    File* f = handles[below(3)];
    // Half the calls continue where the previous one on any handle ended.
    size_t offset = below(2) == 0 ? last_end : below(model.size() + 40);
    size_t n = 1 + below(below(8) == 0 ? 3000 : 60);
    switch (f == reader.get() ? 0 : below(9)) {
      default: {
        std::string got(n, '?');
        size_t count = 0;
        ASSERT_OK(f->Read(offset, got.data(), n, &count));
        got.resize(count);
        EXPECT_EQ(got, offset < model.size() ? model.substr(offset, n) : "");
        last_end = offset + count;
        break;
      }
      case 4:
      case 5:
      case 6: {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>('a' + below(26));
        ASSERT_OK(f->Write(offset, bytes.data(), n));
        if (model.size() < offset + n) model.resize(offset + n, '\0');
        model.replace(offset, n, bytes);
        last_end = offset + n;
        break;
      }
      case 7: {
        size_t size = below(model.size() + 100);
        ASSERT_OK(f->Truncate(size));
        model.resize(size, '\0');
        last_end = size;
        break;
      }
      case 8:
        // A write the handle may not make fails and moves nothing.
        EXPECT_FALSE(reader->Write(offset, "zz", 2).ok());
        break;
    }
  }
  uint64_t size = 0;
  ASSERT_OK(reader->Size(&size));
  EXPECT_EQ(size, model.size());
  EXPECT_EQ(ReadAll(p), model.substr(0, 4096));

  // Past 4 GiB (a sparse file here): the high half of the offset counts.
  const uint64_t far = (1ull << 32) + 3;
  ASSERT_OK(a->Write(far, "high", 4));
  ASSERT_OK(b->Write(3, "low!", 4));
  char buf[8] = {};
  size_t got = 0;
  ASSERT_OK(reader->Read(far - 2, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), std::string("\0\0high", 6));
  ASSERT_OK(reader->Read(3, buf, 4, &got));
  EXPECT_EQ(std::string(buf, got), "low!");
  ASSERT_OK(a->Truncate(0));
  ASSERT_OK(a->Close());
  ASSERT_OK(b->Close());
  ASSERT_OK(reader->Close());
}

TEST(EnvContract, CopyRenameRemove) {
  std::string dir = Scratch();
  std::string a = dir + "\\a.dbf", b = dir + "\\b.dbf", c = dir + "\\c.dbf";
  WriteFile(a, "new contents");
  WriteFile(b, "old");
  ASSERT_OK(env().CopyFileOver(a, b));
  EXPECT_EQ(ReadAll(b), "new contents") << "copy replaces the target";
  ASSERT_OK(env().CopyFileOver(a, c));
  EXPECT_EQ(ReadAll(c), "new contents");
  // Larger than any one copy buffer, and empty: every byte, no stale tail.
  std::string big(300001, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  std::string d = dir + "\\d.dbf", e = dir + "\\e.dbf";
  WriteFile(d, big);
  ASSERT_OK(env().CopyFileOver(d, c));
  {
    std::unique_ptr<File> f;
    ASSERT_OK(env().OpenFile(c, OpenMode::kRead, Share::kAll, &f));
    std::string got(big.size() + 1, 'x');
    size_t n = 0;
    ASSERT_OK(f->Read(0, got.data(), got.size(), &n));
    got.resize(n);
    EXPECT_TRUE(got == big) << n << " bytes";
    ASSERT_OK(f->Close());
  }
  WriteFile(e, "");
  ASSERT_OK(env().CopyFileOver(e, c));
  EXPECT_EQ(ReadAll(c), "");
  ASSERT_OK(env().RemoveFile(d));
  ASSERT_OK(env().RemoveFile(e));

  EXPECT_EQ(env().Rename(a, b).code(), Code::kAlreadyExists);
  EXPECT_EQ(ReadAll(a), "new contents") << "a failed rename touches nothing";
  ASSERT_OK(env().RemoveFile(b));
  ASSERT_OK(env().Rename(a, b));
  EXPECT_FALSE(env().FileExists(a));
  EXPECT_EQ(ReadAll(b), "new contents");

  // Rename moves between directories, and renames directories.
  ASSERT_OK(env().MakeDirectory(dir + "\\sub"));
  EXPECT_EQ(env().MakeDirectory(dir + "\\sub").code(), Code::kAlreadyExists);
  ASSERT_OK(env().Rename(b, dir + "\\sub\\b.dbf"));
  EXPECT_TRUE(env().FileExists(dir + "\\sub\\b.dbf"));
  EXPECT_FALSE(env().RemoveEmptyDirectory(dir + "\\sub").ok()) << "not empty";
  ASSERT_OK(env().Rename(dir + "\\sub", dir + "\\moved"));
  ASSERT_OK(env().RemoveFile(dir + "\\moved\\b.dbf"));
  ASSERT_OK(env().RemoveEmptyDirectory(dir + "\\moved\\"));
  EXPECT_FALSE(env().DirectoryExists(dir + "\\moved"));
}

TEST(EnvContract, ReadOnlyFilesResistChange) {
  std::string dir = Scratch();
  bool relaxed = ReadOnlyIsNotEnforced(dir);
  std::string ro = dir + "\\ro.dbf", src = dir + "\\src.dbf";
  WriteFile(ro, "keep");
  WriteFile(src, "replacement");
  ASSERT_OK(env().SetAttributes(ro, kAttrReadOnly));
  uint32_t attrs = 0;
  ASSERT_OK(env().GetAttributes(ro, &attrs));
  EXPECT_NE(attrs & kAttrReadOnly, 0u);
  EXPECT_EQ(attrs & kAttrDirectory, 0u);

  EXPECT_EQ(env().RemoveFile(ro).code(), Code::kAccessDenied);
  if (!relaxed) {
    std::unique_ptr<File> f;
    EXPECT_EQ(env().CopyFileOver(src, ro).code(), Code::kAccessDenied);
    EXPECT_EQ(env().OpenFile(ro, OpenMode::kReadWrite, Share::kAll, &f).code(),
              Code::kAccessDenied);
    EXPECT_EQ(env().OpenFile(ro, OpenMode::kCreate, Share::kAll, &f).code(), Code::kAccessDenied);
    EXPECT_EQ(ReadAll(ro), "keep");
  }
  EXPECT_TRUE(env().FileExists(ro));

  // A copy of a read-only file is an ordinary file: backups and work copies
  // taken from a read-only table can be replaced and deleted later.
  std::string copy = dir + "\\copy.dbf";
  ASSERT_OK(env().CopyFileOver(ro, copy));
  ASSERT_OK(env().GetAttributes(copy, &attrs));
  EXPECT_EQ(attrs & kAttrReadOnly, 0u);
  EXPECT_EQ(ReadAll(copy), "keep");
  EXPECT_OK(env().RemoveFile(copy));

  ASSERT_OK(env().SetAttributes(ro, kAttrNormal));
  ASSERT_OK(env().GetAttributes(ro, &attrs));
  EXPECT_EQ(attrs & kAttrReadOnly, 0u);
  ASSERT_OK(env().CopyFileOver(src, ro));
  EXPECT_EQ(ReadAll(ro), "replacement");
  ASSERT_OK(env().RemoveFile(ro));

  ASSERT_OK(env().GetAttributes(dir, &attrs));
  EXPECT_NE(attrs & kAttrDirectory, 0u);
}

TEST(EnvContract, NamesAreLookedUpWithoutRegardToCase) {
  std::string dir = Scratch();
  WriteFile(dir + "\\CaseTest.dat", "one");
  std::unique_ptr<File> f;
  ASSERT_OK(env().OpenFile(dir + "\\CASETEST.DAT", OpenMode::kReadWrite, Share::kAll, &f));
  ASSERT_OK(f->Write(0, "ONE", 3));
  ASSERT_OK(f->Close());
  ASSERT_OK(env().OpenFile(dir + "\\casetest.dat", OpenMode::kCreate, Share::kAll, &f));
  ASSERT_OK(f->Write(0, "two", 3));
  ASSERT_OK(f->Close());
  EXPECT_TRUE(env().FileExists(dir + "\\cAsEtEsT.DaT"));

  ASSERT_OK(env().MakeDirectory(dir + "\\SubDir"));
  EXPECT_EQ(env().MakeDirectory(dir + "\\SUBDIR").code(), Code::kAlreadyExists);
  WriteFile(dir + "\\subdir\\Inner.DBF", "x");
  EXPECT_TRUE(env().FileExists(dir + "\\SUBDIR\\inner.dbf"));
  ASSERT_OK(env().CopyFileOver(dir + "\\casetest.DAT", dir + "\\SUBDIR\\INNER.dbf"));
  ASSERT_OK(env().Rename(dir + "\\SUBDIR\\inner.dbf", dir + "\\SUBDIR\\Renamed.dbf"));

  std::vector<DirEntry> entries;
  ASSERT_OK(env().ListDirectory(dir, &entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "CaseTest.dat", "SubDir"}))
      << "no second file, the stored case kept";
  EXPECT_EQ(ReadAll(dir + "\\CaseTest.dat"), "two");
  ASSERT_OK(env().ListDirectory(dir + "\\subdir\\", &entries));
  names.clear();
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Renamed.dbf"}));
}

TEST(EnvContract, ShareModesFollowTheWindowsTable) {
  std::string dir = Scratch();
  std::string p = dir + "\\shared.dbf";
  WriteFile(p, "data");
  struct Access {
    OpenMode mode;
    Share share;
    const char* name;
  };
  const Access kReadAll{OpenMode::kRead, Share::kAll, "read+all"};
  const Access kReadDeny{OpenMode::kRead, Share::kDenyWrite, "read+deny"};
  const Access kWriteAll{OpenMode::kReadWrite, Share::kAll, "write+all"};
  const Access kWriteDeny{OpenMode::kReadWrite, Share::kDenyWrite, "write+deny"};
  const Access all[] = {kReadAll, kReadDeny, kWriteAll, kWriteDeny};
  // allowed[held][second]
  const bool allowed[4][4] = {
      {true, true, true, true},
      {true, true, false, false},
      {true, false, true, false},
      {true, false, false, false},
  };
  for (int h = 0; h < 4; ++h) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string(all[h].name) + " held, then " + all[s].name);
      std::unique_ptr<File> first, second;
      ASSERT_OK(env().OpenFile(p, all[h].mode, all[h].share, &first));
      Status st = env().OpenFile(p, all[s].mode, all[s].share, &second);
      if (allowed[h][s]) {
        EXPECT_OK(st) << st.ToString();
      } else {
        EXPECT_EQ(st.code(), Code::kBusy) << st.ToString();
      }
    }
  }
  // Once the holder closes, the refused open succeeds.
  std::unique_ptr<File> first, second;
  ASSERT_OK(env().OpenFile(p, OpenMode::kRead, Share::kDenyWrite, &first));
  EXPECT_EQ(env().OpenFile(p, OpenMode::kCreate, Share::kAll, &second).code(), Code::kBusy);
  EXPECT_EQ(ReadAll(p), "data") << "a refused create truncates nothing";
  ASSERT_OK(first->Close());
  EXPECT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &second));
}

// Any open forbids removing and renaming (no delete sharing); copying over
// is a write, refused while an open denies writing.
TEST(EnvContract, AnOpenFileCannotBeRemovedRenamedOrReplaced) {
  std::string dir = Scratch();
  std::string p = dir + "\\open.dbf", other = dir + "\\other.dbf";
  WriteFile(other, "other");
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    for (Share share : {Share::kAll, Share::kDenyWrite}) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " share " << int(share));
      WriteFile(p, "data");
      std::unique_ptr<File> f;
      ASSERT_OK(env().OpenFile(p, mode, share, &f));
      EXPECT_EQ(env().RemoveFile(p).code(), Code::kBusy);
      EXPECT_EQ(env().Rename(p, dir + "\\new.dbf").code(), Code::kBusy);
      EXPECT_FALSE(env().FileExists(dir + "\\new.dbf"));
      if (share == Share::kDenyWrite) {
        EXPECT_EQ(env().CopyFileOver(other, p).code(), Code::kBusy);
        EXPECT_EQ(ReadAll(p), "data");
      }
      ASSERT_OK(f->Close());
      EXPECT_OK(env().RemoveFile(p));
    }
  }
}

// A lock file is shared with no one: a second lock open and every plain
// open are Busy while it is held, and so are remove and replace; it is made
// when missing and never truncated; closing releases it.
TEST(EnvContract, ALockFileIsSharedWithNoOne) {
  std::string dir = Scratch();
  std::string p = dir + "\\morv.lck";
  std::unique_ptr<File> held, other;
  ASSERT_OK(env().OpenLockFile(p, &held));
  EXPECT_TRUE(env().FileExists(p)) << "made when missing";
  EXPECT_EQ(env().OpenLockFile(p, &other).code(), Code::kBusy);
  EXPECT_EQ(env().OpenFile(p, OpenMode::kRead, Share::kAll, &other).code(), Code::kBusy);
  EXPECT_EQ(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &other).code(), Code::kBusy);
  EXPECT_EQ(env().RemoveFile(p).code(), Code::kBusy);
  WriteFile(dir + "\\x", "x");
  EXPECT_EQ(env().ReplaceFile(dir + "\\x", p).code(), Code::kBusy);
  ASSERT_OK(held->Write(0, "kept", 4));
  ASSERT_OK(held->Close());
  ASSERT_OK(env().OpenLockFile(p, &other)) << "free once closed";
  uint64_t size = 0;
  ASSERT_OK(other->Size(&size));
  EXPECT_EQ(size, 4u) << "an existing lock file is not truncated";
  // A plain open keeps a lock open out.
  ASSERT_OK(other->Close());
  ASSERT_OK(env().OpenFile(p, OpenMode::kRead, Share::kAll, &held));
  EXPECT_EQ(env().OpenLockFile(p, &other).code(), Code::kBusy);
}

void ReplaceFileCase(bool flushed) {
  auto replace = [&](const std::string& from, const std::string& to) {
    return flushed ? env().ReplaceFile(from, to) : env().RenameOver(from, to);
  };
  std::string dir = Scratch();
  const bool relaxed = ReadOnlyIsNotEnforced(dir);
  std::string from = dir + "\\new.tmp", to = dir + "\\table.dbf";
  WriteFile(from, "new");
  ASSERT_OK(replace(from, to)) << "no target yet";
  EXPECT_EQ(ReadAll(to), "new");
  EXPECT_FALSE(env().FileExists(from));
  WriteFile(from, "newer");
  ASSERT_OK(replace(from, to));
  EXPECT_EQ(ReadAll(to), "newer");
  EXPECT_EQ(replace(from, to).code(), Code::kNotFound);
  WriteFile(from, "x");
  std::unique_ptr<File> f;
  for (const std::string& open : {from, to}) {
    ASSERT_OK(env().OpenFile(open, OpenMode::kRead, Share::kAll, &f));
    EXPECT_EQ(replace(from, to).code(), Code::kBusy) << open;
    ASSERT_OK(f->Close());
  }
  EXPECT_EQ(ReadAll(to), "newer");
  if (!relaxed) {
    ASSERT_OK(env().SetAttributes(to, kAttrReadOnly));
    EXPECT_EQ(replace(from, to).code(), Code::kAccessDenied);
    EXPECT_EQ(ReadAll(to), "newer");
    ASSERT_OK(env().SetAttributes(to, kAttrNormal));
  }
  ASSERT_OK(replace(from, to));
  EXPECT_EQ(ReadAll(to), "x");
}

// ReplaceFile puts the whole new file in the old one's place; it refuses
// while either is open, and a read-only target as Windows does. RenameOver
// (the same without the folder's flush) alike.
TEST(EnvContract, ReplaceFileRenamesOverTheTarget) {
  for (bool flushed : {true, false}) {
    SCOPED_TRACE(flushed ? "ReplaceFile" : "RenameOver");
    ReplaceFileCase(flushed);
  }
}

TEST(EnvContract, SyncAndComputerName) {
  std::string dir = Scratch();
  WriteFile(dir + "\\a.dbf", "data");
  EXPECT_OK(env().SyncFile(dir + "\\a.dbf"));
  EXPECT_EQ(env().SyncFile(dir + "\\missing.dbf").code(), Code::kNotFound);
  std::string name;
  ASSERT_OK(env().ComputerName(&name));
  EXPECT_FALSE(name.empty());
}

// SyncDirectory flushes a folder's entries: a folder that exists, with or
// without the trailing "\\"; a missing one is NotFound.
TEST(EnvContract, SyncDirectoryFlushesAFolder) {
  std::string dir = Scratch();
  ASSERT_OK(env().MakeDirectory(dir + "\\made"));
  EXPECT_OK(env().SyncDirectory(dir));
  EXPECT_OK(env().SyncDirectory(dir + "\\made\\"));
  EXPECT_EQ(env().SyncDirectory(dir + "\\missing").code(), Code::kNotFound);
}

#ifndef MORV_WINE_BUILD
// Runs a program of this system to make a test's odd file.
void RunProgram(const std::vector<std::string>& argv) {
  std::unique_ptr<ChildProcess> p;
  int code = -1;
  ASSERT_OK(StartProcess(argv, &p));
  ASSERT_OK(p->Wait(&code));
  ASSERT_EQ(code, 0) << argv[0];
}

// The path as this system's programs take it: no drive letter, "/".
std::string Posix(std::string path) {
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}
#endif

// OpenRegularFile and OpenLockFile take a regular file, or make one, and
// nothing else: a folder, a FIFO (without waiting for a writer), a link
// (followed neither to a file nor, dangling, to make its target). Plain
// OpenFile still follows a link.
TEST(EnvContract, RegularOpensRefuseWhatIsNotARegularFile) {
  std::string dir = Scratch();
  std::unique_ptr<File> f;
  WriteFile(dir + "\\plain", "x");
  ASSERT_OK(env().OpenRegularFile(dir + "\\plain", OpenMode::kRead, Share::kAll, &f));
  ASSERT_OK(f->Close());
  ASSERT_OK(env().OpenRegularFile(dir + "\\new", OpenMode::kCreate, Share::kDenyWrite, &f));
  ASSERT_OK(f->Close());
  EXPECT_EQ(env().OpenRegularFile(dir + "\\missing", OpenMode::kRead, Share::kAll, &f).code(),
            Code::kNotFound);
  ASSERT_OK(env().MakeDirectory(dir + "\\folder"));
  std::vector<std::string> odd = {dir + "\\folder"};
#ifndef MORV_WINE_BUILD
  RunProgram({"/usr/bin/mkfifo", Posix(dir + "/fifo")});
  RunProgram({"/bin/ln", "-s", "plain", Posix(dir + "/link")});
  RunProgram({"/bin/ln", "-s", "made-through-link", Posix(dir + "/dangling")});
  odd.insert(odd.end(), {dir + "\\fifo", dir + "\\link", dir + "\\dangling"});
  ASSERT_OK(env().OpenFile(dir + "\\link", OpenMode::kRead, Share::kAll, &f));
  ASSERT_OK(f->Close());
#endif
  for (const std::string& path : odd) {
    SCOPED_TRACE(path);
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreate})
      EXPECT_EQ(env().OpenRegularFile(path, mode, Share::kAll, &f).code(), Code::kAccessDenied);
    EXPECT_EQ(env().OpenLockFile(path, &f).code(), Code::kAccessDenied);
  }
  EXPECT_FALSE(env().FileExists(dir + "\\made-through-link"));
  EXPECT_EQ(ReadAll(dir + "\\plain"), "x");
}

TEST(EnvContract, ByteRangeLocksConflictBetweenHandles) {
  std::string dir = Scratch();
  std::string p = dir + "\\locked.dbf";
  WriteFile(p, "data");
  std::unique_ptr<File> a, b;
  ASSERT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &a));
  ASSERT_OK(env().OpenFile(p, OpenMode::kReadWrite, Share::kAll, &b));
  struct Range {
    uint64_t offset, length;
  };
  // Near 2 GiB, just below 4 GiB (dBASE's lock area) and past it.
  for (Range r : {Range{0, 1}, Range{0x7FFFFFFEull, 1}, Range{0xEFFFFFFFull, 0x100},
                  Range{0xFFFFFFF0ull, 0x10}, Range{0x100000010ull, 8}}) {
    SCOPED_TRACE(r.offset);
    ASSERT_OK(a->LockRange(r.offset, r.length));
    EXPECT_EQ(b->LockRange(r.offset, r.length).code(), Code::kBusy);
    EXPECT_EQ(b->LockRange(r.offset + r.length - 1, 4).code(), Code::kBusy) << "overlap";
    ASSERT_OK(b->LockRange(r.offset + r.length, 1)) << "the next byte is free";
    ASSERT_OK(b->UnlockRange(r.offset + r.length, 1));
    ASSERT_OK(a->UnlockRange(r.offset, r.length));
    ASSERT_OK(b->LockRange(r.offset, r.length)) << "free after unlock";
    ASSERT_OK(b->UnlockRange(r.offset, r.length));
  }
  // A handle's own locks do not nest, and only a locked range unlocks.
  ASSERT_OK(a->LockRange(100, 10));
  EXPECT_EQ(a->LockRange(105, 1).code(), Code::kBusy);
  EXPECT_FALSE(a->UnlockRange(200, 1).ok());
  ASSERT_OK(a->UnlockRange(100, 10));
  EXPECT_FALSE(a->UnlockRange(100, 10).ok()) << "already unlocked";
  // Closing a handle releases its locks.
  ASSERT_OK(a->LockRange(0xFFFFFFFEull, 1));
  EXPECT_EQ(b->LockRange(0xFFFFFFFEull, 1).code(), Code::kBusy);
  ASSERT_OK(a->Close());
  EXPECT_OK(b->LockRange(0xFFFFFFFEull, 1));
}

TEST(EnvContract, IniSectionKeysComeInFileOrder) {
  std::string dir = Scratch();
  std::string ini = dir + "\\update.ini";
  WriteFile(ini,
            "[Other]\r\n"
            "X=1\r\n"
            "[Files]\r\n"
            "; a comment\r\n"
            "B.DBF=1\r\n"
            "  a.dbf = 2\r\n"
            "\r\n"
            "B.DBF=3\r\n"
            "C.DBF=\r\n"
            "[Later]\r\n"
            "Y=1\r\n");
  std::vector<std::string> keys;
  ASSERT_OK(env().GetIniSectionKeys(ini, "files", &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"B.DBF", "a.dbf", "B.DBF", "C.DBF"}));
  ASSERT_OK(env().GetIniSectionKeys(ini, "Later", &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"Y"}));
  ASSERT_OK(env().GetIniSectionKeys(ini, "Missing", &keys));
  EXPECT_TRUE(keys.empty());
  ASSERT_OK(env().GetIniSectionKeys(dir + "\\missing.ini", "Files", &keys));
  EXPECT_TRUE(keys.empty());
}

// Both builds read the same keys whatever the file's line ends and
// encoding.
TEST(EnvContract, IniSectionKeysReadAlikeInEveryEncoding) {
  const std::string dir = Scratch();
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string crlf = "[Database Tables]\r\nbcclaim.dbf=1\r\npatient.dbf=1\r\n";
  const std::string cr = "[Database Tables]\rbcclaim.dbf=1\rpatient.dbf=1\r";
  const std::string lf = "[Database Tables]\nbcclaim.dbf=1\npatient.dbf=1\n";
  const std::string files[] = {crlf,           cr, lf, "\xEF\xBB\xBF" + crlf, utf16(crlf, false),
                               utf16(cr, true)};
  int n = 0;
  for (const std::string& bytes : files) {
    const std::string ini = dir + "\\t" + std::to_string(++n) + ".ini";
    WriteFile(ini, bytes);
    std::vector<std::string> keys;
    ASSERT_OK(env().GetIniSectionKeys(ini, "Database Tables", &keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"bcclaim.dbf", "patient.dbf"})) << n;
  }
}

TEST(EnvContract, RegistryStringsRoundTrip) {
  // A key of this test's own; the windows build writes the Wine prefix.
  const std::string key = "Software\\MorvTest\\Contract";
  const std::string sub = key + "\\General";
  std::string value;
  (void)env().RegistryWriteString(sub, "Stale", "x");  // the key exists from here on
  EXPECT_EQ(env().RegistryReadString(key + "\\NoSuchKey", "Name", &value).code(), Code::kNotFound);
  ASSERT_OK(env().RegistryCreateKey(sub));
  ASSERT_OK(env().RegistryCreateKey(sub)) << "creating an existing key is OK";
  EXPECT_EQ(env().RegistryReadString(sub, "NoSuchValue", &value).code(), Code::kNotFound);
  ASSERT_OK(env().RegistryWriteString(sub, "DataPath", "C:\\Tavik\\Data\\"));
  ASSERT_OK(env().RegistryReadString(sub, "DataPath", &value));
  EXPECT_EQ(value, "C:\\Tavik\\Data\\");
  ASSERT_OK(env().RegistryWriteString(sub, "DATAPATH", "D:\\Other\\"));
  ASSERT_OK(env().RegistryReadString("SOFTWARE\\morvtest\\CONTRACT\\general", "datapath", &value));
  EXPECT_EQ(value, "D:\\Other\\") << "key and value names ignore case";
  ASSERT_OK(env().RegistryWriteString(sub, "Empty", ""));
  ASSERT_OK(env().RegistryReadString(sub, "Empty", &value));
  EXPECT_EQ(value, "");
}

TEST(EnvContract, ListDirectoryShowsEntriesWithFlags) {
  std::string dir = Scratch();
  WriteFile(dir + "\\one.dbf", "12345");
  WriteFile(dir + "\\two.mdx", "");
  ASSERT_OK(env().MakeDirectory(dir + "\\Backup"));
  std::vector<DirEntry> entries;
  ASSERT_OK(env().ListDirectory(dir + "\\", &entries));
  std::map<std::string, DirEntry> by_name;
  for (const DirEntry& e : entries) by_name[e.name] = e;
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_TRUE(by_name["."].is_directory());
  EXPECT_TRUE(by_name[".."].is_directory());
  EXPECT_TRUE(by_name["Backup"].is_directory());
  EXPECT_FALSE(by_name["one.dbf"].is_directory());
  EXPECT_EQ(by_name["one.dbf"].size, 5u);
  EXPECT_FALSE(by_name["two.mdx"].is_directory());
  EXPECT_EQ(by_name["two.mdx"].size, 0u);

  // The write stamp stays through a read and moves with a write.
  EXPECT_NE(by_name["one.dbf"].write_time, 0u);
  EXPECT_EQ(ReadAll(dir + "\\one.dbf"), "12345");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto stamp = [&] {
    EXPECT_OK(env().ListDirectory(dir, &entries));
    for (const DirEntry& e : entries)
      if (e.name == "one.dbf") return e.write_time;
    return uint64_t{0};
  };
  EXPECT_EQ(stamp(), by_name["one.dbf"].write_time);
  WriteFile(dir + "\\one.dbf", "67890");
  EXPECT_GT(stamp(), by_name["one.dbf"].write_time);
}

TEST(EnvContract, ShortPathNameOfAnExistingPath) {
  std::string dir = Scratch();
  std::string p = dir + "\\A Long File Name.dbf";
  WriteFile(p, "short");
  std::string short_path;
  ASSERT_OK(env().ShortPathName(p, &short_path));
  EXPECT_FALSE(short_path.empty());
  EXPECT_EQ(ReadAll(short_path), "short") << short_path;
  ASSERT_OK(env().ShortPathName(dir, &short_path));
  EXPECT_TRUE(env().DirectoryExists(short_path));
}

std::string DataFile(const char* name) {
  return std::string(MORV_SOURCE_DIR) + "/tests/platform/data/" + name;
}

TEST(EnvContract, ReadsTheVersionResourceOfAnExecutable) {
  struct Case {
    std::string path;
    Code code;
  };
  std::vector<Case> cases = {{DataFile("versioned.exe"), Code::kOk},
                             {DataFile("noversion.exe"), Code::kNotFound}};
#ifdef MORV_BUILT_VERSIONED_EXE
  cases.push_back({MORV_BUILT_VERSIONED_EXE, Code::kOk});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FixedFileVersion v;
    Status s = env().ReadFileVersion(c.path, &v);
    ASSERT_EQ(s.code(), c.code) << s.ToString();
    if (c.code != Code::kOk) continue;
    EXPECT_EQ(v.file_version_ms, (2u << 16) | 45u);
    EXPECT_EQ(v.file_version_ls, (0u << 16) | 300u);
    EXPECT_EQ(v.product_version_ms, (3u << 16) | 1u);
    EXPECT_EQ(v.product_version_ls, (4u << 16) | 15u);
  }
}

TEST(EnvContract, VolumeSpaceOfAFileAndItsFolderAgree) {
  std::string dir = Scratch();
  WriteFile(dir + "\\table.dbf", "x");
  VolumeSpace of_dir, of_file;
  ASSERT_OK(env().GetVolumeSpace(dir, &of_dir));
  ASSERT_OK(env().GetVolumeSpace(dir + "\\table.dbf", &of_file));
  EXPECT_FALSE(of_dir.volume.empty());
  EXPECT_EQ(of_dir.volume, of_file.volume);
  EXPECT_GT(of_dir.total_bytes, 0u);
  EXPECT_LE(of_dir.free_bytes, of_dir.total_bytes);
  // A cluster, when told, is a power of two of at least a sector.
  if (of_dir.cluster_bytes != 0) {
    EXPECT_GE(of_dir.cluster_bytes, 512u);
    EXPECT_EQ(of_dir.cluster_bytes & (of_dir.cluster_bytes - 1), 0u);
  }
  VolumeSpace missing;
  EXPECT_EQ(env().GetVolumeSpace(dir + "\\nothing\\", &missing).code(), Code::kNotFound);
}

TEST(EnvContract, ClockGivesAPlausibleLocalTime) {
  LocalTime t = env().Now();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
              t.second <= 60);
}

}  // namespace
}  // namespace morv::platform
