#include "settings/settings.h"

#include <cerrno>
#include <cstring>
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
// Each followed by its reason in brackets: 保存配置失败! 未能保存文件: dizhi.ini (磁盘已满)
constexpr char16_t kReasonOpen[] = u" (";
constexpr char16_t kReasonClose[] = u")";
// When the copy of the old file could not be made: (无法保留备份 dizhi.ini.bak: 是一个文件夹)
constexpr char16_t kNoBackup[] = u"无法保留备份 ";
// A file the user chose not to replace: <name> 没有保存 (已取消)
constexpr char16_t kCancelled[] = u" 没有保存 (已取消)";
// 导入地址失败! 无法读取所选的文件 (<reason>), 地址列表没有改变。
constexpr char16_t kNotImported1[] = u"导入地址失败! 无法读取所选的文件 (";
constexpr char16_t kNotImported2[] = u"), 地址列表没有改变。";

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
            return u"文件不存在";
        case ReadFailure::Folder:
            return u"是一个文件夹";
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

std::string writeFailureText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return cp936(u"没有写入权限");
        case EROFS:
            return cp936(u"磁盘是只读的");
        case ENOSPC:
            return cp936(u"磁盘已满");
        case EDQUOT:
            return cp936(u"超出了磁盘配额");
        case EISDIR:
            return cp936(u"是一个文件夹");
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return cp936(u"被其他程序占用");
        case ENOENT:
        case ENOTDIR:
            return cp936(u"所在的文件夹不存在");
        case ENAMETOOLONG:
            return cp936(u"路径太长");
        case ELOOP:
            return cp936(u"符号链接过多");
        case EFBIG:
            return cp936(u"文件太大");
        case ENOMEM:
            return cp936(u"内存不足");
        case EIO:
            return cp936(u"读写磁盘出错");
        default:
            // The system's own words, which name what the list above does not.
            return cp936(u"写入出错: ") + std::strerror(error);
    }
}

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
    Saved saved[kFiles];
    saved[kAddresses] = saveOne(window, kAddresses);
    window.processPendingEvents();
    saved[kFeature] = saveOne(window, kFeature);
    window.processPendingEvents();

    if (saved[kAddresses].written && saved[kFeature].written) {
        window.notice(cp936(kSaved));
        return;
    }
    // Failures first, each with the system's reason; then what the user chose to keep.
    std::string failed, cancelled;
    for (int file = 0; file < kFiles; ++file) {
        const Saved& s = saved[file];
        if (s.cancelled) {
            cancelled +=
                (cancelled.empty() ? "" : "\n") + std::string(kNames[file]) + cp936(kCancelled);
        } else if (!s.written) {
            failed += failed.empty() ? cp936(kNotSaved) : cp936(kNameSeparator);
            failed += kNames[file] + cp936(kReasonOpen);
            if (s.failure.inBackup)
                failed += cp936(kNoBackup) + kNames[file] + ".bak: ";
            failed += writeFailureText(s.failure.error) + cp936(kReasonClose);
        }
    }
    window.notice(failed + (failed.empty() || cancelled.empty() ? "" : "\n") + cancelled);
}

SettingsFiles::Saved SettingsFiles::saveOne(SettingsWindow& window, File file) {
    const std::string path = pathOf(file);
    const std::string name = kNames[file];
    std::string text;
    try {
        // A box's text ends at its first zero byte, like any text; the file holds what comes
        // before.
        text = text::untilZero(boxText(window, file));
    } catch (const std::bad_alloc&) {
        return {.failure = {.error = ENOMEM}};
    }
    const Seen& seen = seen_[file];
    const Fingerprint written = fingerprintOf(text);

    // Nothing is lost when the file on disk is gone, holds what is about to be written, or is
    // exactly what the box was loaded with in full; anything else the user must agree to.
    std::string question;
    const FileFingerprint now = fingerprintFile(path);
    if (now.failure == ReadFailure::Locked) {
        // Another copy is writing it; it could not be replaced anyway.
        return {.failure = {.error = EWOULDBLOCK}};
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
            return {.written = false, .cancelled = true, .failure = {}};
        }
        backup = Backup::Keep;
    }
    WriteFailure failure;
    if (!writeFile(path, text, backup, &failure)) {
        return {.failure = failure};
    }
    seen_[file] = Seen{Seen::State::Loaded, written, text.size()};
    return {.written = true, .cancelled = false, .failure = {}};
}

void importAddresses(SettingsWindow& window) {
    const auto path = window.chooseImportFile();
    if (!path) {
        return;
    }
    // A file that could not be read must not wipe the list; an empty one does, as it should.
    ReadFailure failure = ReadFailure::TooLarge;
    try {
        FileRead read = readWholeFile(*path);
        if (!read.failure) {
            window.setAddressList(text::untilZero(std::move(read.bytes)));
            return;
        }
        failure = *read.failure;
    } catch (const std::bad_alloc&) {
        // The box could not take the text and keeps the list it had.
    }
    window.notice(cp936(kNotImported1) + cp936(reasonText(failure)) + cp936(kNotImported2));
}

}  // namespace tq::settings
