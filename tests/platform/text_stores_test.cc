// The INI key parser and the registry store's text form.
#include "platform/text_stores.h"

#include <gtest/gtest.h>

#include "status_matchers.h"

namespace morv::platform {
namespace {

using Keys = std::vector<std::string>;

TEST(IniSectionKeys, Cases) {
  struct Case {
    const char* text;
    const char* section;
    Keys keys;
  };
  const Case cases[] = {
      {"[A]\nx=1\ny=2\n", "A", {"x", "y"}},
      {"[A]\r\nx=1\r\n;y=2\r\n  ; z\r\nw = 3\r\n", "a", {"x", "w"}},
      {"[A]\nk=1\nk=2\n[B]\nj=1\n", "B", {"j"}},
      {"[A]\nk=1\nk=2\n[B]\nj=1\n", "A", {"k", "k"}},
      {" [ Files ] \nk\n=v\n", "files", {"k"}},  // a line without "=" is a key
      {"[A]\nx=1\n[A]\ny=2\n", "A", {"x"}},      // the first section of a name
      {"x=1\n[A]", "A", {}},
      {"", "A", {}},
      {"[A]\nlast=no newline", "A", {"last"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IniSectionKeys(c.text, c.section), c.keys) << c.text;
}

TEST(RegistryStore, RoundTripsThroughItsText) {
  RegistryStore s;
  ASSERT_OK(s.Write("Software\\Vestholm\\Tavik32\\General", "DataPath", "C:\\TAVIK\\DATA\\"));
  ASSERT_OK(s.Write("software\\VESTHOLM\\tavik32\\general", "Spaces", " a = b "));
  s.CreateKey("Software\\Empty");
  RegistryStore back = RegistryStore::Parse(s.Format());
  std::string v;
  ASSERT_OK(back.Read("SOFTWARE\\Vestholm\\Tavik32\\General", "datapath", &v));
  EXPECT_EQ(v, "C:\\TAVIK\\DATA\\");
  ASSERT_OK(back.Read("Software\\Vestholm\\Tavik32\\General", "Spaces", &v));
  EXPECT_EQ(v, " a = b ");
  EXPECT_EQ(back.keys().size(), 2u);
  EXPECT_TRUE(back.HasKey("Software\\Empty"));
  EXPECT_TRUE(back.HasKey("software\\vestholm")) << "a parent of a stored key";
  EXPECT_FALSE(back.HasKey("Software\\Vest"));
  EXPECT_TRUE(back.Read("Software\\Empty", "x", &v).IsNotFound());
  EXPECT_TRUE(back.Read("Software\\Nothing", "x", &v).IsNotFound());
  EXPECT_EQ(s.Format(), back.Format());
}

TEST(RegistryStore, RefusesWhatItsTextCannotHold) {
  RegistryStore s;
  std::string k;
  EXPECT_EQ(RegistryStore::NormaliseKey("\\Software\\X\\", &k).code(), Status::Code::kOk);
  EXPECT_EQ(k, "Software\\X");
  EXPECT_EQ(RegistryStore::NormaliseKey("\\\\", &k).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(RegistryStore::NormaliseKey("A]B", &k).code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(s.Write("K", "a=b", "v").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(s.Write("K", "[a", "v").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(s.Write("K", "a", "line\nbreak").code(), Status::Code::kInvalidArgument);
  EXPECT_TRUE(s.keys().empty()) << "a refused write stores nothing";
}

}  // namespace
}  // namespace morv::platform
