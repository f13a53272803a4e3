// Status: the result of every fallible operation of the library (the
// engine's handle operations keep their result codes, the exports their 0
// and -1, built on it). A Status is either OK or carries a code
// and a message that names the path or object concerned and what went wrong.
// Exceptions are not used for errors; callers check (the type is
// [[nodiscard]]) and pass failures up with MORV_RETURN_IF_ERROR.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace morv {

class [[nodiscard]] Status {
 public:
  // How to choose a code: NotFound when a named file, directory, field, tag
  // or value does not exist; AccessDenied when it exists but may not be read,
  // written or removed (read-only file, rights); Busy when another handle or
  // process holds it (sharing violation, lock held); Corrupt when a file's
  // bytes contradict its format; InvalidArgument when the caller's input is
  // wrong before any file is looked at; NoSpace when the disk is full; IoError
  // for any other failure of the operating system; Unsupported for a valid
  // but unhandled format variant; Internal for a broken invariant of ours.
  enum class Code {
    kOk = 0,
    kNotFound,
    kAccessDenied,
    kBusy,
    kAlreadyExists,
    kCorrupt,
    kInvalidArgument,
    kNoSpace,
    kIoError,
    kUnsupported,
    kInternal,
  };

  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status OK() { return Status(); }
  static Status NotFound(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kNotFound, what, detail);
  }
  static Status AccessDenied(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kAccessDenied, what, detail);
  }
  static Status Busy(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kBusy, what, detail);
  }
  static Status AlreadyExists(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kAlreadyExists, what, detail);
  }
  static Status Corrupt(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kCorrupt, what, detail);
  }
  static Status InvalidArgument(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kInvalidArgument, what, detail);
  }
  static Status NoSpace(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kNoSpace, what, detail);
  }
  static Status IoError(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kIoError, what, detail);
  }
  static Status Unsupported(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kUnsupported, what, detail);
  }
  static Status Internal(std::string_view what, std::string_view detail = {}) {
    return Make(Code::kInternal, what, detail);
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  const std::string& message() const { return message_; }
  // "NotFound: C:\DATA\x.dbf: no such file"; "OK" for success.
  std::string ToString() const;
  static const char* CodeName(Code code);

 private:
  static Status Make(Code code, std::string_view what, std::string_view detail) {
    std::string m(what);
    if (!detail.empty()) {
      m += ": ";
      m += detail;
    }
    return Status(code, std::move(m));
  }

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace morv

#define MORV_STATUS_CONCAT_INNER(a, b) a##b
#define MORV_STATUS_CONCAT(a, b) MORV_STATUS_CONCAT_INNER(a, b)
#define MORV_RETURN_IF_ERROR(expr)                                      \
  do {                                                                  \
    ::morv::Status MORV_STATUS_CONCAT(morv_status_, __LINE__) = (expr); \
    if (!MORV_STATUS_CONCAT(morv_status_, __LINE__).ok())               \
      return MORV_STATUS_CONCAT(morv_status_, __LINE__);                \
  } while (0)
