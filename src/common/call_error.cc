/*
 * Holds two process-wide texts, the error and its cause; both FailCause forms replace the cause
 * and return false, so a failing step can return them directly.
 */
#include "common/call_error.h"

namespace morv {

std::string& CallErrorText() {
  static std::string* text = new std::string();  // outlives static destructors
  return *text;
}

std::string& CallErrorCause() {
  static std::string* text = new std::string();
  return *text;
}

bool FailCause(const std::string& step, const Status& status) {
  CallErrorCause() = step + ": " + status.ToString();
  return false;
}

bool FailCause(const std::string& why) {
  CallErrorCause() = why;
  return false;
}

}  // namespace morv
