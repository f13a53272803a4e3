// The roots mkinstall refuses as a drive's or a share's top folder; the
// refusals on real folders are in tests/tools.
#include "root.h"

#include <gtest/gtest.h>

namespace morv::mkinstall {
namespace {

TEST(Root, TopFoldersOfDrivesAndShares) {
  const struct {
    const char* root;
    bool top;
  } cases[] = {
      {"Z:\\", true},
      {"Z:", true},
      {"c:/", true},
      {"/", true},
      {"\\", true},
      {"Z:\\\\", true},
      {"Z:\\tmp\\..", true},
      {"Z:\\tmp\\..\\..\\", true},
      {"Z:\\.\\", true},
      {"/tmp/./../", true},
      {"\\\\srv", true},
      {"\\\\srv\\share", true},
      {"\\\\srv\\share\\", true},
      {"\\\\srv\\share\\x\\..", true},
      {"Z:\\tmp", false},
      {"Z:\\tmp\\.", false},
      {"/tmp/x/..", false},
      {"Z:\\a\\..\\b", false},
      {"\\\\srv\\share\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTopFolder(c.root), c.top) << c.root;
}

}  // namespace
}  // namespace morv::mkinstall
