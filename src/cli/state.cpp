#include "cli/state.h"

#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_set>

#include "check/split.h"
#include "cli/encoding.h"
#include "cli/input.h"
#include "settings/files.h"
#include "text/cp936.h"

namespace tq::cli {

namespace {

constexpr char kFormatName[] = "tessmoorquarvel-check state";
constexpr int kVersion = 1;

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

void appendStamp(std::string& out, std::int64_t seconds) {
    out += seconds == 0 ? std::string("null") : '"' + timeStamp(seconds) + '"';
}

}  // namespace

std::string timeStamp(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::int64_t secondsOf(std::string_view stamp) {
    const std::string text(stamp);
    std::tm utc{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (end == nullptr || *end != '\0')
        return 0;
    return static_cast<std::int64_t>(timegm(&utc));
}

std::optional<std::string> whyNotWritable(const std::string& path) {
    const std::string folder = folderOf(path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return folder + ": " + std::strerror(errno);
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return path + ": " + std::strerror(errno);
    return std::nullopt;
}

std::variant<State, std::string> State::load(const std::string& path) {
    State state;
    const settings::FileRead read = settings::readWholeFile(path);
    if (read.failure == settings::ReadFailure::Missing)
        return state;
    if (read.failure)
        return path + ": " + failureText(*read.failure);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(read.bytes.data(), qsizetype(read.bytes.size())), &error);
    const QJsonObject top = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        top.value("format").toString() != kFormatName)
        return path + ": not a state file of tessmoorquarvel-check";
    if (top.value("version").toInt() != kVersion)
        return path + ": a state file of another version";
    const QJsonObject addresses = top.value("addresses").toObject();
    for (auto it = addresses.begin(); it != addresses.end(); ++it) {
        const QJsonObject fields = it.value().toObject();
        const std::optional<Verdict> verdict =
            verdictNamed(fields.value("verdict").toString().toStdString());
        if (!verdict)
            return path + ": no verdict for an address";
        Entry& entry = state.entries_[text::encode(it.key())];
        entry.before = verdict;
        entry.sinceBefore = secondsOf(fields.value("since").toString().toStdString());
        entry.checkedBefore = secondsOf(fields.value("checked").toString().toStdString());
    }
    return state;
}

std::optional<Verdict> State::previous(std::string_view address) const {
    const auto it = entries_.find(std::string(address));
    return it == entries_.end() ? std::nullopt : it->second.before;
}

void State::record(std::string_view address, Verdict verdict, std::int64_t now) {
    Entry& entry = entries_[std::string(address)];
    entry.now = verdict;
    entry.checked = now;
    entry.since = entry.before == verdict && entry.sinceBefore != 0 ? entry.sinceBefore : now;
}

std::string State::serialize(std::string_view list) const {
    std::string out = "{\"format\":\"";
    out += kFormatName;
    out += "\",\"version\":" + std::to_string(kVersion) + ",\"addresses\":{";
    std::unordered_set<std::string_view> written;
    bool first = true;
    for (std::string_view member : check::splitAddressList(list)) {
        const auto it = entries_.find(std::string(member));
        if (it == entries_.end() || !written.insert(member).second)
            continue;
        const Entry& e = it->second;
        const bool checked = e.now.has_value();
        if (!checked && !e.before)
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        appendJsonString(out, member);
        out += ":{\"verdict\":\"";
        out += verdictName(checked ? *e.now : *e.before);
        out += "\",\"since\":";
        appendStamp(out, checked ? e.since : e.sinceBefore);
        out += ",\"checked\":";
        appendStamp(out, checked ? e.checked : e.checkedBefore);
        out += '}';
    }
    out += "\n}}\n";
    return out;
}

}  // namespace tq::cli
