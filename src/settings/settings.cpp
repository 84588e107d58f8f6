#include "settings/settings.h"

#include <new>
#include <utility>

#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::settings {

namespace {

// The notices and questions are written here as text and go out as code page 936 bytes.
std::string cp936(const char16_t* text) {
    return text::encode(QStringView(text));
}

constexpr char16_t kSaved[] = u"保存配置成功!";
// Followed by the file names.
constexpr char16_t kNotSaved[] = u"保存配置失败! 未能保存文件: ";
// The enumeration comma between two file names.
constexpr char16_t kNameSeparator[] = u"、";
constexpr char16_t kNotImported[] = u"导入地址失败! 无法读取所选的文件, 地址列表没有改变。";

// Before a save replaces bytes the box never held. Each question starts with the file's name.
//
// <name> 中有 <n> 个字节没有载入 (第 <k> 个字节是零字节)，保存将覆盖它们。确定要保存吗?
constexpr char16_t kZeroByte1[] = u" 中有 ";
constexpr char16_t kZeroByte2[] = u" 个字节没有载入 (第 ";
constexpr char16_t kZeroByte3[] = u" 个字节是零字节)，保存将覆盖它们。确定要保存吗?";
// <name> 在启动时无法读取 (<reason>)，其中的内容没有载入，保存将覆盖它们。确定要保存吗?
constexpr char16_t kUnreadAtStart1[] = u" 在启动时无法读取 (";
constexpr char16_t kUnreadAtStart2[] = u")，其中的内容没有载入，保存将覆盖它们。确定要保存吗?";
// <name> 在载入后被改动过，保存将覆盖这些改动。确定要保存吗?
constexpr char16_t kChanged[] = u" 在载入后被改动过，保存将覆盖这些改动。确定要保存吗?";
// <name> 现在无法读取 (<reason>)，保存将覆盖其中的内容。确定要保存吗?
constexpr char16_t kUnreadNow1[] = u" 现在无法读取 (";
constexpr char16_t kUnreadNow2[] = u")，保存将覆盖其中的内容。确定要保存吗?";

// After the window is shown, per file that could not be loaded:
// <name> 无法读取 (<reason>)，其中的内容没有载入。
constexpr char16_t kUnreadNotice1[] = u" 无法读取 (";
constexpr char16_t kUnreadNotice2[] = u")，其中的内容没有载入。";

const char16_t* reasonText(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::Locked:
            return u"被其他程序占用";
        case ReadFailure::NoAccess:
            return u"没有读取权限";
        case ReadFailure::TooLarge:
            return u"文件太大，内存不足";
        case ReadFailure::Missing:
        case ReadFailure::Failed:
            break;
    }
    return u"读取出错";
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
            notice += cp936(kUnreadNotice1);
            notice += cp936(reasonText(seen_[file].failure));
            notice += cp936(kUnreadNotice2);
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
        window.notice(cp936(kSaved));
        return;
    }
    std::string notice = cp936(kNotSaved);
    if (!addressesSaved) {
        notice += kAddressFile;
    }
    if (!addressesSaved && !featureSaved) {
        notice += cp936(kNameSeparator);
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
        question = name + cp936(kUnreadNow1) + cp936(reasonText(*now.failure)) + cp936(kUnreadNow2);
    } else if (!now.failure && now.fingerprint != written) {
        if (seen.state == Seen::State::Loaded && now.fingerprint == seen.whole) {
            if (seen.loaded < seen.whole.size) {
                question = name + cp936(kZeroByte1) +
                           std::to_string(seen.whole.size - seen.loaded) + cp936(kZeroByte2) +
                           std::to_string(seen.loaded + 1) + cp936(kZeroByte3);
            }
        } else if (seen.state == Seen::State::Unread) {
            question = name + cp936(kUnreadAtStart1) + cp936(reasonText(seen.failure)) +
                       cp936(kUnreadAtStart2);
        } else {
            question = name + cp936(kChanged);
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
    window.notice(cp936(kNotImported));
}

}  // namespace tq::settings
