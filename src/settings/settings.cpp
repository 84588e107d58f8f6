#include "settings/settings.h"

#include <new>
#include <utility>

#include "text/bytes.h"

namespace tq::settings {

namespace {

// 保存配置成功!
constexpr char kSaved[] = "\xB1\xA3\xB4\xE6\xC5\xE4\xD6\xC3\xB3\xC9\xB9\xA6!";
// 保存配置失败! 未能保存文件: (followed by the file names)
constexpr char kNotSaved[] =
    "\xB1\xA3\xB4\xE6\xC5\xE4\xD6\xC3\xCA\xA7\xB0\xDC! "
    "\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6\xCE\xC4\xBC\xFE: ";
// 、 (the enumeration comma between two file names)
constexpr char kNameSeparator[] = "\xA1\xA2";
// 导入地址失败! 无法读取所选的文件, 地址列表没有改变。
constexpr char kNotImported[] =
    "\xB5\xBC\xC8\xEB\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC! "
    "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xCB\xF9\xD1\xA1\xB5\xC4\xCE\xC4\xBC\xFE, "
    "\xB5\xD8\xD6\xB7\xC1\xD0\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB1\xE4\xA1\xA3";

// Before a save replaces bytes the box never held. Each question starts with the file's name.
//
// <name> 中有 <n> 个字节没有载入 (第 <k> 个字节是零字节)，保存将覆盖它们。确定要保存吗?
constexpr char kZeroByte1[] = " \xD6\xD0\xD3\xD0 ";
constexpr char kZeroByte2[] =
    " \xB8\xF6\xD7\xD6\xBD\xDA\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB (\xB5\xDA ";
constexpr char kZeroByte3[] =
    " \xB8\xF6\xD7\xD6\xBD\xDA\xCA\xC7\xC1\xE3\xD7\xD6\xBD\xDA)\xA3\xAC\xB1\xA3\xB4\xE6\xBD\xAB"
    "\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA\xB1\xA3\xB4\xE6\xC2\xF0?";
// <name> 在启动时无法读取 (<reason>)，其中的内容没有载入，保存将覆盖它们。确定要保存吗?
constexpr char kUnreadAtStart1[] =
    " \xD4\xDA\xC6\xF4\xB6\xAF\xCA\xB1\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 (";
constexpr char kUnreadAtStart2[] =
    ")\xA3\xAC\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB\xA3\xAC"
    "\xB1\xA3\xB4\xE6\xBD\xAB\xB8\xB2\xB8\xC7\xCB\xFC\xC3\xC7\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA"
    "\xB1\xA3\xB4\xE6\xC2\xF0?";
// <name> 在载入后被改动过，保存将覆盖这些改动。确定要保存吗?
constexpr char kChanged[] =
    " \xD4\xDA\xD4\xD8\xC8\xEB\xBA\xF3\xB1\xBB\xB8\xC4\xB6\xAF\xB9\xFD\xA3\xAC\xB1\xA3\xB4\xE6"
    "\xBD\xAB\xB8\xB2\xB8\xC7\xD5\xE2\xD0\xA9\xB8\xC4\xB6\xAF\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA"
    "\xB1\xA3\xB4\xE6\xC2\xF0?";
// <name> 现在无法读取 (<reason>)，保存将覆盖其中的内容。确定要保存吗?
constexpr char kUnreadNow1[] = " \xCF\xD6\xD4\xDA\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 (";
constexpr char kUnreadNow2[] =
    ")\xA3\xAC\xB1\xA3\xB4\xE6\xBD\xAB\xB8\xB2\xB8\xC7\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD"
    "\xA1\xA3\xC8\xB7\xB6\xA8\xD2\xAA\xB1\xA3\xB4\xE6\xC2\xF0?";

// After the window is shown, per file that could not be loaded:
// <name> 无法读取 (<reason>)，其中的内容没有载入。
constexpr char kUnreadNotice1[] = " \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 (";
constexpr char kUnreadNotice2[] =
    ")\xA3\xAC\xC6\xE4\xD6\xD0\xB5\xC4\xC4\xDA\xC8\xDD\xC3\xBB\xD3\xD0\xD4\xD8\xC8\xEB\xA1\xA3";

const char* reasonText(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::Locked:
            // 被其他程序占用
            return "\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xD5\xBC\xD3\xC3";
        case ReadFailure::NoAccess:
            // 没有读取权限
            return "\xC3\xBB\xD3\xD0\xB6\xC1\xC8\xA1\xC8\xA8\xCF\xDE";
        case ReadFailure::TooLarge:
            // 文件太大，内存不足
            return "\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";
        case ReadFailure::Missing:
        case ReadFailure::Failed:
            break;
    }
    // 读取出错
    return "\xB6\xC1\xC8\xA1\xB3\xF6\xB4\xED";
}

constexpr const char* kNames[] = {kAddressFile, kFeatureFile};

std::string boxText(SettingsWindow& window, int file) {
    return file == 0 ? window.addressList() : window.featureString();
}

void setBoxText(SettingsWindow& window, int file, const std::string& text) {
    if (file == 0) {
        window.setAddressList(text);
    } else {
        window.setFeatureString(text);
    }
}

}  // namespace

