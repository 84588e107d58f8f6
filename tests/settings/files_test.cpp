/*
 * Tests reading and saving whole files. readFile and readWholeFile return a file's bytes or a
 * reason for failure. fingerprintFile summarizes a file on disk for comparison with fingerprintOf
 * over bytes in memory. writeFile replaces a file; on failure the old file stays as it was and no
 * extra file is left. Each test works in its own ScratchFolder and checks its names for leftovers.
 * Some tests fork a child to apply a resource limit, and the beforeReplace hook lets a test stop a
 * save once the new bytes are written.
 */
#include "settings/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "folder.h"
#include "memory.h"
#include "othercopy.h"

namespace tq::settings {
namespace {

using test::bytesOf;
using test::modeOf;
using test::putBytes;
using test::ScratchFolder;
using tq::test::OtherCopyHolding;

// Installs a hook in testing::beforeReplace for the object's lifetime and clears it on
// destruction, so the hook cannot reach writes in later tests.
class InterruptBeforeReplace {
public:
    explicit InterruptBeforeReplace(testing::BeforeReplaceHook hook) {
        testing::beforeReplace = hook;
    }
    ~InterruptBeforeReplace() { testing::beforeReplace = nullptr; }
};

TEST(ReadFile, GivesTheWholeFileByteForByte) {
    ScratchFolder folder;
    // Eight bytes with CR LF, a zero byte and high bytes; the explicit length keeps the zero.
    // 200,000 more bytes follow.
    std::string bytes("a\r\nb\0c\xFF\xFE", 8);
    bytes += std::string(200000, '\x81');  // larger than any single buffer
    putBytes(folder / "f", bytes);
    EXPECT_EQ(readFile(folder / "f"), bytes);
    putBytes(folder / "empty", "");
    EXPECT_EQ(readFile(folder / "empty"), std::string());
}

TEST(ReadFile, GivesNothingForWhatIsNotAReadableFile) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    ::mkdir((folder / "dir").c_str(), 0755);
    ::symlink("nowhere", (folder / "dangling").c_str());
    // A FIFO with no writer would block an ordinary open forever.
    for (const char* name : {"missing", "dir", "fifo", "dangling"}) {
        // A missing name, a folder, a FIFO and a dangling link each give nullopt rather than an
        // empty string.
        EXPECT_EQ(readFile(folder / name), std::nullopt) << name;
    }
}

// Each failure gets its own ReadFailure and leaves bytes empty, and fingerprintFile reports the
// same failure for the same path. A path below a missing folder counts as Missing too.
TEST(ReadWholeFile, SaysWhyAFileCouldNotBeRead) {
    ScratchFolder folder;
    putBytes(folder / "locked", "list");
    putBytes(folder / "large", std::string(8 << 20, 'a'));
    ::mkdir((folder / "dir").c_str(), 0755);
    ::symlink("nowhere", (folder / "dangling").c_str());
    // Another copy holds an exclusive lock on the file for the rest of the test, and readWholeFile
    // reports it as Locked.
    OtherCopyHolding other(folder / "locked", LOCK_EX);
    ASSERT_TRUE(other.locked());
    struct Case {
        const char* name;
        ReadFailure failure;
    };
    for (const Case& c :
         {Case{"missing", ReadFailure::Missing}, Case{"dangling", ReadFailure::Missing},
          Case{"missing/below", ReadFailure::Missing}, Case{"locked", ReadFailure::Locked},
          Case{"dir", ReadFailure::Folder}}) {
        const FileRead read = readWholeFile(folder / c.name);
        EXPECT_EQ(read.failure, c.failure) << c.name;
        EXPECT_EQ(read.bytes, "") << c.name;
        EXPECT_EQ(fingerprintFile(folder / c.name).failure, c.failure) << c.name;
    }
    // An address-space limit stands in for a machine without the memory, in a child so that
    // it binds nothing else in the test run. Measuring the file needs no room for it.
    if (!tq::test::kMemoryMeasurable)
        return;
    pid_t pid = ::fork();
    if (pid == 0) {
        // The cap is the address space already in use plus 2 MiB, too little to hold the 8 MiB
        // file.
        const rlim_t cap = rlim_t(tq::test::addressSpaceKiB()) * 1024 + (2 << 20);
        rlimit limit{cap, cap};
        ::setrlimit(RLIMIT_AS, &limit);
        // The child exits with 0 only when reading fails as TooLarge and fingerprinting still
        // succeeds.
        const bool tooLarge = readWholeFile(folder / "large").failure == ReadFailure::TooLarge;
        const bool measured = !fingerprintFile(folder / "large").failure;
        ::_exit(tooLarge && measured ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Without the limit the parent reads all 8 MiB, so the child's failure came from the limit.
    EXPECT_EQ(readWholeFile(folder / "large").bytes.size(), size_t(8 << 20));
}

TEST(ReadWholeFile, NoPermissionIsItsOwnReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser reads every file";
    }
    ScratchFolder folder;
    // Mode 0200 leaves only the owner's write bit, so a user other than the superuser cannot read
    // the file.
    putBytes(folder / "private", "list");
    ::chmod((folder / "private").c_str(), 0200);
    EXPECT_EQ(readWholeFile(folder / "private").failure, ReadFailure::NoAccess);
}

// A save compares the file on disk, read piece by piece, with bytes held in memory: the two
// must agree on every size, around the pieces' edges above all, and disagree on any change.
TEST(Fingerprint, AFileAndTheSameBytesInMemoryAgree) {
    ScratchFolder folder;
    // Sizes sit at 0, at 1, and just below, at and just above 65536 and its multiples.
    for (size_t size : {0, 1, 4095, 65535, 65536, 65537, 3 * 65536, 200001}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // Each byte depends on its position, so no two pieces of the file repeat each other.
            bytes[i] = char(i * 7 + i / 251);
        }
        putBytes(folder / "f", bytes);
        const FileFingerprint onDisk = fingerprintFile(folder / "f");
        ASSERT_FALSE(onDisk.failure);
        EXPECT_EQ(onDisk.fingerprint, fingerprintOf(bytes));
        EXPECT_EQ(onDisk.fingerprint.size, size);

        // At size 0, size - 1 wraps to the largest size_t and every position fails at < size; at
        // size 1 all three positions are 0.
        for (size_t at : {size_t(0), size / 2, size - 1}) {
            if (at < size) {
                std::string changed = bytes;
                changed[at] = char(changed[at] ^ 1);
                EXPECT_NE(fingerprintOf(changed), onDisk.fingerprint) << at;
            }
        }
        // One extra zero byte changes the size, and with it the fingerprint.
        EXPECT_NE(fingerprintOf(bytes + '\0'), onDisk.fingerprint);
    }
    // Whole pieces that change places are a change too.
    const std::string a(65536, 'a');
    const std::string b(65536, 'b');
    EXPECT_NE(fingerprintOf(a + b), fingerprintOf(b + a));
}

// Each save replaces the content, including an embedded zero and an empty file, and only the
// target is left in the folder.
TEST(WriteFile, CreatesOrReplacesTheFileAndLeavesNothingElse) {
    ScratchFolder folder;
    const std::string target = folder / "dizhi.ini";
    ASSERT_TRUE(writeFile(target, "first"));
    EXPECT_EQ(bytesOf(target), "first");
    ASSERT_TRUE(writeFile(target, std::string("x\0y", 3)));
    EXPECT_EQ(bytesOf(target), std::string("x\0y", 3));
    ASSERT_TRUE(writeFile(target, ""));
    EXPECT_EQ(bytesOf(target), "");
    EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"});
}

TEST(WriteFile, KeepsThePermissionBitsOfTheOldFileAndTheUmaskForANewOne) {
    ScratchFolder folder;
    const std::string kept = folder / "kept";
    putBytes(kept, "old");
    ::chmod(kept.c_str(), 0604);
    ASSERT_TRUE(writeFile(kept, "new"));
    EXPECT_EQ(modeOf(kept), 0604u);

    // With umask 027 a new file gets 0640: 0666 with the group write bit and every bit for others
    // cleared. The previous umask is restored at once so that no other test runs under it.
    mode_t previous = ::umask(027);
    bool written = writeFile(folder / "fresh", "new");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(folder / "fresh"), 0640u);
}

