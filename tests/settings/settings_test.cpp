/*
 * Tests SettingsFiles and importAddresses against real files in a scratch folder, with FakeWindow
 * standing in for the settings window. Each test builds a SettingsFiles for the folder and calls
 * load, then noticeUnreadFiles or save. The same object is kept across those calls, because save
 * compares the disk with what load found and asks before overwriting bytes the boxes never held.
 * The window records its calls in trail, answers questions from a queue, and throws std::bad_alloc
 * when a text is longer than room. testing::beforeReplace lets a test watch or fail the step where
 * a written temporary file takes a settings file's place, and expected messages are compared as
 * code page 936 bytes.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "folder.h"
#include "othercopy.h"
#include "settings/files.h"
#include "text/cp936.h"

namespace tq::settings {
namespace {

using test::bytesOf;
using test::putBytes;
using test::ScratchFolder;
using tq::test::OtherCopyHolding;

using namespace std::string_literals;

// 保存配置成功!
const std::string kSaved = "\xB1\xA3\xB4\xE6\xC5\xE4\xD6\xC3\xB3\xC9\xB9\xA6!";
// 保存配置失败! 未能保存文件:
const std::string kNotSaved =
    "\xB1\xA3\xB4\xE6\xC5\xE4\xD6\xC3\xCA\xA7\xB0\xDC! "
    "\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6\xCE\xC4\xBC\xFE: ";

// Code page 936 bytes of a text written here in UTF-8.
std::string gbk(const char* utf8) {
    // The expectations are raw bytes because the boxes hold bytes, so each readable message is
    // turned into the same encoding the code under test produces before comparing.
    return text::encode(QString::fromUtf8(utf8));
}

// The notice for files that were not saved: each name with its reason.
std::string notSaved(const std::vector<std::pair<std::string, std::string>>& files) {
    // The separator goes only between entries: while notice still equals kNotSaved nothing is
    // prepended. For example, two read-only files give kNotSaved + "dizhi.ini (r1)" + separator +
    // "tezheng.ini (r2)".
    std::string notice = kNotSaved;
    for (const auto& [name, reason] : files)
        notice += (notice == kNotSaved ? "" : gbk("、")) + name + " (" + reason + ")";
    return notice;
}

// The import failure notice wraps a reason given here in UTF-8; only the reason varies between the
// tests that use it.
std::string notImported(const char* reason) {
    return gbk("导入地址失败! 无法读取所选的文件 (") + gbk(reason) + gbk("), 地址列表没有改变。");
}

// Reasons that appear inside the parentheses of the not-saved notice built by notSaved.
const std::string kNoWriteAccess = gbk("没有写入权限");
const std::string kHeldByAnother = gbk("被其他程序占用");
const std::string kOutOfMemory = gbk("内存不足");

// The questions before a save, after the file's name.
// " 在启动时无法读取 (被其他程序占用)，其中的内容没有载入，保存将覆盖它们。确定要保存吗?"
const std::string kLockedAtStartQuestion =
    " \xD4\xDA\xC6\xF4\xB6\xAF\xCA\xB1\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 "
    "(\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3)\xA3\xAC\xC6\xE4\xD6\xD0"
    "\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB\xA3\xAC\xB1\xA3\xB4\xE6"
    "\xBD\xAB\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA\xB1\xA3"
    "\xB4\xE6\xC2\xF0?";
// " 在启动时无法读取 (文件太大，内存不足)，其中的内容没有载入，保存将覆盖它们。确定要保存吗?"
const std::string kTooLargeAtStartQuestion =
    " \xD4\xDA\xC6\xF4\xB6\xAF\xCA\xB1\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 "
    "(\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3)\xA3\xAC"
    "\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB\xA3\xAC"
    "\xB1\xA3\xB4\xE6\xBD\xAB\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7\xB6\xA8"
    "\xD2\xAA\xB1\xA3\xB4\xE6\xC2\xF0?";
// " 在载入后被改动过，保存将覆盖这些改动。确定要保存吗?"
const std::string kChangedQuestion =
    " \xD4\xDA\xD4\xD8\xC8\xEB\xBA\xF3\xB1\xBB\xB8\xC4\xB6\xAF\xB9\xFD\xA3\xAC\xB1\xA3"
    "\xB4\xE6\xBD\xAB\xB8\xB2\xB8\xC7\xD5\xE2\xD0\xA9\xB8\xC4\xB6\xAF\xA1\xA3\xC8\xB7"
    "\xB6\xA8\xD2\xAA\xB1\xA3\xB4\xE6\xC2\xF0?";
// " 中有 <n> 个字节没有载入 (第 <k> 个字节是零字节)，保存将覆盖它们。确定要保存吗?"
std::string zeroByteQuestion(int unloaded, int zeroAt) {
    // The first number is how many bytes from the first zero byte to the end were left out of the
    // box, the second is that zero's 1-based position. For the 63-byte list below, the zero sits
    // at index 30, so this gives 33 and 31.
    return " \xD6\xD0\xD3\xD0 " + std::to_string(unloaded) +
           " \xB8\xF6\xD7\xD6\xBD\xDA\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB (\xB5\xDA " +
           std::to_string(zeroAt) +
           " \xB8\xF6\xD7\xD6\xBD\xDA\xCA\xC7\xC1\xE3\xD7\xD6\xBD\xDA)\xA3\xAC\xB1\xA3\xB4\xE6"
           "\xBD\xAB\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA\xB1\xA3"
           "\xB4\xE6\xC2\xF0?";
}

// The notice once the window is shown, per file, after its name.
// " 无法读取 (被其他程序占用)，其中的内容没有载入。"
const std::string kLockedNotice =
    " \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 (\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC"
    "\xD3\xC3)\xA3\xAC\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB\xD3\xD0\xD4\xD8"
    "\xC8\xEB\xA1\xA3";
// " 无法读取 (文件太大，内存不足)，其中的内容没有载入。"
const std::string kTooLargeNotice =
    " \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 (\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xAC\xC4\xDA"
    "\xB4\xE6\xB2\xBB\xD7\xE3)\xA3\xAC\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB"
    "\xD3\xD0\xD4\xD8\xC8\xEB\xA1\xA3";
// " 无法读取 (是一个文件夹)，其中的内容没有载入。"
const std::string kFolderNotice = gbk(" 无法读取 (是一个文件夹)，其中的内容没有载入。");

// A settings window that keeps both boxes as plain strings and records every call, so tests can
// check both the outcome and the order of steps.
class FakeWindow : public SettingsWindow {
public:
    // Both boxes start with a text no test writes, so an expectation of "left over" shows that a
    // box was never set.
    std::string addresses = "left over";
    std::string feature = "left over";
    std::vector<std::string> notices;
    // What the import dialog returns; nullopt stands for a cancelled dialog.
    std::optional<std::string> choice;
    // Counts how often the import dialog was opened.
    int dialogs = 0;
    std::vector<std::string> trail;        // what the settings commands did, in order
    std::function<void()> whileEventsRun;  // stands in for a command run by the events
    std::deque<bool> answers;              // for the questions, in order
    std::vector<std::string> questions;
    // A text longer than this fits neither into a box nor out of one, as when the memory is
    // used up: the box keeps what it had.
    size_t room = std::string::npos;

    // take runs before anything is returned or assigned, so a text too long for room throws and
    // leaves the box as it was.
    std::string addressList() override {
        trail.push_back("get addresses");
        return take(addresses);
    }
    void setAddressList(const std::string& text) override {
        trail.push_back("set addresses");
        addresses = take(text);
    }
    std::string featureString() override {
        trail.push_back("get feature");
        return take(feature);
    }
    void setFeatureString(const std::string& text) override {
        trail.push_back("set feature");
        feature = take(text);
    }
    bool question(const std::string& text) override {
        trail.push_back("question");
        questions.push_back(text);
        // A question with no queued answer fails the test but still returns false, the same as
        // Cancel, so the code under test can carry on.
        if (answers.empty()) {
            ADD_FAILURE() << "an unexpected question";
            return false;
        }
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The hook runs inside the event step, which lets a test look at the disk or change a box at
    // exactly the point where the code yields.
    void processPendingEvents() override {
        trail.push_back("events");
        if (whileEventsRun) {
            whileEventsRun();
        }
    }
    void notice(const std::string& text) override {
        trail.push_back("notice");
        notices.push_back(text);
    }
    std::optional<std::string> chooseImportFile() override {
        ++dialogs;
        return choice;
    }

    // The box of one settings file.
    std::string& box(const std::string& name) { return name == kAddressFile ? addresses : feature; }

private:
    const std::string& take(const std::string& text) const {
        if (text.size() > room) {
            throw std::bad_alloc();
        }
        return text;
    }
};

// The names are copied into statics so the returned reference stays valid. Any name other than the
// address file's gives the address file.
const std::string& otherFile(const std::string& name) {
    static const std::string address = kAddressFile;
    static const std::string feature = kFeatureFile;
    return name == address ? feature : address;
}

// Each case uses a fresh folder. The second SettingsFiles plays the next start of the program and
// must load the same bytes without any notice or question.
TEST(Settings, SavedBoxesComeBackByteForByte) {
    struct Case {
        const char* what;
        std::string addresses;
        std::string feature;
    };
    const Case cases[] = {
        {"list ending in CR LF", "http://a.cn/\r\nhttp://b.cn/x?y=1\r\n",
         "<a href=\"http://me/\">"},
        {"LF-only lines and a lone CR", "http://a/\nhttp://b/\rc\n", "x\ny"},
        {"GBK text", "\xB5\xD8\xD6\xB7\r\n\xCD\xE2\xC1\xB4", "\xCC\xD8\xD5\xF7"},
        {"invalid GBK", "\x80\xFF\x81\x20\xFE\x7F\r\n\xB0", "\x81"},
        {"empty boxes", "", ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        FakeWindow before;
        before.addresses = c.addresses;
        before.feature = c.feature;
        // Saved without a prior load into a folder that has no files, so there is nothing the save
        // would need to ask about.
        SettingsFiles(folder.path()).save(before);
        EXPECT_EQ(before.notices, std::vector<std::string>{kSaved}) << c.what;
        EXPECT_EQ(bytesOf(folder / "dizhi.ini"), c.addresses) << c.what;
        EXPECT_EQ(bytesOf(folder / "tezheng.ini"), c.feature) << c.what;

        // The next run loads them and saves them unchanged: nothing to ask, nothing kept aside.
        SettingsFiles files(folder.path());
        FakeWindow after;
        files.load(after);
        files.noticeUnreadFiles(after);
        EXPECT_EQ(after.addresses, c.addresses) << c.what;
        EXPECT_EQ(after.feature, c.feature) << c.what;
        EXPECT_TRUE(after.notices.empty()) << c.what;
        files.save(after);
        EXPECT_TRUE(after.questions.empty()) << c.what;
        EXPECT_EQ(after.notices, std::vector<std::string>{kSaved}) << c.what;
        EXPECT_EQ(bytesOf(folder / "dizhi.ini"), c.addresses) << c.what;
        EXPECT_EQ(bytesOf(folder / "tezheng.ini"), c.feature) << c.what;
        // Only the two settings files remain, so the save leaves behind no temporary file and no
        // .bak.
        EXPECT_EQ(folder.names(), (std::set<std::string>{"dizhi.ini", "tezheng.ini"})) << c.what;
    }
}

TEST(Settings, LoadTakesTheBytesBeforeTheFirstZeroAndConvertsNothing) {
    struct Case {
        const char* what;
        std::string file;
        std::string box;
    };
    // The s suffix makes each literal a std::string of its full length; without it the text would
    // end at the first embedded zero byte and the cases would test nothing.
    const Case cases[] = {
        {"zero byte inside", "http://a/\r\n\0http://b/\r\n"s, "http://a/\r\n"},
        {"UTF-16 with byte-order mark", "\xFF\xFEh\0t\0t\0p\0"s, "\xFF\xFEh"},
        {"UTF-8 byte-order mark kept", "\xEF\xBB\xBFhttp://a/", "\xEF\xBB\xBFhttp://a/"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        putBytes(folder / "dizhi.ini", c.file);
        putBytes(folder / "tezheng.ini", c.file);
        SettingsFiles files(folder.path());
        FakeWindow window;
        files.load(window);
        files.noticeUnreadFiles(window);
        EXPECT_EQ(window.addresses, c.box) << c.what;
        EXPECT_EQ(window.feature, c.box) << c.what;
        // A file cut at a zero byte gives no notice at load; that case is raised by the save
        // instead.
        EXPECT_TRUE(window.notices.empty()) << c.what;
    }
}

TEST(Settings, WithoutFilesTheBoxesStartEmptyAndTheFirstSaveCreatesBoth) {
    ScratchFolder folder;
    SettingsFiles files(folder.path());
    FakeWindow window;
    files.load(window);
    files.noticeUnreadFiles(window);
    EXPECT_EQ(window.addresses, "");
    EXPECT_EQ(window.feature, "");
    EXPECT_TRUE(window.notices.empty()) << "a first start is silent";
    // folder.names() is still empty, which shows load only reads and does not create the files.
    EXPECT_TRUE(folder.names().empty()) << "loading must not create the files";

    window.addresses = "http://a/\r\n";
    window.feature = "me";
    files.save(window);
    EXPECT_EQ(bytesOf(folder / "dizhi.ini"), "http://a/\r\n");
    EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "me");
    EXPECT_EQ(window.notices, std::vector<std::string>{kSaved});
}

// What the temporary file of each save allowed while it held the new bytes.
std::vector<mode_t> temporaryModes;
// Called with the temporary file's path and the target path; returning true lets the replacement
// go ahead. Each saved file calls it once, hence two entries per case.
bool noteTemporaryMode(const std::string& temporaryPath, const std::string&) {
    temporaryModes.push_back(test::modeOf(temporaryPath));
    return true;
}

// Under the usual umask the files come out as the user's other files do, never writable by
// others, and a save never widens what the user chose for a file, not even for a moment.
TEST(Settings, SavedFilesKeepTheUsersPermissionsAndAreNeverWorldWritable) {
    struct Case {
        const char* what;
        std::optional<mode_t> existing;  // nothing: the save creates the files
        mode_t expected;
    };
    const Case cases[] = {
        {"new files", std::nullopt, 0644},
        {"private files", 0600, 0600},
        {"group-readable files", 0640, 0640},
    };
    // A umask of 022 makes new files come out as 0644; the old umask is restored at the end of the
    // test.
    const mode_t previous = ::umask(022);
    testing::beforeReplace = noteTemporaryMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        for (const char* name : {kAddressFile, kFeatureFile}) {
            if (c.existing) {
                putBytes(folder / name, "old");
                ::chmod((folder / name).c_str(), *c.existing);
            }
        }
        SettingsFiles files(folder.path());
        FakeWindow window;
        files.load(window);
        // Cleared after the load so only the temporaries written by this save are recorded.
        temporaryModes.clear();
        window.addresses = "http://a/\r\n";
        window.feature = "me";
        files.save(window);
        EXPECT_EQ(window.notices, std::vector<std::string>{kSaved});
        for (const char* name : {kAddressFile, kFeatureFile}) {
            EXPECT_EQ(test::modeOf(folder / name), c.expected) << name;
        }
        // Both temporaries already carried the final mode while they held the new bytes, before
        // they took the files' places.
        EXPECT_EQ(temporaryModes, (std::vector<mode_t>{c.expected, c.expected}));
    }
    testing::beforeReplace = nullptr;
    ::umask(previous);
}

// dizhi.ini is made read-only; the save must leave it unchanged, write tezheng.ini, and name only
// the file that failed.
TEST(Settings, AFileThatCannotBeSavedIsKeptTheOtherIsWrittenAndTheNoticeNamesIt) {
    ScratchFolder folder;
    putBytes(folder / "dizhi.ini", "old list\r\n");
    putBytes(folder / "tezheng.ini", "old feature");
    ::chmod((folder / "dizhi.ini").c_str(), 0444);

    SettingsFiles files(folder.path());
    FakeWindow window;
    files.load(window);
    window.addresses = "new list";
    window.feature = "new feature";
    files.save(window);

    EXPECT_EQ(bytesOf(folder / "dizhi.ini"), "old list\r\n");
    EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "new feature");
    EXPECT_EQ(window.notices, std::vector<std::string>{notSaved({{"dizhi.ini", kNoWriteAccess}})});

    // With both files read-only the notice names both (separated by "、").
    ::chmod((folder / "tezheng.ini").c_str(), 0444);
    window.notices.clear();
    window.feature = "newer feature";
    files.save(window);
    // The second save leaves tezheng.ini holding the earlier "new feature", since it too is now
    // read-only.
    EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "new feature");
    EXPECT_EQ(window.notices,
              std::vector<std::string>{
                  notSaved({{"dizhi.ini", kNoWriteAccess}, {"tezheng.ini", kNoWriteAccess}})});
    EXPECT_EQ(folder.names(), (std::set<std::string>{"dizhi.ini", "tezheng.ini"}));
}

// What the system said when the address list's file could not be replaced; 0: nothing failed.
int failAddressFileWith = 0;
// Lets every replacement through except the one whose target ends in /dizhi.ini. For that one it
// sets errno and returns false, so the save handles it as a failed replacement with that error.
bool failTheAddressFile(const std::string&, const std::string& target) {
    if (failAddressFileWith == 0 || !target.ends_with("/dizhi.ini"))
        return true;
    errno = failAddressFileWith;
    return false;
}

// Each way a save can fail is told in the user's words, from the system's error, and the file
// keeps every byte it had.
TEST(Settings, EveryFailedSaveSaysWhyAndKeepsTheFile) {
    struct Case {
        const char* what;
        std::function<void(const ScratchFolder&)> arrange;
        int systemSays;  // through the hook, just before the new file takes the old one's place
        std::string reason;
    };
    // The first two cases make a real obstacle on disk and inject nothing; the rest inject an
    // errno through the hook, and the last expects the system's own text after a fixed prefix.
    const Case cases[] = {
        {"read-only", [](const ScratchFolder& f) { ::chmod((f / "dizhi.ini").c_str(), 0444); }, 0,
         kNoWriteAccess},
        {"a folder in its place",
         [](const ScratchFolder& f) {
             ::unlink((f / "dizhi.ini").c_str());
             ::mkdir((f / "dizhi.ini").c_str(), 0755);
         },
         0, gbk("是一个文件夹")},
        {"the disk is full", {}, ENOSPC, gbk("磁盘已满")},
        {"the disk fails", {}, EIO, gbk("读写磁盘出错")},
        {"a read-only file system", {}, EROFS, gbk("磁盘是只读的")},
        {"anything else: the system's own words",
         {},
         EXDEV,
         gbk("写入出错: ") + std::strerror(EXDEV)},
    };
    testing::beforeReplace = failTheAddressFile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        putBytes(folder / "dizhi.ini", "old list\r\n");
        putBytes(folder / "tezheng.ini", "old feature");
        SettingsFiles files(folder.path());
        FakeWindow window;
        files.load(window);
        if (c.arrange)
            c.arrange(folder);
        // readFile's result is compared before and after, which covers the case with a folder in
        // the file's place as well.
        const std::optional<std::string> before = readFile(folder / "dizhi.ini");
        failAddressFileWith = c.systemSays;
        window.addresses = "new list";
        window.feature = "new feature";
        // The single answer is only used when a question is asked; in the other cases it stays in
        // the queue, and that does not fail the test.
        window.answers = {true};  // a folder in its place is no file the box was loaded from
        files.save(window);
        // Reset right after the save so no later save in this test is failed by the hook.
        failAddressFileWith = 0;
        EXPECT_EQ(window.notices, std::vector<std::string>{notSaved({{"dizhi.ini", c.reason}})});
        EXPECT_EQ(readFile(folder / "dizhi.ini"), before);
        EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "new feature");
    }
    testing::beforeReplace = nullptr;
}

// Checks where load and save let pending events run, and that a box changed during those events is
// what gets written.
TEST(Settings, PendingEventsRunBetweenTheFileSteps) {
    ScratchFolder folder;
    putBytes(folder / "dizhi.ini", "list");
    putBytes(folder / "tezheng.ini", "feature");

    SettingsFiles files(folder.path());
    FakeWindow loaded;
    std::vector<std::string> boxesWhileEventsRan;
    // Captures the boxes as they stand at the moment the events run during the load.
    loaded.whileEventsRun = [&] { boxesWhileEventsRan = {loaded.addresses, loaded.feature}; };
    files.load(loaded);
    EXPECT_EQ(loaded.trail, (std::vector<std::string>{"set addresses", "events", "set feature"}));
    // The address box is filled (and can repaint) before the feature file is read.
    EXPECT_EQ(boxesWhileEventsRan, (std::vector<std::string>{"list", "left over"}));

    FakeWindow saved;
    saved.addresses = "new list";
    saved.feature = "typed before the save";
    std::vector<std::string> filesWhileEventsRan;
    // Acts only on the first event step, the one between the two files. At that point the address
    // file is already written and the feature file is still the old one.
    saved.whileEventsRun = [&] {
        if (filesWhileEventsRan.empty()) {
            filesWhileEventsRan = {bytesOf(folder / "dizhi.ini"), bytesOf(folder / "tezheng.ini")};
            // A command run by these events changes the feature box: the save reads it afresh.
            saved.feature = "typed during the save";
        }
    };
    files.save(saved);
    EXPECT_EQ(saved.trail, (std::vector<std::string>{"get addresses", "events", "get feature",
                                                     "events", "notice"}));
    EXPECT_EQ(filesWhileEventsRan, (std::vector<std::string>{"new list", "feature"}));
    // The feature file holds the text typed during the events, so the save reads the box after the
    // events and not before.
    EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "typed during the save");
}

// A UTF-16 list as another editor writes it: byte-order mark, then two bytes per character.
std::string utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Each fault leaves a settings file holding bytes that its box was not loaded with. The save
// asks; Cancel keeps every byte of that file and still saves the other; OK replaces it and
// keeps the old file as .bak; after that the file is the box's again and nothing is asked.
TEST(Settings, SaveAsksBeforeReplacingBytesTheBoxWasNotLoadedWith) {
    // One way a file can end up holding bytes its box was not loaded with, together with the
    // question the save must ask about it.
    struct Fault {
        const char* what;
        std::optional<std::string> file;  // before the load; nothing: no file
        bool lockedAtLoad;
        bool outOfMemoryAtLoad;                       // for this file's text only
        std::optional<std::string> changedAfterLoad;  // what another program writes meanwhile
        std::string question;                         // after the file's name
    };
    const std::string list =
        "http://a.example/\r\nhttp://b/\r\n\0http://cc.example/\r\nhttp://dd/\r\n"s;
    // Ensures the s suffix kept all 63 bytes; the expected 33 and 31 are derived from that length.
    ASSERT_EQ(list.size(), 63u);
    const Fault faults[] = {
        {"a zero byte in the middle", list, false, false, {}, zeroByteQuestion(33, 31)},
        {"a list in UTF-16", utf16("http://a/\r\n"), false, false, {}, zeroByteQuestion(21, 4)},
        {"locked by another copy at the load",
         "http://a/\r\n",
         true,
         false,
         {},
         kLockedAtStartQuestion},
        {"too large for memory at the load",
         "http://a/\r\n",
         false,
         true,
         {},
         kTooLargeAtStartQuestion},
        {"changed on disk since the load", "http://a/\r\n", false, false,
         "http://a/\r\nhttp://added/\r\n", kChangedQuestion},
        {"created since a load that found none", std::nullopt, false, false, "http://new/\r\n",
         kChangedQuestion},
    };
    for (const Fault& f : faults) {
        // Each fault is tried on each of the two files, while the other file holds "other" to show
        // it is loaded and saved on its own.
        for (const std::string name : {kAddressFile, kFeatureFile}) {
            SCOPED_TRACE(std::string(f.what) + ", " + name);
            ScratchFolder folder;
            const std::string path = folder / name;
            const std::string other = otherFile(name);
            if (f.file) {
                putBytes(path, *f.file);
            }
            putBytes(folder / other, "other");

            SettingsFiles files(folder.path());
            FakeWindow window;
            {
                // The lock is held only within this block, so it is released before the saves
                // below.
                std::optional<OtherCopyHolding> holder;
                if (f.lockedAtLoad) {
                    holder.emplace(path, LOCK_EX);
                    ASSERT_TRUE(holder->locked());
                }
                if (f.outOfMemoryAtLoad) {
                    window.room = 8;  // fits "other", not the list
                }
                files.load(window);
                // Reset before the block ends so the boxes can be set freely afterwards.
                window.room = std::string::npos;
            }
            EXPECT_EQ(window.box(other), "other");
            if (f.changedAfterLoad) {
                putBytes(path, *f.changedAfterLoad);
            }
            // Taken after any change on disk: this is what Cancel must keep and what the .bak must
            // hold after OK.
            const std::string onDisk = bytesOf(path);
            window.box(name) = "typed\r\n";
            window.box(other) = "other, typed";

            window.answers = {false};
            files.save(window);
            EXPECT_EQ(window.questions, std::vector<std::string>{name + f.question});
            EXPECT_EQ(bytesOf(path), onDisk) << "Cancel keeps every byte";
            EXPECT_EQ(bytesOf(folder / other), "other, typed");
            // The user's Cancel is no failure.
            EXPECT_EQ(window.notices, std::vector<std::string>{name + gbk(" 没有保存 (已取消)")});
            EXPECT_EQ(folder.names(), (std::set<std::string>{name, other}));

            window.questions.clear();
            window.notices.clear();
            window.answers = {true};
            files.save(window);
            // The second save asks the same question again and this time gets OK.
            EXPECT_EQ(window.questions, std::vector<std::string>{name + f.question})
                << "a Cancel settles nothing";
            EXPECT_EQ(bytesOf(path), "typed\r\n");
            EXPECT_EQ(bytesOf(path + ".bak"), onDisk);
            EXPECT_EQ(window.notices, std::vector<std::string>{kSaved});

            window.questions.clear();
            window.notices.clear();
            window.box(name) = "typed again\r\n";
            // No answers are queued, so any question here would fail the test through
            // FakeWindow::question.
            files.save(window);
            EXPECT_TRUE(window.questions.empty()) << "the saved file is what the box holds";
            EXPECT_EQ(bytesOf(path), "typed again\r\n");
            EXPECT_EQ(bytesOf(path + ".bak"), onDisk);
            EXPECT_EQ(window.notices, std::vector<std::string>{kSaved});
        }
    }
}

// The question in the words of the report that found the fault, to the byte.
TEST(Settings, TheZeroByteQuestionNamesTheFileTheCountAndTheOffset) {
    ScratchFolder folder;
    // 30 'a' bytes, a zero, then 32 'b' bytes make 63 bytes; the zero is byte 31 and 33 bytes are
    // not loaded.
    putBytes(folder / "dizhi.ini", std::string(30, 'a') + '\0' + std::string(32, 'b'));
    SettingsFiles files(folder.path());
    FakeWindow window;
    files.load(window);
    window.answers = {false};
    files.save(window);
    // dizhi.ini 中有 33 个字节没有载入 (第 31 个字节是零字节)，保存将覆盖它们。确定要保存吗?
    EXPECT_EQ(window.questions,
              std::vector<std::string>{
                  "dizhi.ini \xD6\xD0\xD3\xD0 33 \xB8\xF6\xD7\xD6\xBD\xDA\xC3\xBB\xD3\xD0\xD4\xD8"
                  "\xC8\xEB (\xB5\xDA 31 \xB8\xF6\xD7\xD6\xBD\xDA\xCA\xC7\xC1\xE3\xD7\xD6\xBD\xDA)"
                  "\xA3\xAC\xB1\xA3\xB4\xE6\xBD\xAB\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7"
                  "\xB6\xA8\xD2\xAA\xB1\xA3\xB4\xE6\xC2\xF0?"});
}

// Nothing the user has not seen is on disk: the save asks nothing and keeps no .bak.
TEST(Settings, SaveAsksNothingWhenNoUnseenBytesWouldBeLost) {
    struct Case {
        const char* what;
        std::string file;                      // at the load
        std::optional<std::string> afterLoad;  // on disk at the save; nothing: removed
        std::string box;                       // what the save writes
    };
    // In each case the bytes on disk at the save are either ones the box was loaded with or
    // exactly what the box now writes, or the file is gone.
    const Case cases[] = {
        {"edited after a full load", "http://a/\r\n", "http://a/\r\n", "http://b/\r\n"},
        {"another copy saved the same text", "http://a/\r\n", "http://b/\r\n", "http://b/\r\n"},
        {"a cut file replaced by the box's text", "http://a/\0tail"s, "http://b/", "http://b/"},
        {"the file was removed", "http://a/\0tail"s, std::nullopt, "http://b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        putBytes(folder / "dizhi.ini", c.file);
        putBytes(folder / "tezheng.ini", "me");
        SettingsFiles files(folder.path());
        FakeWindow window;
        files.load(window);
        ::unlink((folder / "dizhi.ini").c_str());
        if (c.afterLoad) {
            putBytes(folder / "dizhi.ini", *c.afterLoad);
        }
        window.addresses = c.box;
        files.save(window);
        EXPECT_TRUE(window.questions.empty());
        EXPECT_EQ(window.notices, std::vector<std::string>{kSaved});
        EXPECT_EQ(bytesOf(folder / "dizhi.ini"), c.box);
        EXPECT_EQ(folder.names(), (std::set<std::string>{"dizhi.ini", "tezheng.ini"}));
    }
}

// The box is not the user's list when its file could not be read: the notice shown with the
// window says so. A missing file is a first start, and a cut file is for the save to tell.
TEST(Settings, FilesThatCouldNotBeLoadedAreNamedInTheNoticeAfterTheShow) {
    struct Case {
        const char* what;
        std::function<void(const ScratchFolder&)> prepare;
        bool lockBoth;
        bool outOfMemory;
        std::string addresses;
        std::string feature;
        std::vector<std::string> notices;
    };
    // Writes both files with readable content for the cases that then lock them or run out of
    // memory.
    const auto both = [](const ScratchFolder& f) {
        putBytes(f / "dizhi.ini", "http://a/\r\n");
        putBytes(f / "tezheng.ini", "me");
    };
    const Case cases[] = {
        {"both locked by another copy",
         both,
         true,
         false,
         "",
         "",
         {"dizhi.ini" + kLockedNotice + "tezheng.ini" + kLockedNotice}},
        {"too large for memory",
         both,
         false,
         true,
         "",
         "",
         {"dizhi.ini" + kTooLargeNotice + "tezheng.ini" + kTooLargeNotice}},
        {"a folder in the feature file's place",
         [](const ScratchFolder& f) {
             putBytes(f / "dizhi.ini", "http://a/\r\n");
             ::mkdir((f / "tezheng.ini").c_str(), 0755);
         },
         false,
         false,
         "http://a/\r\n",
         "",
         {"tezheng.ini" + kFolderNotice}},
        {"missing files", [](const ScratchFolder&) {}, false, false, "", "", {}},
        {"a zero byte",
         [](const ScratchFolder& f) { putBytes(f / "dizhi.ini", "a\0b"s); },
         false,
         false,
         "a",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        c.prepare(folder);
        SettingsFiles files(folder.path());
        FakeWindow window;
        {
            std::optional<OtherCopyHolding> address;
            std::optional<OtherCopyHolding> feature;
            if (c.lockBoth) {
                address.emplace(folder / "dizhi.ini", LOCK_EX);
                feature.emplace(folder / "tezheng.ini", LOCK_EX);
            }
            if (c.outOfMemory) {
                // With a room of 0 every non-empty text throws, while the empty text still fits;
                // the cases expect both boxes to end up empty.
                window.room = 0;
            }
            files.load(window);
            window.room = std::string::npos;
        }
        // Notices wait for noticeUnreadFiles, which the program calls once the window is shown.
        EXPECT_TRUE(window.notices.empty()) << "the load itself is silent";
        EXPECT_EQ(window.addresses, c.addresses);
        EXPECT_EQ(window.feature, c.feature);
        files.noticeUnreadFiles(window);
        EXPECT_EQ(window.notices, c.notices);
    }
}

// A cut list whose file cannot be replaced: held by another copy, so the save asks nothing, or its
// .bak cannot be made after the user agrees. Either way the file keeps every byte and the other
// file is still saved.
TEST(Settings, ACutListThatCannotBeReplacedStaysWholeAndTheNoticeSaysNotSaved) {
    struct Case {
        const char* what;
        bool lockedAtSave;
        bool backupBlocked;
        size_t questions;
        std::string reason;
    };
    for (const Case& c : {Case{"locked by another copy at the save: nothing to ask", true, false, 0,
                               kHeldByAnother},
                          Case{"its backup cannot be made", false, true, 1,
                               gbk("无法保留备份 ") + "dizhi.ini.bak: " + gbk("是一个文件夹")}}) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        putBytes(folder / "dizhi.ini", "http://a/\0cut"s);
        putBytes(folder / "tezheng.ini", "me");
        if (c.backupBlocked) {
            // A folder in the backup's place cannot be replaced by a file.
            ::mkdir((folder / "dizhi.ini.bak").c_str(), 0755);
            // A file placed inside keeps the folder from being empty.
            putBytes(folder / "dizhi.ini.bak/inside", "x");
        }
        SettingsFiles files(folder.path());
        FakeWindow window;
        files.load(window);
        window.addresses = "http://b/\r\n";
        window.feature = "you";
        window.answers = {true};
        // Declared outside the if so the lock is still held during the save below.
        std::optional<OtherCopyHolding> other;
        if (c.lockedAtSave) {
            other.emplace(folder / "dizhi.ini", LOCK_EX);
            ASSERT_TRUE(other->locked());
        }
        files.save(window);
        // The locked case expects no question, the blocked backup case expects one, answered OK.
        EXPECT_EQ(window.questions.size(), c.questions);
        EXPECT_EQ(window.notices, std::vector<std::string>{notSaved({{"dizhi.ini", c.reason}})});
        EXPECT_EQ(bytesOf(folder / "dizhi.ini"), "http://a/\0cut"s);
        EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "you");
    }
}

// Used-up memory is a failure like any other, never a crash: the box that cannot take or
// give its text keeps what it had, and the notice says what did not happen.
TEST(Settings, TextsThatDoNotFitInMemoryAreNotSavedOrImported) {
    ScratchFolder folder;
    putBytes(folder / "dizhi.ini", "saved list");
    putBytes(folder / "tezheng.ini", "saved feature");
    putBytes(folder / "list.txt", "http://x/\r\n");
    SettingsFiles files(folder.path());
    FakeWindow window;
    files.load(window);
    window.addresses = "a list too large";
    window.feature = "a feature too large";
    // From here every non-empty text, read or written, throws in the fake window.
    window.room = 0;

    files.save(window);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_EQ(window.notices, std::vector<std::string>{notSaved(
                                  {{"dizhi.ini", kOutOfMemory}, {"tezheng.ini", kOutOfMemory}})});
    EXPECT_EQ(bytesOf(folder / "dizhi.ini"), "saved list");
    EXPECT_EQ(bytesOf(folder / "tezheng.ini"), "saved feature");

    window.notices.clear();
    window.choice = folder / "list.txt";
    // The import hits the same limit when it sets the box, so the list keeps what it had and the
    // notice gives the memory reason.
    importAddresses(window);
    EXPECT_EQ(window.addresses, "a list too large");
    EXPECT_EQ(window.notices, std::vector<std::string>{notImported("文件太大，内存不足")});
}

// Import uses only the window: the list box gets the file's bytes up to the first zero, and
// dizhi.ini beside it keeps its bytes.
TEST(Settings, ImportReplacesTheListWithTheFileAndNeverWritesTheSettings) {
    struct Case {
        const char* what;
        std::string file;
        std::string list;
    };
    const Case cases[] = {
        {"addresses", "http://x/\r\nhttp://y/\r\n", "http://x/\r\nhttp://y/\r\n"},
        {"zero byte inside", "http://x/\0junk"s, "http://x/"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        putBytes(folder / "dizhi.ini", "saved list");
        putBytes(folder / "list.txt", c.file);
        FakeWindow window;
        window.choice = folder / "list.txt";
        importAddresses(window);
        EXPECT_EQ(window.dialogs, 1) << c.what;
        EXPECT_EQ(window.addresses, c.list) << c.what;
        EXPECT_TRUE(window.notices.empty()) << c.what;
        EXPECT_EQ(bytesOf(folder / "dizhi.ini"), "saved list") << c.what;
    }
}

// A cancelled dialog gives no notice; a folder or a missing file gives the import failure notice,
// and in every case the list keeps its text.
TEST(Settings, ImportThatIsCancelledOrCannotReadKeepsTheList) {
    ScratchFolder folder;
    struct Case {
        const char* what;
        std::optional<std::string> choice;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {}},
        {"a folder", folder.path(), {notImported("是一个文件夹")}},
        {"a missing file", folder / "gone.txt", {notImported("文件不存在")}},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        window.addresses = "http://keep/\r\n";
        window.choice = c.choice;
        importAddresses(window);
        EXPECT_EQ(window.addresses, "http://keep/\r\n") << c.what;
        EXPECT_EQ(window.notices, c.notices) << c.what;
    }
    // Checks that no case created anything in the folder.
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace tq::settings
