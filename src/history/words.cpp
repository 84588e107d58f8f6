// What the history says in words and times: the texts the window and the twin show of it, kept
// apart from the file's reading and writing.
#include "history/history.h"

#include <QStringView>
#include <ctime>

#include "text/cp936.h"

namespace tq::history {

std::string pathIn(const std::string& folder) {
    // An empty folder gives the bare file name; a folder given as "data" or as "data/" both yield
    // "data/" followed by the name, without a doubled slash.
    if (folder.empty())
        return kFileName;
    return folder.back() == '/' ? folder + kFileName : folder + "/" + kFileName;
}

Kept keptOf(const check::Outcome& o) {
    Kept k;
    k.verdict = o.verdict;
    k.cause = o.cause;
    k.status = o.status;
    // rel is filled only for a present link; otherwise it stays empty.
    if (o.verdict == Verdict::Present && o.place.link)
        k.rel = check::relTokens(o);
    // Only a present result keeps its place; every other verdict stores 0.
    k.place = o.verdict == Verdict::Present ? int(o.place.context) : 0;
    k.noindex = o.place.noindex;
    return k;
}

std::string isoTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the local offset east of UTC in seconds, taken for the same moment so that
    // daylight saving is included.
    const long offset = local.tm_gmtoff;
    // Worked examples: an offset of 28800 gives 480 minutes, written "+08:00"; an offset of -19800
    // gives 330 minutes, written "-05:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string minuteTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string relWords(const std::string& rel) {
    // An empty rel is shown as "dofollow".
    return rel.empty() ? std::string("dofollow") : rel;
}

std::string problemWords(const Problem& p) {
    // This starting text is kept when the kind matches none of the cases.
    const char16_t* words = u"无法打开";
    switch (p.kind) {
        case Problem::Folder:
            words = u"是一个文件夹";
            break;
        case Problem::NotAFile:
            words = u"不是普通文件";
            break;
        case Problem::OtherOwner:
            words = u"属于另一个用户";
            break;
        case Problem::Unreadable:
            words = u"无法读取";
            break;
        case Problem::ReadOnly:
            words = u"只读";
            break;
        case Problem::Foreign:
            words = u"不是检测历史文件";
            break;
        case Problem::Corrupt:
            words = u"文件已损坏";
            break;
        case Problem::Newer:
            words = u"由更新版本的程序写入，只读取";
            break;
        case Problem::Full:
            words = u"磁盘已满";
            break;
        case Problem::Failed:
            words = u"读写出错";
            break;
    }
    // The UTF-16 text goes through text::encode to give the narrow string the callers take; the
    // detail is never added here.
    return text::encode(QStringView(words));
}

std::string problemText(const Problem& p) {
    std::string words;
    switch (p.kind) {
        case Problem::Folder:
            words = "it is a folder";
            break;
        case Problem::NotAFile:
            words = "it is not a regular file";
            break;
        case Problem::OtherOwner:
            words = "it belongs to another user";
            break;
        case Problem::Unreadable:
            words = "it cannot be read";
            break;
        case Problem::ReadOnly:
            words = "it cannot be written";
            break;
        case Problem::Foreign:
            words = "it is no history file";
            break;
        case Problem::Corrupt:
            words = "it is damaged";
            break;
        case Problem::Newer:
            words = "a newer program wrote it; it is only read";
            break;
        case Problem::Full:
            words = "the disk is full";
            break;
        case Problem::Failed:
            words = "it failed";
            break;
    }
    // The detail is added in parentheses, for example "the disk is full (…)"; an empty detail adds
    // nothing.
    if (!p.detail.empty())
        words += " (" + p.detail + ")";
    return words;
}

}  // namespace tq::history