// chain.ini points to dizhi.ini, which points into real, so the save follows two links.
// dangling.ini points to a missing file, which the save creates. The links stay links, and nothing
// new appears beside them.
TEST(WriteFile, FollowsASymbolicLinkAndReplacesItsTarget) {
    ScratchFolder folder;
    ::mkdir((folder / "real").c_str(), 0755);
    ::mkdir((folder / "links").c_str(), 0755);
    putBytes(folder / "real/dizhi.ini", "old");
    ::chmod((folder / "real/dizhi.ini").c_str(), 0600);
    ::symlink("../real/dizhi.ini", (folder / "links/dizhi.ini").c_str());
    ::symlink("dizhi.ini", (folder / "links/chain.ini").c_str());
    ::symlink("../real/later.ini", (folder / "links/dangling.ini").c_str());

    ASSERT_TRUE(writeFile(folder / "links/chain.ini", "new"));
    ASSERT_TRUE(writeFile(folder / "links/dangling.ini", "created"));

    EXPECT_EQ(bytesOf(folder / "real/dizhi.ini"), "new");
    EXPECT_EQ(modeOf(folder / "real/dizhi.ini"), 0600u);
    EXPECT_EQ(bytesOf(folder / "real/later.ini"), "created");
    struct stat st;
    ASSERT_EQ(::lstat((folder / "links/dizhi.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat((folder / "links/chain.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::namesIn(folder / "links"),
              (std::set<std::string>{"dizhi.ini", "chain.ini", "dangling.ini"}));
    EXPECT_EQ(test::namesIn(folder / "real"), (std::set<std::string>{"dizhi.ini", "later.ini"}));
}

TEST(WriteFile, LeavesAFileThatCannotBeWrittenExactlyAsItWas) {
    // The tests run as root too: no write bit at all must count as read-only all the same.
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
    };
    for (const Case& c :
         {Case{"read-only file", 0444, 0755}, Case{"owner may only read", 0400, 0755},
          Case{"folder without write access", 0644, 0555}}) {
        ScratchFolder folder;
        const std::string target = folder / "dizhi.ini";
        putBytes(target, "old list\r\n");
        ::chmod(target.c_str(), c.fileMode);
        ::chmod(folder.path().c_str(), c.folderMode);

        EXPECT_FALSE(writeFile(target, "new")) << c.what;
        // A folder with mode 0555 also blocks creating a new file, checked here under a second
        // name.
        if (c.folderMode == 0555) {
            EXPECT_FALSE(writeFile(folder / "tezheng.ini", "new")) << c.what;
        }
        ::chmod(folder.path().c_str(), 0755);
        // The folder was made writable again just above, so its listing and cleanup work.
        EXPECT_EQ(bytesOf(target), "old list\r\n") << c.what;
        EXPECT_EQ(modeOf(target), c.fileMode) << c.what;
        EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"}) << c.what;
    }
}

TEST(WriteFile, RefusesToReplaceAFolder) {
    ScratchFolder folder;
    ::mkdir((folder / "dizhi.ini").c_str(), 0755);
    // A folder at the target path makes the save fail, and the folder remains.
    EXPECT_FALSE(writeFile(folder / "dizhi.ini", "new"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dizhi.ini"));
    EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"});
}

TEST(WriteFile, KeepsTheReplacedFileAsBakOnlyWhenAsked) {
    ScratchFolder folder;
    const std::string target = folder / "dizhi.ini";
    const std::string old("old\0list\r\n", 10);

    // Nothing to keep when there was no file.
    ASSERT_TRUE(writeFile(target, old, Backup::Keep));
    EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"});

    ::chmod(target.c_str(), 0640);
    // The .bak copy holds the old bytes, embedded zero included, with the old file's 0640 mode.
    ASSERT_TRUE(writeFile(target, "new", Backup::Keep));
    EXPECT_EQ(bytesOf(target), "new");
    EXPECT_EQ(bytesOf(target + ".bak"), old);
    EXPECT_EQ(modeOf(target + ".bak"), 0640u);

    // A later backup replaces the older one; a plain write leaves it alone.
    ASSERT_TRUE(writeFile(target, "newer", Backup::Keep));
    EXPECT_EQ(bytesOf(target + ".bak"), "new");
    ASSERT_TRUE(writeFile(target, "newest"));
    EXPECT_EQ(bytesOf(target + ".bak"), "new");
    EXPECT_EQ(bytesOf(target), "newest");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"dizhi.ini", "dizhi.ini.bak"}));
}

