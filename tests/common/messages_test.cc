// The message catalogue against the guide: every text the library can give
// its host is explained in docs/guide.md, with the guide's names for the
// values (V, PATH, NAME ...) in their place; and the filling of values.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace morv::msg {
namespace {

std::string Guide() {
  std::ifstream in(MORV_SOURCE_DIR "/docs/guide.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The message as the guide writes it, one line of it at a time.
std::vector<std::string> GuideLines(const Message& m) {
  std::string text = Format(m, {{"version", "V"},
                                {"path", "PATH"},
                                {"name", "NAME"},
                                {"needed", "N"},
                                {"free", "F"},
                                {"folder", "FOLDER"},
                                {"install", "LOCAL"},
                                {"backup", "BACKUP"},
                                {"engine", " [TEXT]"},
                                {"text", "TEXT"},
                                {"why", "WHY"},
                                {"journal", "JOURNAL"},
                                {"marker", "MARKER"},
                                {"file", "FILE"},
                                {"tables", "TABLE in FOLDER (and N more)"},
                                {"cause", "CAUSE"},
                                {"log", "BACKUP\\morv.log"}});
  if (m.kind == Kind::kUpdate) text = "UpdateNNNN- " + text;
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

TEST(Messages, EveryMessageIsInTheGuidesTables) {
  const std::string guide = Guide();
  ASSERT_FALSE(guide.empty()) << "docs/guide.md not read";
  for (const Message* m : kAllMessages) {
    for (const std::string& line : GuideLines(*m)) {
      // A message stands in backticks in the guide's tables (a frame just
      // above its table); a second line or a part stands in a row's words.
      const bool first = line == GuideLines(*m).front() && m->kind != Kind::kPart;
      const std::string wanted = first ? "`" + line + "`" : line;
      EXPECT_NE(guide.find(wanted), std::string::npos)
          << m->name << ": the guide does not explain \"" << line << "\"";
    }
  }
}

TEST(Messages, ValuesAreFilledInOnceAndUnknownNamesStay) {
  EXPECT_EQ(Format(kInvalidVersion, {{"version", "1.2.3.4"}}),
            "Invalid TAVIK32.EXE version number [1.2.3.4].");
  // A value holding braces is not read as a name again.
  EXPECT_EQ(Format(kNoLockFile, {{"path", "C:\\{path}\\morv.lck"}}),
            "Unable to create the lock file C:\\{path}\\morv.lck.");
  EXPECT_EQ(Format(kNoLockFile), "Unable to create the lock file {path}.");
  EXPECT_EQ(UpdateMessage(92, kCopyClone), "Update0092- Unable to copy clone table files.");
  EXPECT_EQ(UpdateMessage(203, kNoSpace, {{"needed", "5"}, {"free", "1"}, {"folder", "C:\\"}}),
            "Update0203- Not enough free disk space: 5 MB needed, 1 MB free in C:\\.");
}

}  // namespace
}  // namespace morv::msg
