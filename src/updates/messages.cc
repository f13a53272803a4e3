// The prefix of every update's messages.
#include "updates/procedures.h"

namespace morv {

std::string UpdateMessage(int number, const char* text) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "Update" + digits + "- " + text;
}

}  // namespace morv
