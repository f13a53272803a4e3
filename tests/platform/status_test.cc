#include "platform/status.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

Status FailsWhen(bool fail) {
  MORV_RETURN_IF_ERROR(fail ? Status::NotFound("C:\\DATA\\x.dbf", "no such file") : Status::OK());
  return Status::Corrupt("reached");
}

TEST(StatusTest, ReturnIfErrorPassesTheFirstFailureUp) {
  Status s = FailsWhen(true);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.ToString(), "NotFound: C:\\DATA\\x.dbf: no such file");
  EXPECT_EQ(FailsWhen(false).code(), Status::Code::kCorrupt);
  EXPECT_EQ(Status::OK().ToString(), "OK");
}

}  // namespace
}  // namespace morv
