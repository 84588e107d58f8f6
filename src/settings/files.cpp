#include "settings/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "text/path.h"

namespace tq::settings {

namespace testing {
BeforeReplaceHook beforeReplace = nullptr;
}  // namespace testing

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error on some file systems) is seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Only a lock held the other way is a conflict. File systems without flock support leave the
// files unshared rather than unusable.
bool lockOrConflict(int fd, int how) {
    while (::flock(fd, how | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        return errno != EWOULDBLOCK;
    }
    return true;
}

// Fills `size` bytes from the current position unless the file ends first; the count read, or
// -1 on an error.
ssize_t readFull(int fd, char* buffer, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at; it need not exist yet.
std::optional<std::string> followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            if (length >= 0) {
                errno = ENAMETOOLONG;
            }
            return std::nullopt;
        }
        link.resize(static_cast<size_t>(length));
        if (link.empty()) {
            errno = ENOENT;
            return std::nullopt;
        }
        if (link.front() == '/') {
            path = link;
        } else {
            std::string folder = text::folderOf(path);
            path = (folder == "/" ? "" : folder) + "/" + link;
        }
    }
    errno = ELOOP;
    return std::nullopt;
}

// A fresh, exclusively created file beside the target; the mode leaves the umask its say
// for files that are new.
Fd createTemporary(const std::string& target, std::string& temporaryPath) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string folder = text::folderOf(target);
    const std::string prefix = (folder == "/" ? "" : folder) + "/." + nameOf(target) + ".";
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i) {
            suffix += kDigits[random() % (sizeof kDigits - 1)];
        }
        temporaryPath = prefix + suffix + ".tmp";
        int fd =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            return Fd(fd);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporaryPath.clear();
    return Fd();
}

void syncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        // The new file is already in place; a folder that cannot be synced changes nothing.
        (void)::fsync(dir.get());
    }
}

bool hasWriteBit(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

ReadFailure failureOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ReadFailure::Missing;
        case EACCES:
        case EPERM:
            return ReadFailure::NoAccess;
        case ENOMEM:
            return ReadFailure::TooLarge;
        default:
            return ReadFailure::Failed;
    }
}

// A regular file opened for reading under a shared lock, or why not. Non-blocking open: a
// FIFO chosen in the import dialog must not hang the window.
Fd openForReading(const std::string& path, struct stat& st, std::optional<ReadFailure>& failure) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file || ::fstat(file.get(), &st) != 0) {
        failure = failureOf(errno);
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        failure = S_ISDIR(st.st_mode) ? ReadFailure::Folder : ReadFailure::Failed;
        return Fd();
    }
    if (!lockOrConflict(file.get(), LOCK_SH)) {
        failure = ReadFailure::Locked;
        return Fd();
    }
    return file;
}

// Files are read piece by piece in blocks of this size. Digests are taken over the same
// blocks whether the bytes come from a file or lie in memory whole, so both ways agree.
constexpr size_t kBlockSize = 64 * 1024;

class Digest {
public:
    void addBlock(std::string_view block) {
        const std::uint64_t pair[2] = {digest_, std::hash<std::string_view>{}(block)};
        digest_ = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(pair), sizeof pair));
        size_ += block.size();
    }
    Fingerprint fingerprint() const { return {size_, digest_}; }

private:
    std::uint64_t digest_ = 0;
    std::uint64_t size_ = 0;
};

// Copies the old file, as its open descriptor sees it, to "<target>.bak" by way of a temporary
// file, so that an older .bak is replaced whole or not at all. A copy rather than a hard link:
// the program folder may be on a file system without links (a memory stick).
bool keepBackup(int oldFd, const struct stat& oldStat, const std::string& target) {
    const std::string backupPath = target + ".bak";
    std::string temporaryPath;
    Fd copy = createTemporary(backupPath, temporaryPath);
    if (!copy) {
        return false;
    }
    // The caller reports errno: the clean-up keeps it.
    auto abandon = [&] {
        const int why = errno;
        ::unlink(temporaryPath.c_str());
        errno = why;
        return false;
    };
    (void)::fchown(copy.get(), oldStat.st_uid, oldStat.st_gid);
    if (::fchmod(copy.get(), oldStat.st_mode & 07777) != 0) {
        return abandon();
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (!block) {
        errno = ENOMEM;
        return abandon();
    }
    if (::lseek(oldFd, 0, SEEK_SET) != 0) {
        return abandon();
    }
    for (;;) {
        ssize_t got = readFull(oldFd, block.get(), kBlockSize);
        if (got < 0 || !writeAll(copy.get(), std::string_view(block.get(), size_t(got)))) {
            return abandon();
        }
        if (size_t(got) < kBlockSize) {
            break;
        }
    }
    if (::fsync(copy.get()) != 0 || !copy.close()) {
        return abandon();
    }
    if (::rename(temporaryPath.c_str(), backupPath.c_str()) != 0) {
        return abandon();
    }
    return true;
}

}  // namespace

