/*
 * Turns one check result into output text in one of three formats. entry dispatches on the format.
 * Line mode reuses the window's own result line, converts it for the terminal and ends it with
 * "\n" instead of CR LF. JSON Lines and CSV spell out the outcome's fields, adding the history's
 * change data when it is given. A missing value becomes null in JSON and an empty field in CSV,
 * and the link, noindex and context fields are filled only for a Present verdict. header supplies
 * the CSV column row, and verdictNamed maps a verdict name back to its verdict.
 */
#include "cli/report.h"

#include <array>
#include <string_view>
#include <utility>

#include "outcome/texts.h"
#include "page/find.h"
#include "text/csv.h"

namespace tq::cli {

namespace {

// The window's result lines end with this pair, which line mode replaces with a single "\n".
constexpr std::string_view kCrLf = "\r\n";

// Callers pass has = false for "no value", e.g. a status of 0, which then shows as null.
void appendJsonNumberOrNull(std::string& out, bool has, long long value) {
    out += has ? std::to_string(value) : std::string("null");
}

// An empty text is none: null in JSON.
void appendJsonStringOrNull(std::string& out, std::string_view text) {
    if (!text.empty())
        appendJsonString(out, text);
    else
        out += "null";
}

using text::appendCsvField;

// The CSV counterpart of appendJsonNumberOrNull: no value is an empty field.
std::string numberOrEmpty(bool has, long long value) {
    return has ? std::to_string(value) : std::string();
}

// Where a match sits is told only of a page that holds it.
bool placed(const check::Outcome& o) {
    return o.verdict == Verdict::Present;
}
const check::LinkInfo* linkOf(const check::Outcome& o) {
    // Null unless the verdict is Present and the outcome carries link details.
    return placed(o) && o.place.link ? &*o.place.link : nullptr;
}
bool hasPosition(const check::Outcome& o) {
    return check::isPresent(o.position);
}

// The result markers and how a UTF-8 terminal shows them, line end included; converted once.
const std::array<std::pair<std::string_view, std::string>, 3>& utf8Markers() {
    // The function-local static is built on first use only. Each marker has its CR LF stripped
    // before conversion, and a plain "\n" is appended.
    static const auto markers = [] {
        std::array<std::pair<std::string_view, std::string>, 3> m{
            {{check::kPresentMarker, {}},
             {check::kGoneMarker, {}},
             {check::kUnreachableMarker, {}}}};
        for (auto& [marker, utf8] : m)
            utf8 = toUtf8(marker.substr(0, marker.size() - kCrLf.size())) + '\n';
        return m;
    }();
    return markers;
}

}  // namespace

// Tries the three verdicts in turn; an unknown name gives nullopt.
std::optional<Verdict> verdictNamed(std::string_view name) {
    for (Verdict v : {Verdict::Present, Verdict::Gone, Verdict::Unreachable}) {
        if (verdictName(v) == name)
            return v;
    }
    return std::nullopt;
}

std::string Report::header() const {
    // Only CSV has a header row. Its column order must match the order in which csvEntry writes
    // fields.
    if (format_ != Format::Csv)
        return {};
    return "index,address,verdict,previous,reason,detail,status,ms,bytes,final_address,position,"
           "link_href,link_rel,noindex,context,changed_at,first_seen,tries\n";
}

std::string Report::entry(const MemberResult& result, const history::Change* change) const {
    switch (format_) {
        case Format::Lines:
            return lineEntry(result);
        case Format::Json:
            return jsonEntry(result, change);
        case Format::Csv:
            return csvEntry(result, change);
    }
    // Reached only for a format value outside the three cases, which yields no text.
    return {};
}

std::string Report::lineEntry(const MemberResult& result) const {
    // Raw mode passes the window's line through untouched, CR LF included.
    if (raw_)
        return result.line;
    std::string_view line = result.line;
    // With the markers converted once, an address that is plain ASCII needs no conversion at all.
    // No character can span the cut: '-' is never a second byte.
    if (terminal_ == Terminal::Utf8) {
        // When the line ends with a known marker, only the text before it is converted, and the
        // already converted marker is appended.
        for (const auto& [marker, utf8] : utf8Markers()) {
            if (line.size() >= marker.size() && line.substr(line.size() - marker.size()) == marker)
                return toTerminal(line.substr(0, line.size() - marker.size()), terminal_) + utf8;
        }
    }
    // Any other line loses a trailing CR LF before conversion and always ends with a single "\n".
    if (line.size() >= kCrLf.size() && line.substr(line.size() - kCrLf.size()) == kCrLf)
        line.remove_suffix(kCrLf.size());
    return toTerminal(line, terminal_) + '\n';
}

std::string Report::jsonEntry(const MemberResult& r, const history::Change* change) const {
    const check::Outcome& o = r.outcome;
    const check::LinkInfo* link = linkOf(o);
    // A pointer rather than a copied optional, which GCC 12 takes for uninitialized.
    const Verdict* previous = change && change->previous ? &*change->previous : nullptr;
    std::string out;
    // The reserve is only a size estimate: the addresses may be escaped, and the rest is a fixed
    // allowance.
    out.reserve(256 + r.address.size() * 2 + o.finalAddress.size());
    out += "{\"index\":";
    out += std::to_string(r.index);
    out += ",\"address\":";
    appendJsonString(out, r.address);
    out += ",\"verdict\":\"";
    out += verdictName(o.verdict);
    out += "\",\"previous\":";
    if (previous) {
        out += '"';
        out += verdictName(*previous);
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"changed_at\":";
    // The change times come from history::isoTime; without a history entry both are null.
    out += change ? '"' + history::isoTime(change->changedAt) + '"' : std::string("null");
    out += ",\"first_seen\":";
    out += change ? '"' + history::isoTime(change->firstSeen) + '"' : std::string("null");
    out += ",\"reason\":";
    appendJsonStringOrNull(out, o.cause);
    out += ",\"detail\":";
    appendJsonStringOrNull(out, o.detail);
    out += ",\"status\":";
    // A status of 0 is written as null rather than 0.
    appendJsonNumberOrNull(out, o.status != 0, o.status);
    out += ",\"ms\":";
    out += std::to_string(o.elapsed.count());
    out += ",\"bytes\":";
    out += std::to_string(o.bytes);
    out += ",\"final_address\":";
    // The final address and the link href go through the UTF-8 appender, while address, reason and
    // detail use appendJsonString.
    if (o.finalAddress.empty())
        out += "null";
    else
        appendJsonUtf8(out, o.finalAddress);
    out += ",\"position\":";
    appendJsonNumberOrNull(out, hasPosition(o), o.position);
    out += ",\"link\":";
    if (link) {
        out += "{\"href\":";
        appendJsonUtf8(out, link->href);
        out += ",\"rel\":[";
        // The rel tokens become a JSON array with commas between elements only.
        for (std::size_t i = 0; i < link->rel.size(); ++i) {
            if (i > 0)
                out += ',';
            appendJsonString(out, link->rel[i]);
        }
        out += "]}";
    } else {
        out += "null";
    }
    out += ",\"noindex\":";
    // noindex and context are null when no page holding the match was found.
    out += placed(o) ? (o.place.noindex ? "true" : "false") : "null";
    out += ",\"context\":";
    appendJsonStringOrNull(out, placed(o) ? check::contextName(o.place.context) : "");
    out += ",\"tries\":";
    out += std::to_string(o.tries);
    out += "}\n";
    return out;
}

std::string Report::csvEntry(const MemberResult& r, const history::Change* change) const {
    // A pointer rather than a copied optional, which GCC 12 takes for uninitialized.
    const Verdict* previous = change && change->previous ? &*change->previous : nullptr;
    const check::Outcome& o = r.outcome;
    const check::LinkInfo* link = linkOf(o);
    // Every text field except the final address and the href goes through toTerminal; those two
    // use utf8ToTerminal.
    auto text = [&](std::string_view cp936) { return toTerminal(cp936, terminal_); };
    std::string out;
    out += std::to_string(r.index);
    out += ',';
    appendCsvField(out, text(r.address));
    out += ',';
    out += verdictName(o.verdict);
    out += ',';
    // The previous verdict is empty when the history has no earlier verdict or no entry at all.
    if (previous)
        out += verdictName(*previous);
    out += ',';
    appendCsvField(out, text(o.cause));
    out += ',';
    appendCsvField(out, text(o.detail));
    out += ',';
    out += numberOrEmpty(o.status != 0, o.status);
    out += ',';
    out += std::to_string(o.elapsed.count());
    out += ',';
    out += std::to_string(o.bytes);
    out += ',';
    appendCsvField(out, utf8ToTerminal(o.finalAddress, terminal_));
    out += ',';
    out += numberOrEmpty(hasPosition(o), o.position);
    out += ',';
    appendCsvField(out, link ? utf8ToTerminal(link->href, terminal_) : std::string());
    out += ',';
    // The rel tokens come as one text from check::relTokens, not one column per token.
    appendCsvField(out, link ? text(check::relTokens(o)) : std::string());
    out += ',';
    if (placed(o))
        out += o.place.noindex ? "true" : "false";
    out += ',';
    if (placed(o))
        out += check::contextName(o.place.context);
    out += ',';
    // Both time columns stay empty without a history entry.
    if (change)
        out += history::isoTime(change->changedAt);
    out += ',';
    if (change)
        out += history::isoTime(change->firstSeen);
    out += ',';
    out += std::to_string(o.tries);
    out += '\n';
    return out;
}

}  // namespace tq::cli
