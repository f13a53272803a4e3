// What the reindex tests and the end-to-end fixture ask of a rebuilt table:
// does its production index find a code? Through the engine, as the
// application would look a code up.
#pragma once

#include <string>

#include "engine/engine.h"
#include "platform/env.h"

namespace morv::testing {

// True when the BY_CODE tag of directory + name + ".mdx" finds `code` in
// directory + name + ".dbf".
inline bool ByCodeFinds(platform::Env& env, const std::string& directory, const std::string& name,
                        const std::string& code) {
  engine::CODE4* c4 = engine::code4initP(env);
  engine::code4autoOpen(c4, 0);
  bool found = false;
  engine::DATA4* d4 = engine::d4open(c4, (directory + name + ".dbf").c_str());
  if (d4 != nullptr) {
    if (engine::INDEX4* i4 = engine::i4open(d4, (directory + name + ".mdx").c_str())) {
      engine::d4tagSelectP(d4, engine::d4tag(d4, "BY_CODE"));
      found = engine::d4seek(d4, code.c_str()) == 0;
      engine::i4close(i4);
    }
    engine::d4close(d4);
  }
  engine::code4initUndo(c4);
  return found;
}

}  // namespace morv::testing
