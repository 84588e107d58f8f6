#pragma once
// Whole-file reads and writes with the sharing rules between copies of the program.
//
// Copies of the program keep out of each other's way with advisory locks (flock): a reader
// holds a shared lock while it reads, a writer an exclusive lock on the file it replaces. Both
// ask without waiting, and a lock held the other way counts as a failure, never as a wait.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq::settings {

// Why a file could not be read.
enum class ReadFailure {
    Missing,   // no such file (or a symbolic link to nothing)
    Locked,    // another copy holds it for writing
    NoAccess,  // no permission to read it
    TooLarge,  // not enough memory for its bytes
    Folder,    // a folder stands at its path
    Failed,    // anything else: not a regular file, an input/output error
};

// The whole file, or why it could not be had (then `bytes` is empty).
struct FileRead {
    std::string bytes;
    std::optional<ReadFailure> failure;
};
FileRead readWholeFile(const std::string& path);

// The whole file, or nothing when it cannot be read for any of the reasons above.
std::optional<std::string> readFile(const std::string& path);

// Enough of a file's bytes to tell whether it still holds what it held before: its size and a
// digest of its bytes. A file and the same bytes in memory give the same fingerprint. The digest
// tells an edited file from the one that was loaded; it is no defence against a forged one.
struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    bool operator==(const Fingerprint&) const = default;
};
Fingerprint fingerprintOf(std::string_view bytes);

// The fingerprint of the file as it is now, read piece by piece so that a file of any size
// can be measured; or why it could not be read.
struct FileFingerprint {
    Fingerprint fingerprint;
    std::optional<ReadFailure> failure;
};
FileFingerprint fingerprintFile(const std::string& path);

enum class Backup {
    None,
    Keep,  // the replaced file stays beside the new one as "<name>.bak", replacing an older one
};

// Replaces the file with `bytes` so that a failure at any point leaves the old file whole:
// the bytes go to a temporary file in the same folder, which is flushed to disk and renamed
// over the old one. A symbolic link is followed and the file it names is replaced; the file
// keeps its permission bits. Fails, touching nothing, when the file is read-only (it has no
// write permission bit at all, whoever runs the program), when its folder has no write
// access, or when another copy holds a lock on it. With Backup::Keep the old file is copied
// to its .bak first; when that copy cannot be made the write fails and the old file stays.
// On a failure `why`, when given, tells the step that failed.
struct WriteFailure {
    // The system's error number: EACCES for a missing write permission, EWOULDBLOCK for another
    // copy's lock, EISDIR for a folder in the file's place, ENOTDIR or ENOENT for a folder that
    // is not there, ENOSPC, EIO, ...
    int error = 0;
    bool inBackup = false;  // it was the .bak copy that could not be made
};
bool writeFile(const std::string& path, std::string_view bytes, Backup backup = Backup::None,
               WriteFailure* why = nullptr);

namespace testing {

// Called once the temporary file is complete and on disk, just before it replaces the target.
// Returning false abandons the write there, as a failure would, with the errno the hook left
// (EIO when it left none). Null in normal runs.
using BeforeReplaceHook = bool (*)(const std::string& temporaryPath, const std::string& target);
extern BeforeReplaceHook beforeReplace;

}  // namespace testing

}  // namespace tq::settings
