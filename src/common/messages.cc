#include "common/messages.h"

namespace morv::msg {

std::string Format(const Message& message, std::initializer_list<Value> values) {
  const std::string_view text = message.text;
  std::string out;
  out.reserve(text.size() + 32);
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Value* value = nullptr;
    for (const Value& v : values)
      if (v.first == name) value = &v;
    if (value != nullptr) {
      out.append(value->second);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  return out;
}

std::string UpdateNumber(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

std::string UpdatePrefix(int number) { return "Update" + UpdateNumber(number) + "- "; }

std::string UpdateMessage(int number, const Message& message, std::initializer_list<Value> values) {
  return UpdatePrefix(number) + Format(message, values);
}

}  // namespace morv::msg
