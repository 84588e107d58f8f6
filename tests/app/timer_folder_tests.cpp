#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/folder.h"
#include "app/timer.h"
#include "text/path.h"

namespace tq::app {
namespace {

constexpr std::int32_t kLong = 1000000;

TEST(CheckTimer, SetPeriodRules) {
    struct Case {
        const char* name;
        std::int32_t before;  // period set first (0: never started)
        std::int32_t set;
        std::int32_t stored;
        bool running;
    };
    const Case cases[] = {
        {"starts stopped", 0, 0, 0, false},
        {"positive starts", 0, kLong, kLong, true},
        {"negative is stored as 0", 0, -5, 0, false},
        {"negative stops a running timer", kLong, -1, 0, false},
        {"0 stops", kLong, 0, 0, false},
        {"new value keeps it running", kLong, kLong + 1, kLong + 1, true},
        {"same value keeps it running", kLong, kLong, kLong, true},
    };
    for (const auto& c : cases) {
        CheckTimer timer;
        timer.setPeriod(c.before);
        timer.setPeriod(c.set);
        EXPECT_EQ(timer.period(), c.stored) << c.name;
        EXPECT_EQ(timer.isRunning(), c.running) << c.name;
    }
}

TEST(CheckTimer, OnlyANewValueRestartsTheWait) {
    CheckTimer timer;
    timer.setPeriod(kLong);
    QThread::msleep(300);
    timer.setPeriod(kLong);  // same value: the wait goes on
    EXPECT_LE(timer.remainingTime(), kLong - 300);
    // New value: a full period from now. A stall around the restart uses up no more of the new
    // period than the stall lasts, while the old one would have lost 300 ms more.
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    timer.setPeriod(kLong + 1);
    const int remaining = timer.remainingTime();
    const qint64 used = sinceRestart.elapsed();
    EXPECT_GE(remaining, kLong - 1 - used);  // both clocks count whole milliseconds
}

TEST(CheckTimer, Ticks) {
    CheckTimer timer;
    QSignalSpy ticks(&timer, &CheckTimer::tick);
    timer.setPeriod(10);
    EXPECT_TRUE(ticks.wait(60000));
    timer.setPeriod(0);
    ticks.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.count(), 0);
}

TEST(ProgramFolder, IsTheExecutablesFolder) {
    const std::string expected = QCoreApplication::applicationDirPath().toStdString();
    EXPECT_EQ(programFolder(), expected);
    EXPECT_NE(programFolder().back(), '/');
    EXPECT_EQ(programFile("dizhi.ini"), expected + "/dizhi.ini");
    // Fixed for the run: the same object every time.
    EXPECT_EQ(&programFolder(), &programFolder());
}

TEST(ProgramFolder, FolderOfAPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/tq/tessmoorquarvel", "/opt/tq"},
        {"/tessmoorquarvel", "/"},
        {"/a b/\xC4\x2F/x", "/a b/\xC4\x2F"},  // every '/' on Linux is a separator
        {"tessmoorquarvel", "."},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(tq::text::folderOf(path), folder) << path;
}

// A fresh folder under the temporary folder, removed with everything in it.
class Scratch {
public:
    Scratch() {
        std::string pattern = std::filesystem::temp_directory_path() / "tq-folder-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        ::chmod(path_.c_str(), 0755);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class EnvFor {
public:
    EnvFor(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~EnvFor() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataFolder, BesideTheProgramOnlyWhereTheUserMayWrite) {
    Scratch home, program;
    EnvFor data("XDG_DATA_HOME", home / "data");
    const std::string users = home / "data/tessmoorquarvel";
    const std::string readOnly = program / "read-only";
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
    const std::string noWriteButOwner = program / "owner-only";
    ASSERT_EQ(::mkdir(noWriteButOwner.c_str(), 0700), 0);
    const std::pair<std::string, std::string> cases[] = {
        {program.path(), program.path()},
        {noWriteButOwner, noWriteButOwner},
        // No write bit at all: refused to the superuser too.
        {readOnly, users},
        {program / "missing", users},
        // The system's program folders, even for a user who could write them.
        {"/usr/bin", users},
        {"/usr/local/bin", users},
        {"/bin", users},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(dataFolderFor(folder), expected) << folder;
    EXPECT_TRUE(userMayWrite(program.path()));
    EXPECT_FALSE(userMayWrite(readOnly));
}

TEST(DataFolder, FollowsTheBaseDirectoryRules) {
    Scratch home;
    EnvFor homeVariable("HOME", home.path());
    {
        EnvFor data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(dataFolderFor("/usr/bin"), home / ".local/share/tessmoorquarvel");
    }
    {
        EnvFor data("XDG_DATA_HOME", "");
        EXPECT_EQ(dataFolderFor("/usr/bin"), home / ".local/share/tessmoorquarvel");
    }
    {
        // A relative path is no base directory and is passed over.
        EnvFor data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(dataFolderFor("/usr/bin"), home / ".local/share/tessmoorquarvel");
    }
    {
        EnvFor data("XDG_DATA_HOME", "/srv/\xD6\xD0 data");
        EXPECT_EQ(dataFolderFor("/usr/bin"), "/srv/\xD6\xD0 data/tessmoorquarvel");
    }
}

TEST(DataFolder, IsMadeWithItsParentsPrivateToTheUser) {
    Scratch home;
    const std::string folder = home / "a/share/tessmoorquarvel";
    ASSERT_EQ(::mkdir((home / "a").c_str(), 0755), 0);
    EXPECT_TRUE(makeFolder(folder));
    struct stat st;
    ASSERT_EQ(::stat((home / "a/share").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that already exists, its mode untouched.
    ASSERT_EQ(::stat((home / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(makeFolder(folder));
    // A file in the way is no folder.
    std::FILE* file = std::fopen((home / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_FALSE(makeFolder(home / "file"));
    EXPECT_FALSE(makeFolder(home / "file/below"));
}

TEST(DataFolder, TheRunsFolderIsTheBuildTreeBesideTheTests) {
    // The tests run from the build tree, which the user writes: nothing moves.
    EXPECT_EQ(dataFolder(), programFolder());
    EXPECT_EQ(&dataFolder(), &dataFolder());
}

}  // namespace
}  // namespace tq::app
