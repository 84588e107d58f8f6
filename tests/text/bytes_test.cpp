#include <gtest/gtest.h>

#include "text/bytes.h"
#include "text/path.h"

namespace tq::text {
namespace {

TEST(AsciiHelpers, CaseFoldsOnlyAsciiLetters) {
    // 0xC1 0xAA is a double-byte character whose trail byte is no ASCII capital: it must survive.
    EXPECT_EQ(asciiLowered("Content-TYPE \xC1\xAA\xC4"), "content-type \xC1\xAA\xC4");
    EXPECT_TRUE(equalsIgnoringCase("NoIndex", "noINDEX"));
    EXPECT_FALSE(equalsIgnoringCase("noindex", "noindex "));
    EXPECT_FALSE(equalsIgnoringCase("\xC1", "\xE1"));  // Latin-1 case is not ASCII case
    EXPECT_TRUE(startsWithNoCase("XN--abc", "xn--"));
    EXPECT_TRUE(startsWithNoCase("a<META", 1, "<meta"));
    EXPECT_FALSE(startsWithNoCase("<met", 0, "<meta"));
    EXPECT_FALSE(startsWithNoCase("abc", 4, ""));  // beyond the end: nothing starts there
    EXPECT_TRUE(isAscii("plain text\t"));
    EXPECT_FALSE(isAscii("\xB0\xA1"));
    EXPECT_EQ(asciiHexValue('f'), 15);
    EXPECT_EQ(asciiHexValue('G'), -1);
}

TEST(FolderOf, KeepsEverythingBeforeTheLastSlash) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/home/u/tezheng.ini", "/home/u"}, {"/tezheng.ini", "/"}, {"tezheng.ini", "."},
        {"sub/\xB0\xA1.db", "sub"},         {"/a/b/", "/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace tq::text
