// The prefix of every update's messages, and the cause of an exception.
#include <exception>

#include "common/call_error.h"
#include "updates/procedures.h"

namespace morv {

std::string UpdateMessage(int number, const char* text) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "Update" + digits + "- " + text;
}

void NoteException() noexcept {
  try {
    if (!CallErrorCause().empty()) return;
    try {
      throw;
    } catch (const std::exception& e) {
      CallErrorCause() = std::string("exception: ") + e.what();
    } catch (...) {
      CallErrorCause() = "an exception of an unknown type";
    }
  } catch (...) {
    // Out of memory for the text: the message still goes out.
  }
}

}  // namespace morv
