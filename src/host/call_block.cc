#include "host/call_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace morv {

namespace {

// The zero-terminated text of a slot, never read past the slot's end.
std::string_view SlotText(const char* slot, int32_t width) {
  const void* zero = std::memchr(slot, 0, static_cast<size_t>(width));
  size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - slot)
                  : static_cast<size_t>(width);
  return std::string_view(slot, n);
}

void CopyIntoSlot(char* slot, int32_t width, std::string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(width) - 1);
  std::memcpy(slot, text.data(), n);
  slot[n] = '\0';
}

}  // namespace

void SetHostVariable(THostCallBlock* block, std::string_view name, std::string_view value) {
  if (block == nullptr || block->Names == nullptr || block->Values == nullptr ||
      block->NameWidth <= 0 || block->ValueWidth <= 0 || block->VariableCount < 0) {
    return;
  }
  const int32_t name_width = block->NameWidth;
  const int32_t value_width = block->ValueWidth;
  std::string key;
  key.reserve(name.size() + 2);
  key += '%';
  key += name;
  key += '%';

  const int32_t count = block->VariableCount;
  for (int32_t i = 0; i < count; ++i) {
    const char* name_slot = block->Names + static_cast<ptrdiff_t>(i) * name_width;
    if (SlotText(name_slot, name_width) == key) {
      CopyIntoSlot(block->Values + static_cast<ptrdiff_t>(i) * value_width, value_width, value);
      return;
    }
  }
  if (key.size() + 1 > static_cast<size_t>(name_width)) return;
  if (count == std::numeric_limits<int32_t>::max()) return;
  CopyIntoSlot(block->Names + static_cast<ptrdiff_t>(count) * name_width, name_width, key);
  CopyIntoSlot(block->Values + static_cast<ptrdiff_t>(count) * value_width, value_width, value);
  block->VariableCount = count + 1;
}

}  // namespace morv
