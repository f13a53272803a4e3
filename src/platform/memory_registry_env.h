// An Env whose registry lives in memory, for hosts that must not read or
// change the user's settings (or Wine's registry): tests and benchmarks that
// run side by side, each with settings of its own. Every other call goes to
// the wrapped Env.
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/text_stores.h"

namespace morv::platform {

class MemoryRegistryEnv : public EnvWrapper {
 public:
  MemoryRegistryEnv() : EnvWrapper(DefaultEnv()) {}
  explicit MemoryRegistryEnv(Env& target) : EnvWrapper(target) {}

  Status RegistryCreateKey(const std::string& key) override {
    store_.CreateKey(key);
    return Status::OK();
  }
  Status RegistryReadString(const std::string& key, const std::string& name,
                            std::string* value) override {
    return store_.Read(key, name, value);
  }
  Status RegistryWriteString(const std::string& key, const std::string& name,
                             const std::string& value) override {
    return store_.Write(key, name, value);
  }

 private:
  RegistryStore store_;
};

}  // namespace morv::platform
