// Test helpers for the index code: an in-memory Env (files only, with an
// optional countdown that fails the N-th write) and a table held in memory
// that serves as a RecordSource.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "xbase/record.h"

namespace morv::indextest {

// Keeps file contents in byte vectors and table rows in strings, so index code can run without a
// disk. Opening a path hands out a MemFile that shares its vector with the map, so a write shows
// at once to other handles on that vector and to a test looking into files. A test arms a fail
// counter before the call it wants to break. MemTable lays out its fields first, then takes rows
// through Append and hands them to the index code as views numbered from 1.
class MemEnv : public platform::Env {
 public:
  using Bytes = std::vector<uint8_t>;
  // Shared ownership lets an open handle outlive its entry: after RemoveFile, or after kCreate
  // puts a new vector under the path, the old handle goes on using the old bytes.
  std::map<std::string, std::shared_ptr<Bytes>> files;
  // One countdown for the whole env, whichever file is written. Set to 3, two writes pass, the
  // third returns NoSpace, and later ones pass again because the counter rests at 0.
  int fail_write_at = 0;   // > 0: the N-th write from now fails
  int fail_rename_at = 0;  // > 0: the N-th rename from now fails
  int writes = 0;

  class MemFile : public platform::File {
   public:
    // The env is held by plain pointer and Write goes through it, so the MemEnv must outlive its
    // open files.
    MemFile(MemEnv* env, std::shared_ptr<Bytes> b, bool writable)
        : env_(env), b_(std::move(b)), w_(writable) {}
    // Reading at or past the end is OK with *got 0, and a read across the end is cut short: 10
    // bytes in the file, off 8 and n 4 give 2. Testing off first keeps the unsigned subtraction
    // from wrapping.
    Status Read(uint64_t off, void* buf, size_t n, size_t* got) override {
      *got = off >= b_->size() ? 0 : std::min<size_t>(n, b_->size() - off);
      if (*got) std::memcpy(buf, b_->data() + off, *got);
      return Status::OK();
    }
    Status Write(uint64_t off, const void* buf, size_t n) override {
      if (!w_) return Status::AccessDenied("mem", "read only");
      ++env_->writes;
      // The injected failure returns before the bytes are touched, so contents and size stay as
      // they were. The attempt has already been counted in writes.
      if (env_->fail_write_at > 0 && --env_->fail_write_at == 0)
        return Status::NoSpace("mem", "injected");
      // A write beyond the end fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file
      // make it 24 long, with bytes 10 to 19 zero.
      if (b_->size() < off + n) b_->resize(off + n);
      std::memcpy(b_->data() + off, buf, n);
      return Status::OK();
    }
    Status Size(uint64_t* s) override {
      *s = b_->size();
      return Status::OK();
    }
    Status Truncate(uint64_t s) override {
      b_->resize(s);
      return Status::OK();
    }
    Status Flush() override { return Status::OK(); }
    Status LockRange(uint64_t, uint64_t) override { return Status::OK(); }
    Status UnlockRange(uint64_t, uint64_t) override { return Status::OK(); }
    Status Close() override { return Status::OK(); }

   private:
    MemEnv* env_;
    std::shared_ptr<Bytes> b_;
    bool w_;
  };

