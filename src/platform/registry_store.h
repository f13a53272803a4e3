// The text store that stands in for the registry in the posix build (its
// form in text_stores.h), for the tools that name it in their help or write
// a store of the user's choosing. On Windows the Env uses the registry
// itself, and there is no store.
#pragma once

#include <string>

#include "platform/status.h"

namespace morv::platform {

// The environment variable that names the store the Env reads and writes:
// "MORV_REGISTRY" natively, "" on Windows.
const char* RegistryStoreVariable();
// The store used without that variable ("$HOME/.morv-registry"); "" on
// Windows.
const char* RegistryStoreDefault();

// Sets a string value of `key` in the store at `store`, as the Env sets one
// in its own store: the store and the key are made when missing, every
// other line stays as it was, and the store is replaced whole under its
// lock. Unsupported on Windows.
Status WriteRegistryStoreString(const std::string& store, const std::string& key,
                                const std::string& name, const std::string& value);

}  // namespace morv::platform