TEST(WriteFile, ABackupThatCannotBeMadeStopsTheWriteAndKeepsTheOldFile) {
    ScratchFolder folder;
    const std::string target = folder / "dizhi.ini";
    putBytes(target, "old list");
    // A folder in the backup's place cannot be replaced by a file.
    ::mkdir((target + ".bak").c_str(), 0755);
    putBytes(target + ".bak/inside", "x");

    // Failing to make the backup fails the whole write, and the target keeps its old bytes.
    EXPECT_FALSE(writeFile(target, "new", Backup::Keep));
    EXPECT_EQ(bytesOf(target), "old list");
    EXPECT_EQ(bytesOf(target + ".bak/inside"), "x");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"dizhi.ini", "dizhi.ini.bak"}));
}

// What the hook saw, kept here for the test to read after the save returns.
std::string seenTemporary;
std::string seenTarget;
// Records the temporary file and the target as they stand, then returns false; the test shows that
// this makes writeFile report failure.
bool lookAndInterrupt(const std::string& temporaryPath, const std::string& target) {
    seenTemporary = bytesOf(temporaryPath);
    seenTarget = bytesOf(target);
    return false;
}

TEST(WriteFile, AnInterruptedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    ScratchFolder folder;
    const std::string target = folder / "dizhi.ini";
    putBytes(target, "http://a/\r\nhttp://b/\r\n");
    {
        InterruptBeforeReplace interrupt(lookAndInterrupt);
        EXPECT_FALSE(writeFile(target, "http://c/"));
    }
    // The new bytes were complete beside the old file when the save stopped.
    EXPECT_EQ(seenTemporary, "http://c/");
    EXPECT_EQ(seenTarget, "http://a/\r\nhttp://b/\r\n");
    EXPECT_EQ(bytesOf(target), "http://a/\r\nhttp://b/\r\n");
    EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"});
}

