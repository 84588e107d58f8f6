#include "app/folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "text/path.h"

namespace tq::app {

namespace {

constexpr char kDataName[] = "tessmoorquarvel";

std::string findProgramFolder() {
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return error ? std::string(".") : text::folderOf(path);
}

// Folders of the system's own programs: written by the package manager, never by the program,
// whoever runs it.
bool isSystemFolder(const std::string& folder) {
    for (const char* top : {"/usr", "/bin", "/sbin"}) {
        const std::string t = top;
        if (folder == t || folder.starts_with(t + "/"))
            return true;
    }
    return false;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// $XDG_DATA_HOME/tessmoorquarvel; a relative XDG_DATA_HOME is ignored, as the base directory
// rules ask.
std::string userDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::string(data) + "/" + kDataName;
    const std::string home = homeFolder();
    return (home == "/" ? std::string() : home) + "/.local/share/" + kDataName;
}

}  // namespace

const std::string& programFolder() {
    static const std::string folder = findProgramFolder();
    return folder;
}

std::string programFile(const std::string& name) {
    const std::string& folder = programFolder();
    return folder == "/" ? folder + name : folder + "/" + name;
}

bool userMayWrite(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // access() answers for the bits, ACLs and read-only mounts, but lets the superuser write
    // anywhere; for it the bits must at least give someone write access.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    return ::geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string dataFolderFor(const std::string& programFolder) {
    if (!isSystemFolder(programFolder) && userMayWrite(programFolder))
        return programFolder;
    return userDataFolder();
}

const std::string& dataFolder() {
    static const std::string folder = dataFolderFor(programFolder());
    return folder;
}

bool makeFolder(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // One level at a time, so that each folder made here is the user's alone.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tq::app
