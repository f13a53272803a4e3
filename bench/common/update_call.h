// The update call as the installer makes it, for the benchmarks that run
// UpdateDatabaseStructures in-process: a host call block with room for a
// few variables, its parameter text the installed version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/call_block.h"
#include "host/exports.h"
#include "platform/env.h"

namespace morv::bench {

class UpdateCall {
 public:
  explicit UpdateCall(std::string version)
      : version_(std::move(version)), names_(kNameWidth * kSlots), values_(kValueWidth * kSlots) {
    block_.NameWidth = kNameWidth;
    block_.ValueWidth = kValueWidth;
    block_.Names = names_.data();
    block_.Values = values_.data();
    block_.ParameterText = version_.c_str();
  }
  // The export's result: 0 or -1.
  int32_t Run(platform::Env& env) {
    return RunExport(Export::kUpdateDatabaseStructures, &block_, env);
  }
  // MORV_ERR after a failed call ("" when none was set).
  std::string Error() const { return block_.VariableCount > 0 ? values_.data() : ""; }

 private:
  static constexpr int kNameWidth = 64;
  static constexpr int kValueWidth = 1024;
  static constexpr int kSlots = 4;
  std::string version_;
  std::vector<char> names_, values_;
  THostCallBlock block_{};
};

}  // namespace morv::bench
