#include "engine/handles.h"

#include "engine/engine_internal.h"

namespace morv::engine {

Status TakeError(CODE4* c4, std::string_view what) {
  if (c4 == nullptr) return Status::Internal(what, "no engine context");
  const int code = c4->error;
  if (code >= 0) return Status::OK();
  c4->error = 0;
  // Set by a caller (code4errorCode) rather than by a failing operation.
  Status engine = c4->last_error.ok() ? Status::IoError(error4text(c4, code)) : c4->last_error;
  if (what.empty()) return engine;
  return Status(engine.code(), std::string(what) + ": " + engine.ToString());
}

EngineContext::EngineContext(platform::Env& env, TableAccess access) : c4_(code4initP(env)) {
  code4autoOpen(c4_, 0);
  code4accessMode(c4_, access == TableAccess::kDenyWriters ? 1 : 0);
  code4optimizeWrite(c4_, -1);
}

EngineContext::~EngineContext() { (void)code4initUndo(c4_); }

OpenTable::~OpenTable() { (void)Close(); }

Status OpenTable::Open(const std::string& dbf_path) {
  if (data_ != nullptr) return Status::Internal(path_, "opened twice");
  path_ = dbf_path;
  data_ = d4open(c4_, dbf_path.c_str());
  if (data_ == nullptr) return TakeError(c4_, "");
  return Status::OK();
}

Status OpenTable::OpenIndex(const std::string& mdx_path) {
  if (data_ == nullptr) return Status::Internal(mdx_path, "the table is not open");
  index_ = i4open(data_, mdx_path.c_str());
  if (index_ == nullptr) return TakeError(c4_, "");
  return Status::OK();
}

Status OpenTable::OpenWithIndex(const std::string& dbf_path) {
  MORV_RETURN_IF_ERROR(Open(dbf_path));
  const std::string base =
      dbf_path.size() >= 4 ? dbf_path.substr(0, dbf_path.size() - 4) : dbf_path;
  return OpenIndex(base + ".mdx");
}

Status OpenTable::Close() {
  if (data_ == nullptr) return Status::OK();
  // An error still pending belongs to an earlier step, whose caller has
  // taken what it needs of it; each close reports only its own.
  code4errorCode(c4_, 0);
  Status first;
  auto step = [&](int rc, const std::string& what) {
    Status s = TakeError(c4_, what);
    if (rc >= 0 || !first.ok()) return;
    first = s.ok() ? Status::IoError(what, error4text(c4_, rc)) : std::move(s);
  };
  if (index_ != nullptr) step(i4close(index_), "closing the index of " + path_);
  step(d4unlock(data_), "writing " + path_);
  step(d4close(data_), "closing " + path_);
  index_ = nullptr;
  data_ = nullptr;
  return first;
}

Status OpenTable::Error(std::string_view what) const {
  const std::string step = path_ + ": " + std::string(what);
  Status s = TakeError(c4_, step);
  return s.ok() ? Status::IoError(step) : s;
}

}  // namespace morv::engine
