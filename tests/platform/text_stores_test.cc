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
      {"[A]\rx=1\ry=2\r[B]\rz=3\r", "A", {"x", "y"}},  // CR alone ends a line
      {"[A]\r\n\r\nx=1\n\ry=2", "A", {"x", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IniSectionKeys(c.text, c.section), c.keys) << c.text;
}

// Byte-order marks name the text's encoding; without one the bytes are
// taken as they are.
TEST(IniSectionKeys, DecodesWhatTheByteOrderMarkNames) {
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string ini = "[Database Tables]\r\nbcclaim.dbf=1\rpatient.dbf=1\n";
  const std::string encoded[] = {ini, "\xEF\xBB\xBF" + ini, utf16(ini, false), utf16(ini, true)};
  for (const std::string& bytes : encoded) {
    bool unicode = false;
    EXPECT_EQ(IniSectionKeys(DecodeIniText(bytes, &unicode), "Database Tables"),
              (Keys{"bcclaim.dbf", "patient.dbf"}))
        << bytes.substr(0, 4);
    EXPECT_EQ(unicode, bytes != ini);
  }
  bool unicode = false;
  // "é" and a character beyond the 16-bit range, each as UTF-8.
  EXPECT_EQ(DecodeIniText(std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8), &unicode),
            "\xC3\xA9\xF0\x9F\x98\x80");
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

// The store's text is edited, not rewritten: every byte that does not carry
// the changed value stays, comments and odd lines included, and new lines
// end like the text's own. An edit that changes nothing reports so.
TEST(RegistryText, EditsKeepEverythingElse) {
  const std::string kGeneral = "Software\\Vestholm\\Tavik32\\General";
  struct Case {
    const char* what;
    std::string text;
    const char* name;  // null: create the key only
    const char* value;
    std::string want;
  };
  const std::string crlf =
      "; kept\r\n[Software\\Vestholm\\Tavik32\\General]\r\n"
      "DataDirectory=C:\\D\\\r\nodd line\r\n\r\n[Other]\r\nx=1";
  const Case cases[] = {
      {"same value", crlf, "datadirectory", "C:\\D\\", crlf},
      {"changed value", crlf, "DataDirectory", "E:\\",
       "; kept\r\n[Software\\Vestholm\\Tavik32\\General]\r\nDataDirectory=E:\\\r\n"
       "odd line\r\n\r\n[Other]\r\nx=1"},
      {"new value after the section's last line", crlf, "InstallDirectory", "C:\\I\\",
       "; kept\r\n[Software\\Vestholm\\Tavik32\\General]\r\nDataDirectory=C:\\D\\\r\n"
       "odd line\r\nInstallDirectory=C:\\I\\\r\n\r\n[Other]\r\nx=1"},
      {"key exists", crlf, nullptr, nullptr, crlf},
      {"a parent key exists", crlf, nullptr, nullptr, crlf},
      {"new key after a last line without a break", "[Other]\nx=1", "DataDirectory", "C:\\",
       "[Other]\nx=1\n[Software\\Vestholm\\Tavik32\\General]\nDataDirectory=C:\\\n"},
      {"new value in a section ending the text", "[Software\\Vestholm\\Tavik32\\General]", "A", "1",
       "[Software\\Vestholm\\Tavik32\\General]\nA=1\n"},
      {"the later of two lines is the value read",
       "[" + kGeneral + "]\nA=1\n[" + kGeneral + "]\nA=2\n", "A", "3",
       "[" + kGeneral + "]\nA=1\n[" + kGeneral + "]\nA=3\n"},
      {"empty store", "", nullptr, nullptr, "[" + kGeneral + "]\n"},
      // A reader takes a final CR for the break: only LF may follow it.
      {"last line ending in CR", "[O]\r\nk=v\r", nullptr, nullptr,
       "[O]\r\nk=v\r\n[" + kGeneral + "]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    const std::string key =
        std::string(c.what) == "a parent key exists" ? "Software\\Vestholm" : kGeneral;
    bool changed = false;
    if (c.name == nullptr) {
      changed = EnsureRegistryKey(&text, key);
    } else {
      ASSERT_OK(SetRegistryValue(&text, key, c.name, c.value, &changed));
      std::string v;
      ASSERT_OK(RegistryStore::Parse(text).Read(key, c.name, &v));
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(changed, c.text != c.want);
  }
  std::string text = crlf;
  bool changed = true;
  EXPECT_EQ(SetRegistryValue(&text, kGeneral, "a=b", "v", &changed).code(),
            Status::Code::kInvalidArgument);
  EXPECT_EQ(text, crlf);
  EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace morv::platform