  Status OpenFile(const std::string& path, platform::OpenMode mode, platform::Share,
                  std::unique_ptr<platform::File>* file) override {
    auto it = files.find(path);
    if (mode == platform::OpenMode::kCreate || mode == platform::OpenMode::kCreateNew) {
      if (mode == platform::OpenMode::kCreateNew && it != files.end())
        return Status::AlreadyExists(path);
      files[path] = std::make_shared<Bytes>();
      // For a new path the iterator was still end(), so it must be looked up again before it is
      // used below.
      it = files.find(path);
    } else if (it == files.end()) {
      return Status::NotFound(path);
    }
    *file = std::make_unique<MemFile>(this, it->second, mode != platform::OpenMode::kRead);
    return Status::OK();
  }
  Status GetAttributes(const std::string& p, uint32_t* a) override {
    if (!files.count(p)) return Status::NotFound(p);
    *a = platform::kAttrNormal;
    return Status::OK();
  }
  Status SetAttributes(const std::string&, uint32_t) override { return Status::OK(); }
  bool FileExists(const std::string& p) override { return files.count(p) != 0; }
  bool DirectoryExists(const std::string&) override { return true; }
  Status MakeDirectory(const std::string&) override { return Status::OK(); }
  Status RemoveEmptyDirectory(const std::string&) override { return Status::OK(); }
  Status CopyFileOver(const std::string& from, const std::string& to) override {
    if (!files.count(from)) return Status::NotFound(from);
    // Copies the bytes, not the pointer; otherwise a later write to one file would change the
    // other.
    files[to] = std::make_shared<Bytes>(*files[from]);
    return Status::OK();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    // The countdown runs before the name checks, so a rename that would fail anyway still uses up
    // a count.
    if (fail_rename_at > 0 && --fail_rename_at == 0) return Status::Busy(from, "injected");
    if (!files.count(from)) return Status::NotFound(from);
    // An existing target is refused, so a caller that replaces a file has to move or remove the
    // old one first.
    if (files.count(to)) return Status::AlreadyExists(to);
    files[to] = files[from];
    files.erase(from);
    return Status::OK();
  }
  Status RemoveFile(const std::string& p) override {
    if (!files.erase(p)) return Status::NotFound(p);
    return Status::OK();
  }
  // Calls with no in-memory counterpart return Unsupported, so code that comes to depend on one
  // gets an error instead of a made-up success.
  Status ListDirectory(const std::string&, std::vector<platform::DirEntry>*) override {
    return Status::Unsupported("mem");
  }
  Status ShortPathName(const std::string& p, std::string* s) override {
    *s = p;
    return Status::OK();
  }
  Status OpenLockFile(const std::string& p, std::unique_ptr<platform::File>*) override {
    return Status::Unsupported(p, "mem");
  }
  Status ReplaceFile(const std::string& from, const std::string&) override {
    return Status::Unsupported(from, "mem");
  }
  Status SyncFile(const std::string& p) override { return Status::Unsupported(p, "mem"); }
  Status ComputerName(std::string*) override { return Status::Unsupported("mem"); }
  Status RegistryCreateKey(const std::string&) override { return Status::Unsupported("mem"); }
  Status RegistryReadString(const std::string&, const std::string&, std::string*) override {
    return Status::Unsupported("mem");
  }
  Status RegistryWriteString(const std::string&, const std::string&, const std::string&) override {
    return Status::Unsupported("mem");
  }
  Status GetIniSectionKeys(const std::string&, const std::string&,
                           std::vector<std::string>*) override {
    return Status::Unsupported("mem");
  }
  Status ReadFileVersion(const std::string&, platform::FixedFileVersion*) override {
    return Status::Unsupported("mem");
  }
  // A fixed clock, so anything stamped with the time comes out the same on each run.
  platform::LocalTime Now() override { return {2026, 12, 22, 12, 0, 0}; }
};

// A table in memory: records as bytes (deletion flag first).
class MemTable : public xbase::RecordSource {
 public:
  xbase::Schema schema_;
  std::vector<std::string> rows;

  // fields: {name, type, length, decimals}
  explicit MemTable(std::vector<xbase::FieldInfo> fields, std::string alias = "T") {
    schema_.alias = alias;
    // Fields start at 1 because byte 0 holds the deletion flag. Lengths 4 and 10 give offsets 1
    // and 5 and a record length of 15.
    uint32_t off = 1;
    for (auto& f : fields) {
      f.offset = off;
      off += f.length;
      schema_.fields.push_back(f);
    }
    schema_.record_length = off;
  }
  // Values in field order, each padded (C, D, L: left aligned; N: right).
  std::string Make(const std::vector<std::string>& values, bool deleted = false) const {
    // Starting from blanks means that fields without a value, and the unused tail of short ones,
    // stay blank. Surplus values are ignored.
    std::string r(schema_.record_length, ' ');
    r[0] = deleted ? '*' : ' ';
    for (size_t i = 0; i < values.size() && i < schema_.fields.size(); ++i) {
      const auto& f = schema_.fields[i];
      // Cutting to the field length first keeps the padding count below from wrapping and the
      // record from growing. "471" in an N field of 10 gets seven blanks in front.
      std::string v = values[i].substr(0, f.length);
      if (f.type == 'N' || f.type == 'F') v = std::string(f.length - v.size(), ' ') + v;
      r.replace(f.offset, v.size(), v);
    }
    return r;
  }
  uint32_t Append(const std::vector<std::string>& values, bool deleted = false) {
    rows.push_back(Make(values, deleted));
    return static_cast<uint32_t>(rows.size());
  }
  // recno must lie between 1 and the row count. The view is given a pointer into the row's string,
  // so take a new one after rows are added or changed.
  xbase::RecordView View(uint32_t recno) const {
    return xbase::RecordView{&schema_, reinterpret_cast<const uint8_t*>(rows[recno - 1].data()),
                             recno};
  }
  const xbase::Schema& schema() const override { return schema_; }
  uint32_t record_count() const override { return static_cast<uint32_t>(rows.size()); }
  Status ForEachRecord(const std::function<Status(const xbase::RecordView&)>& visit) override {
    // Rows marked deleted are visited too; the first error from visit ends the walk and is
    // returned.
    for (uint32_t i = 1; i <= rows.size(); ++i) MORV_RETURN_IF_ERROR(visit(View(i)));
    return Status::OK();
  }
};

}  // namespace morv::indextest
