#include "updates/structure_run.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "updates/procedures.h"

namespace morv {

void AppliedFlags::Reset(const std::vector<int>& numbers) {
  flags_.clear();
  for (int n : numbers) flags_.emplace_back(n, 0);
  std::sort(flags_.begin(), flags_.end());
  flags_.erase(std::unique(flags_.begin(), flags_.end()), flags_.end());
}

uint8_t& AppliedFlags::operator[](int number) {
  auto it = std::lower_bound(flags_.begin(), flags_.end(), std::make_pair(number, uint8_t{0}));
  if (it == flags_.end() || it->first != number)
    throw std::out_of_range("no applied flag for update " + std::to_string(number));
  return it->second;
}

bool AppliedFlags::IsSet(int number) const {
  auto it = std::lower_bound(flags_.begin(), flags_.end(), std::make_pair(number, uint8_t{0}));
  return it != flags_.end() && it->first == number && it->second != 0;
}

int AppliedFlags::Count() const {
  int n = 0;
  for (const auto& flag : flags_) n += flag.second != 0 ? 1 : 0;
  return n;
}

CallStatus RunStructureUpdates(const std::vector<TStructureUpdate>& updates, int first,
                               AppliedFlags& applied) {
  std::vector<int> numbers;
  numbers.reserve(updates.size());
  for (const TStructureUpdate& u : updates) numbers.push_back(u.Number);
  applied.Reset(numbers);
  CallStatus result;
  for (const TStructureUpdate& u : updates) {
    if (u.Number < first) continue;
    try {
      result = u.Apply(applied[u.Number]);
    } catch (...) {
      result = CallStatus::Failed(msg::UpdateMessage(u.Number, msg::kException), ExceptionCause());
    }
    if (!result.ok()) break;
  }
  if (!result.ok()) RollBackStructureUpdates(updates, applied);
  return result;
}

void RollBackStructureUpdates(const std::vector<TStructureUpdate>& updates, AppliedFlags& applied) {
  for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
    if (!applied.IsSet(it->Number)) continue;
    try {
      it->Restore();
    } catch (...) {
      // A restore that cannot finish must not keep the others from running.
    }
  }
}

}  // namespace morv
