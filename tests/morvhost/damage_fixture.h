// A generated installation for the tests that plant damage in it: written
// with its registry settings, and a copy of its data directory that puts it
// back as it was before each case.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"
#include "install.h"
#include "status_matchers.h"

namespace morv::host {

class DamageFixture {
 public:
  // Call inside ASSERT_NO_FATAL_FAILURE.
  void Write(platform::Env& env, const std::string& name, const std::string& version) {
    env_ = &env;
    mkinstall::InstallOptions options;
    options.root = e2e::ScratchRoot(name);
    options.version = version;
    options.claims = 24;
    ASSERT_OK(mkinstall::WriteInstallation(env, options, &summary));
    ASSERT_OK(mkinstall::WriteRegistrySettings(env, summary.layout));
    pristine_ = options.root + "pristine\\";
    ASSERT_OK(mkinstall::CopyTree(env, summary.layout.data, pristine_));
  }
  // The data directory as it was written.
  void Restore() {
    ASSERT_OK(mkinstall::RemoveTree(*env_, summary.layout.data));
    ASSERT_OK(mkinstall::CopyTree(*env_, pristine_, summary.layout.data));
  }

  mkinstall::InstallSummary summary;

 private:
  platform::Env* env_ = nullptr;
  std::string pristine_;
};

}  // namespace morv::host
