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

}  // namespace morv
