#include "platform/status.h"

namespace morv {

const char* Status::CodeName(Code code) {
  switch (code) {
    case Code::kOk:
      return "OK";
    case Code::kNotFound:
      return "NotFound";
    case Code::kAccessDenied:
      return "AccessDenied";
    case Code::kBusy:
      return "Busy";
    case Code::kAlreadyExists:
      return "AlreadyExists";
    case Code::kCorrupt:
      return "Corrupt";
    case Code::kInvalidArgument:
      return "InvalidArgument";
    case Code::kNoSpace:
      return "NoSpace";
    case Code::kIoError:
      return "IoError";
    case Code::kUnsupported:
      return "Unsupported";
    case Code::kInternal:
      return "Internal";
  }
  return "Unknown";
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string s = CodeName(code_);
  if (!message_.empty()) {
    s += ": ";
    s += message_;
  }
  return s;
}

}  // namespace morv