TEST(WriteFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    ScratchFolder folder;
    const std::string target = folder / "dizhi.ini";
    putBytes(target, "old list");
    // The file size limit stands in for a full disk; it is set in a child so that it binds
    // nothing else in the test run.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the 16-byte limit fail with an error instead of
        // ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(writeFile(target, std::string(4096, 'x')) ? 1 : 0);
    }
    // The child exits with 0 when writeFile reported failure.
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
    EXPECT_EQ(bytesOf(target), "old list");
    EXPECT_EQ(folder.names(), std::set<std::string>{"dizhi.ini"});
}

// An exclusive lock held by another copy blocks both reading and writing; a shared one blocks only
// writing. Either way the file keeps its bytes and no temporary file is left.
TEST(Sharing, ALockHeldByAnotherCopy) {
    struct Case {
        const char* what;
        int how;
        bool readable;
        bool writable;
    };
    for (const Case& c : {Case{"writing (exclusive)", LOCK_EX, false, false},
                          Case{"reading (shared)", LOCK_SH, true, false}}) {
        ScratchFolder folder;
        const std::string target = folder / "tezheng.ini";
        putBytes(target, "feature");
        {
            OtherCopyHolding other(target, c.how);
            ASSERT_TRUE(other.locked()) << c.what;
            EXPECT_EQ(readFile(target).has_value(), c.readable) << c.what;
            EXPECT_EQ(writeFile(target, "changed"), c.writable) << c.what;
            EXPECT_EQ(bytesOf(target), "feature") << c.what;
            EXPECT_EQ(folder.names(), std::set<std::string>{"tezheng.ini"}) << c.what;
        }
        // Once the other copy lets go, both work again.
        EXPECT_EQ(readFile(target), "feature") << c.what;
        EXPECT_TRUE(writeFile(target, "changed")) << c.what;
        EXPECT_EQ(bytesOf(target), "changed") << c.what;
    }
}

}  // namespace
}  // namespace tq::settings