FileRead readWholeFile(const std::string& path) {
    FileRead result;
    struct stat st;
    Fd file = openForReading(path, st, result.failure);
    if (!file) {
        return result;
    }
    try {
        std::string bytes;
        if (static_cast<std::uintmax_t>(st.st_size) >= bytes.max_size()) {
            throw std::bad_alloc();
        }
        // One byte of room beyond the size, so that the read which finds the end needs no
        // larger buffer: a file that fills most of the memory can still be read.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                // The file has grown since fstat; read on until the end.
                bytes.resize(bytes.size() + 4096);
            }
            ssize_t got = readFull(file.get(), bytes.data() + filled, bytes.size() - filled);
            if (got < 0) {
                result.failure = ReadFailure::Failed;
                return result;
            }
            filled += static_cast<size_t>(got);
            if (filled < bytes.size()) {
                break;
            }
        }
        bytes.resize(filled);
        result.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
        result.failure = ReadFailure::TooLarge;
    }
    return result;
}

std::optional<std::string> readFile(const std::string& path) {
    FileRead read = readWholeFile(path);
    if (read.failure) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

Fingerprint fingerprintOf(std::string_view bytes) {
    Digest digest;
    for (size_t at = 0; at < bytes.size(); at += kBlockSize) {
        digest.addBlock(bytes.substr(at, kBlockSize));
    }
    return digest.fingerprint();
}

FileFingerprint fingerprintFile(const std::string& path) {
    FileFingerprint result;
    struct stat st;
    Fd file = openForReading(path, st, result.failure);
    if (!file) {
        return result;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
    if (!block) {
        result.failure = ReadFailure::TooLarge;
        return result;
    }
    Digest digest;
    for (;;) {
        ssize_t got = readFull(file.get(), block.get(), kBlockSize);
        if (got < 0) {
            result.failure = ReadFailure::Failed;
            return result;
        }
        if (got > 0) {
            digest.addBlock(std::string_view(block.get(), size_t(got)));
        }
        if (size_t(got) < kBlockSize) {
            break;
        }
    }
    result.fingerprint = digest.fingerprint();
    return result;
}

// By hand rather than with QSaveFile, which keeps none of: the lock on the old file until the
// new one has taken its place, the owner and the set-id bits (it copies permission bits only),
// the system's error number the failure is told by, and a moment between the finished
// temporary file and the rename for the tests to fail the write at.
bool writeFile(const std::string& path, std::string_view bytes, Backup backup, WriteFailure* why) {
    // Each failure keeps the system's word for it; errno is taken before any clean-up step.
    auto fail = [&](int error) {
        if (why) {
            why->error = error != 0 ? error : EIO;
        }
        return false;
    };
    const auto target = followLinks(path);
    if (!target) {
        return fail(errno);
    }
    const std::string folder = text::folderOf(*target);
    struct stat folderStat;
    if (::stat(folder.c_str(), &folderStat) != 0) {
        return fail(errno);
    }
    if (!S_ISDIR(folderStat.st_mode)) {
        return fail(ENOTDIR);
    }
    if (!hasWriteBit(folderStat.st_mode)) {
        return fail(EACCES);
    }

    // Opening the old file for writing asks the system whether we may change it (it also
    // refuses read-only file systems); the mode bits say it for the superuser too. The open
    // file carries the lock until the new file has taken its place.
    Fd old(::open(target->c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat oldStat;
    if (old) {
        if (::fstat(old.get(), &oldStat) != 0) {
            return fail(errno);
        }
        if (!S_ISREG(oldStat.st_mode)) {
            return fail(S_ISDIR(oldStat.st_mode) ? EISDIR : EINVAL);
        }
        if (!hasWriteBit(oldStat.st_mode)) {
            return fail(EACCES);
        }
        if (!lockOrConflict(old.get(), LOCK_EX)) {
            return fail(EWOULDBLOCK);
        }
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    std::string temporaryPath;
    Fd temporary = createTemporary(*target, temporaryPath);
    if (!temporary) {
        return fail(errno);
    }
    auto abandon = [&](int error) {
        fail(error);
        ::unlink(temporaryPath.c_str());
        return false;
    };
    if (old) {
        // Owner first: changing the owner may clear set-id bits that the mode then restores.
        (void)::fchown(temporary.get(), oldStat.st_uid, oldStat.st_gid);
        if (::fchmod(temporary.get(), oldStat.st_mode & 07777) != 0) {
            return abandon(errno);
        }
    }
    if (!writeAll(temporary.get(), bytes) || ::fsync(temporary.get()) != 0 || !temporary.close()) {
        return abandon(errno);
    }
    if (backup == Backup::Keep && old && !keepBackup(old.get(), oldStat, *target)) {
        if (why) {
            why->inBackup = true;
        }
        return abandon(errno);
    }
    errno = 0;
    if (testing::beforeReplace && !testing::beforeReplace(temporaryPath, *target)) {
        return abandon(errno);
    }
    if (::rename(temporaryPath.c_str(), target->c_str()) != 0) {
        return abandon(errno);
    }
    syncFolder(folder);
    return true;
}

}  // namespace tq::settings
