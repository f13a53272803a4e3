// How the layers above the table engine report a failure, up to the
// exports.
//
// A step that fails returns a Status whose message says what the step did,
// naming its paths, and then what it met: "copying A to B: NotFound: A: no
// such file" (StepFailed). That message is the failure's cause as the run
// log and the progress report show it (CauseText); the code stays the one
// of the failure met, for callers that decide by it.
//
// Work that answers the host returns a CallStatus: OK, or the message the
// host is to see in MORV_ERR (a text of messages.h) with the Status behind
// it. Only the exports turn it into MORV_ERR.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/status.h"

namespace morv {

// `status` met by a step: the step's text, then the status's own.
inline Status StepFailed(std::string_view step, const Status& status) {
  return Status(status.code(), std::string(step) + ": " + status.ToString());
}

// The text a cause is reported with; empty for OK.
inline std::string CauseText(const Status& cause) {
  return cause.ok() ? std::string() : cause.message();
}

// The exception being handled, as the cause of an "Unexpected exception.":
// its text, or that its type is unknown. Called inside a catch block.
Status ExceptionCause() noexcept;

class [[nodiscard]] CallStatus {
 public:
  CallStatus() = default;
  static CallStatus OK() { return CallStatus(); }
  // The call fails with `message`, because of `cause` (OK when the message
  // says it all).
  static CallStatus Failed(std::string message, Status cause = Status()) {
    CallStatus s;
    s.failed_ = true;
    s.message_ = std::move(message);
    s.cause_ = std::move(cause);
    return s;
  }

  bool ok() const { return !failed_; }
  // MORV_ERR's text; empty for OK.
  const std::string& message() const { return message_; }
  const Status& cause() const { return cause_; }
  std::string cause_text() const { return CauseText(cause_); }

 private:
  bool failed_ = false;
  std::string message_;
  Status cause_;
};

}  // namespace morv

#define MORV_RETURN_IF_FAILED(expr)                                       \
  do {                                                                    \
    ::morv::CallStatus MORV_STATUS_CONCAT(morv_call_, __LINE__) = (expr); \
    if (!MORV_STATUS_CONCAT(morv_call_, __LINE__).ok())                   \
      return MORV_STATUS_CONCAT(morv_call_, __LINE__);                    \
  } while (0)
