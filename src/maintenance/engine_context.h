// One table engine context for the length of a maintenance call, set up as
// every caller of the engine expects (indexes opened explicitly, tables
// opened denying writers, buffered writes) and ended on every way out.
#pragma once

#include "engine/engine.h"
#include "platform/env.h"

namespace morv {

class MaintenanceContext {
 public:
  explicit MaintenanceContext(platform::Env& env) : c4_(engine::code4initP(env)) {
    if (c4_ != nullptr) {
      engine::code4autoOpen(c4_, 0);
      engine::code4accessMode(c4_, 1);
      engine::code4optimizeWrite(c4_, -1);
    }
  }
  ~MaintenanceContext() {
    if (c4_ != nullptr) engine::code4initUndo(c4_);
  }
  MaintenanceContext(const MaintenanceContext&) = delete;
  MaintenanceContext& operator=(const MaintenanceContext&) = delete;

  engine::CODE4* get() const { return c4_; }

 private:
  engine::CODE4* c4_;
};

}  // namespace morv
