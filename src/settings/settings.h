#pragma once
// The address list and the feature string kept in two files in the user's data folder (beside
// the program, or in $XDG_DATA_HOME for an installed one: app::dataFolder).
#include <cstdint>
#include <optional>
#include <string>

#include "settings/files.h"

namespace tq::settings {

inline constexpr char kAddressFile[] = "dizhi.ini";
inline constexpr char kFeatureFile[] = "tezheng.ini";

// What the settings commands need of the window; all calls come on the window thread.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    // Reading a box, or putting a text into it, may throw std::bad_alloc when the text does not
    // fit in memory; a box that could not take a text keeps the one it had.
    virtual std::string addressList() = 0;
    virtual void setAddressList(const std::string& text) = 0;
    virtual std::string featureString() = 0;
    virtual void setFeatureString(const std::string& text) = 0;
    virtual void processPendingEvents() = 0;
    virtual void notice(const std::string& text) = 0;
    // The question box: true for OK.
    virtual bool question(const std::string& text) = 0;
    // The open dialog: the chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<std::string> chooseImportFile() = 0;
};

// The two settings files of one folder (without a trailing separator, "" for the root
// folder). It remembers what the load saw of each file, so that a save never replaces bytes
// that never reached the box without asking first.
class SettingsFiles {
public:
    explicit SettingsFiles(std::string folder);

    // Fills both boxes from their files. A file that is missing or cannot be read, or whose
    // text does not fit in memory, gives an empty box; a file with a zero byte gives the bytes
    // before it. Silent: what went wrong is told by noticeUnreadFiles and by the next save.
    void load(SettingsWindow& window);

    // For the moment the window has been shown: one notice naming each file that exists but
    // could not be loaded, and why. Nothing when both loaded (or were simply missing).
    void noticeUnreadFiles(SettingsWindow& window) const;

    // Writes both boxes to their files. Before replacing a file that holds bytes the box was
    // not loaded with (cut at a zero byte, unreadable at load, changed on disk since), it asks;
    // on OK the old file is kept as "<name>.bak". A file that is not written (a failed write,
    // a Cancel) keeps its old content, the other is written all the same, and the closing
    // notice names what was not saved and why: the system's reason for a failure, or the
    // user's Cancel, which is no failure.
    void save(SettingsWindow& window);

private:
    // What the box holds of its file: the file as last loaded or saved.
    struct Seen {
        enum class State {
            Absent,  // no file was there (or nothing was loaded yet)
            Loaded,  // `whole` was the file; its first `loaded` bytes reached the box
            Unread,  // the file was there but could not be loaded, for `failure`
        };
        State state = State::Absent;
        Fingerprint whole;
        std::uint64_t loaded = 0;
        ReadFailure failure = ReadFailure::Failed;
    };
    enum File { kAddresses, kFeature, kFiles };

    // How the save of one file came out: written, refused by the user, or failed for the
    // system's error number.
    struct Saved {
        bool written = false;
        bool cancelled = false;
        WriteFailure failure;
    };

    std::string pathOf(File file) const;
    void loadOne(SettingsWindow& window, File file);
    Saved saveOne(SettingsWindow& window, File file);

    std::string folder_;
    Seen seen_[kFiles];
};

// Replaces the address list with the chosen file's text; writes no settings file. A file that
// cannot be read, or whose text does not fit in memory, leaves the list as it is and says so,
// with the reason.
void importAddresses(SettingsWindow& window);

// Why a file could not be written, in the user's words (code page 936), from the system's error
// number: "没有写入权限", "磁盘已满", "是一个文件夹", "被其他程序占用", ...
std::string writeFailureText(int error);

}  // namespace tq::settings
