// The texts the check pass writes are spelled as text in the source; here their code page 936
// bytes are pinned, so that neither a change of the source's encoding nor of the codec can
// change what users' saved results and searches see.
#include <gtest/gtest.h>

#include <string>

#include "outcome/texts.h"

namespace tq::check {
namespace {

TEST(CheckTexts, AreTheseCodePage936Bytes) {
    const struct {
        const char* name;
        const std::string& text;
        std::string bytes;
    } cases[] = {
        {"present marker", kPresentMarker,
         "----\xCD\xE2\xC1\xB4\xB4\xE6\xD4\xDA!\xA1\xCC\xA1\xCC\xA1\xCC\r\n"},
        {"gone marker", kGoneMarker,
         "----\xCD\xE2\xC1\xB4\xB5\xF4\xC1\xCB\xA1\xC1\xA1\xC1\xA1\xC1\r\n"},
        {"completion message", kCompletionMessage,
         "\xCB\xF9\xD3\xD0\xB1\xBB\xBC\xE0\xBF\xD8\xB5\xD8\xD6\xB7\xD2\xD1\xBE\xAD\xC8\xAB\xB2\xBF"
         "\xBC\xEC\xB2\xE2\xCD\xEA\xB1\xCF!"
         "https://tessmoorquarvel.example/"
         "\xB8\xD0\xD0\xBB\xC4\xFA\xB5\xC4\xCA\xB9\xD3\xC3!"},
        {"progress running", kProgressRunning,
         "\xD5\xFD\xD4\xDA\xBC\xEC\xB2\xE2\xC7\xEB\xC9\xD4\xB5\xC8..."},
        {"progress stopped", kProgressStopped, "\xBC\xEC\xB2\xE2\xD2\xD1\xCD\xA3\xD6\xB9"},
        {"progress done", kProgressDone,
         "\xC8\xAB\xB2\xBF\xB1\xBB\xBC\xEC\xB2\xE2\xB5\xD8\xD6\xB7\xBC\xEC\xB2\xE2\xCD\xEA\xB1\xCF"
         "!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.bytes) << c.name;
}

}  // namespace
}  // namespace tq::check
