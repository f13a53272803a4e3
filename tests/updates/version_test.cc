// The dotted version text from the host and the version resource reader.
#include "updates/version.h"

#include <gtest/gtest.h>

#include "status_matchers.h"
#include "test_env.h"

namespace morv {
namespace {

TEST(ParseVersionTextTest, Valid) {
  const std::pair<const char*, TFileVersion> cases[] = {
      {"2.45.0.300", {2, 45, 0, 300}},
      {"  2.45.0.300\t\r\n", {2, 45, 0, 300}},
      {"2 . 45 . 0 . 300", {2, 45, 0, 300}},
      {"0.0.0.0", {0, 0, 0, 0}},
      {"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
      {"+3.007.-0.0", {3, 7, 0, 0}},
  };
  for (const auto& [text, want] : cases) {
    TFileVersion v;
    ASSERT_OK(ParseVersionText(text, &v)) << text;
    EXPECT_EQ(v, want) << text;
  }
}

TEST(ParseVersionTextTest, Invalid) {
  for (const char* text :
       {"", "   ", "2", "2.45.0", "2..0.300", "2.45.0.300.1", "2.45.0.", ".45.0.300", "2.70000.0.0",
        "-1.0.0.0", "2.65536.0.0", "99999999999999999999.0.0.0", "2.4 5.0.300", "2.0x1F.0.0",
        "2.$1F.0.0", "2.45.0.3e2", "+.0.0.0", "- 1.0.0.0", "2,45,0,300"}) {
    TFileVersion v{9, 9, 9, 9};
    const Status s = ParseVersionText(text, &v);
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << text;
    EXPECT_EQ(v, (TFileVersion{9, 9, 9, 9})) << text;
    EXPECT_NE(s.message().find("\"" + std::string(text) + "\" is not four numbers"),
              std::string::npos)
        << s.message();
  }
}

TEST(FileVersionTest, ToText) {
  EXPECT_EQ((TFileVersion{2, 45, 0, 300}).ToText(), "2.45.0.300");
  EXPECT_EQ((TFileVersion{0, 0, 0, 0}).ToText(), "0.0.0.0");
  EXPECT_EQ((TFileVersion{65535, 10, 7, 65535}).ToText(), "65535.10.7.65535");
}

TEST(ReadExeVersionTest, FileVersionWordsNotProductVersion) {
  testing::TestEnv env;
  env.SetFileVersion("S:\\APP\\TAVIK32.EXE",
                     {(2u << 16) | 45u, (0u << 16) | 300u, (7u << 16) | 1u, (2u << 16) | 3u});
  TFileVersion v;
  ASSERT_OK(ReadExeVersion(env, "S:\\APP\\TAVIK32.EXE", &v));
  EXPECT_EQ(v, (TFileVersion{2, 45, 0, 300}));
  const Status s = ReadExeVersion(env, "S:\\APP\\OTHER.EXE", &v);
  EXPECT_EQ(s.message().rfind("reading the version resource of S:\\APP\\OTHER.EXE: NotFound", 0),
            0u)
      << s.message();
}

}  // namespace
}  // namespace morv
