// Owning handles over the engine operations of engine.h, for every layer
// that opens a context or a table: whatever way a caller leaves, every
// table and index it opened is closed and the context's pending error is
// reset, and a failure comes back as a Status that names the step, the file
// and the engine's own error.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "platform/env.h"
#include "platform/status.h"

namespace morv::engine {

// The context's pending error as a Status, OK when nothing is pending: the
// failure behind it (NotFound for a missing file, NoSpace, Corrupt ...,
// naming the file), after `what` when that is given ("what: NotFound:
// C:\x.dbf: ..."). The pending error is reset either way.
[[nodiscard]] Status TakeError(CODE4* c4, std::string_view what);

// How the tables of a context are shared with other programs.
enum class TableAccess {
  kDenyWriters,  // no other program may write a table while it is open
  kShared,       // others may write too; record writes take their lock
};

// One engine context with the settings every caller here uses: indexes are
// opened by the caller (not on d4open), writes buffered until a flush point.
// Closes every table still open when it goes. get() is null when the
// context could not be made (no memory).
class EngineContext {
 public:
  explicit EngineContext(platform::Env& env, TableAccess access = TableAccess::kDenyWriters);
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  CODE4* get() const { return c4_; }
  bool ok() const { return c4_ != nullptr; }

 private:
  CODE4* c4_;
};

// One open table and, when asked for, its index. Closed in the order every
// caller needs (the index, then the table unlocked and closed) by Close or,
// after a failure, by the destructor; the context's pending error is reset
// after each.
class OpenTable {
 public:
  explicit OpenTable(CODE4* c4) : c4_(c4) {}
  ~OpenTable();
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  // Opens the ".dbf" at `dbf_path`; a failure is the engine's, naming the
  // file (callers put their step before it).
  [[nodiscard]] Status Open(const std::string& dbf_path);
  // Opens `mdx_path` as the table's index (after Open), likewise.
  [[nodiscard]] Status OpenIndex(const std::string& mdx_path);
  // Open, then OpenIndex of the ".mdx" of the same base name (lower case,
  // as the updates name their files).
  [[nodiscard]] Status OpenWithIndex(const std::string& dbf_path);

  // Writes what is buffered and closes; the first failure of the index's
  // close, the unlock or the table's close. Nothing to do when not open.
  [[nodiscard]] Status Close();

  // The step `what` on this table failed: the pending error as a Status
  // naming the table and the step (TakeError), or, with none pending, an
  // IoError naming them. Never OK.
  [[nodiscard]] Status Error(std::string_view what) const;

  bool is_open() const { return data_ != nullptr; }
  DATA4* data() const { return data_; }
  INDEX4* index() const { return index_; }
  CODE4* code() const { return c4_; }
  const std::string& path() const { return path_; }

 private:
  CODE4* c4_;
  DATA4* data_ = nullptr;
  INDEX4* index_ = nullptr;
  std::string path_;
};

}  // namespace morv::engine