SettingsFiles::SettingsFiles(std::string folder) : folder_(std::move(folder)) {}

std::string SettingsFiles::pathOf(File file) const {
    return folder_ + "/" + kNames[file];
}

void SettingsFiles::load(SettingsWindow& window) {
    loadOne(window, kAddresses);
    window.processPendingEvents();
    loadOne(window, kFeature);
}

void SettingsFiles::loadOne(SettingsWindow& window, File file) {
    Seen seen;
    {
        FileRead read = readWholeFile(pathOf(file));
        if (!read.failure) {
            seen.state = Seen::State::Loaded;
            seen.whole = fingerprintOf(read.bytes);
            // The box's text ends at the first zero byte, like any text.
            std::string text = text::untilZero(std::move(read.bytes));
            seen.loaded = text.size();
            try {
                setBoxText(window, file, text);
                seen_[file] = seen;
                return;
            } catch (const std::bad_alloc&) {
                seen.state = Seen::State::Unread;
                seen.failure = ReadFailure::TooLarge;
            }
        } else if (*read.failure != ReadFailure::Missing) {
            seen.state = Seen::State::Unread;
            seen.failure = *read.failure;
        }
    }
    // The file's bytes are released by now, which leaves room to empty the box.
    seen_[file] = seen;
    setBoxText(window, file, std::string());
}

void SettingsFiles::noticeUnreadFiles(SettingsWindow& window) const {
    std::string notice;
    for (int file = 0; file < kFiles; ++file) {
        if (seen_[file].state == Seen::State::Unread) {
            notice += kNames[file];
            notice += kUnreadNotice1;
            notice += reasonText(seen_[file].failure);
            notice += kUnreadNotice2;
        }
    }
    if (!notice.empty()) {
        window.notice(notice);
    }
}

void SettingsFiles::save(SettingsWindow& window) {
    const bool addressesSaved = saveOne(window, kAddresses);
    window.processPendingEvents();
    const bool featureSaved = saveOne(window, kFeature);
    window.processPendingEvents();

    if (addressesSaved && featureSaved) {
        window.notice(kSaved);
        return;
    }
    std::string notice = kNotSaved;
    if (!addressesSaved) {
        notice += kAddressFile;
    }
    if (!addressesSaved && !featureSaved) {
        notice += kNameSeparator;
    }
    if (!featureSaved) {
        notice += kFeatureFile;
    }
    window.notice(notice);
}

bool SettingsFiles::saveOne(SettingsWindow& window, File file) {
    const std::string path = pathOf(file);
    const std::string name = kNames[file];
    std::string text;
    try {
        // A box's text ends at its first zero byte, like any text; the file holds what comes
        // before.
        text = text::untilZero(boxText(window, file));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Seen& seen = seen_[file];
    const Fingerprint written = fingerprintOf(text);

    // Nothing is lost when the file on disk is gone, holds what is about to be written, or is
    // exactly what the box was loaded with in full; anything else the user must agree to.
    std::string question;
    const FileFingerprint now = fingerprintFile(path);
    if (now.failure == ReadFailure::Locked) {
        // Another copy is writing it; it could not be replaced anyway.
        return false;
    }
    if (now.failure && now.failure != ReadFailure::Missing) {
        question = name + kUnreadNow1 + reasonText(*now.failure) + kUnreadNow2;
    } else if (!now.failure && now.fingerprint != written) {
        if (seen.state == Seen::State::Loaded && now.fingerprint == seen.whole) {
            if (seen.loaded < seen.whole.size) {
                question = name + kZeroByte1 + std::to_string(seen.whole.size - seen.loaded) +
                           kZeroByte2 + std::to_string(seen.loaded + 1) + kZeroByte3;
            }
        } else if (seen.state == Seen::State::Unread) {
            question = name + kUnreadAtStart1 + reasonText(seen.failure) + kUnreadAtStart2;
        } else {
            question = name + kChanged;
        }
    }

    Backup backup = Backup::None;
    if (!question.empty()) {
        if (!window.question(question)) {
            return false;
        }
        backup = Backup::Keep;
    }
    if (!writeFile(path, text, backup)) {
        return false;
    }
    seen_[file] = Seen{Seen::State::Loaded, written, text.size()};
    return true;
}

void importAddresses(SettingsWindow& window) {
    const auto path = window.chooseImportFile();
    if (!path) {
        return;
    }
    // A file that could not be read must not wipe the list; an empty one does, as it should.
    try {
        if (auto bytes = readFile(*path)) {
            window.setAddressList(text::untilZero(std::move(*bytes)));
            return;
        }
    } catch (const std::bad_alloc&) {
        // The box could not take the text and keeps the list it had.
    }
    window.notice(kNotImported);
}

}  // namespace tq::settings
