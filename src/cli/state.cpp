/*
 * Loads the state file a previous run left: a JSON object with "format", "version" and an
 * "addresses" object that maps each address to its "verdict", "since" and "checked" fields.
 * JsonReader streams the file through a fixed buffer, decodes strings to UTF-16 and passes over
 * values nobody asked for. load walks the top-level keys, converts each address with text::encode
 * and looks it up in the member index to fill that member's slot. Any error resets every slot.
 * remembered and previous then answer by member number through the index's firstOf. timeStamp and
 * secondsOf convert between seconds and UTC text, and isJsonState checks whether a file opens with
 * '{'.
 */
#include "cli/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringView>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/encoding.h"
#include "text/cp936.h"

namespace tq::cli {

namespace {

// The only version load accepts; any other number fails with its own message rather than "not a
// state file".
constexpr int kVersion = 1;

// Reads JSON piece by piece from a file, so a state of any size costs one buffer.
class JsonReader {
public:
    // The reader does not close the descriptor; load does that on every path.
    explicit JsonReader(int fd) : fd_(fd) {}

    bool failed() const { return failed_; }

    // Returns -1 at end of input or after a read error. Bytes are returned unsigned, so lead bytes
    // of 0x80 and up are not negative.
    int peek() {
        if (pos_ == len_ && !fill())
            return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0)
            ++pos_;
        return c;
    }
    void space() {
        for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek())
            ++pos_;
    }
    // Skips whitespace first; on a mismatch nothing is consumed, so callers can try another
    // character.
    bool take(char c) {
        space();
        if (peek() != static_cast<unsigned char>(c))
            return false;
        ++pos_;
        return true;
    }

    // A JSON string as UTF-16 code units; lone surrogates from \u escapes are kept.
    bool string(std::u16string& out) {
        out.clear();
        if (!take('"'))
            return false;
        for (;;) {
            int c = get();
            // End of input and raw control characters below 0x20 both end the string as malformed.
            if (c < 0 || c < 0x20)
                return false;
            if (c == '"')
                return true;
            if (c == '\\') {
                if (!escape(out))
                    return false;
                continue;
            }
            if (c < 0x80) {
                out += char16_t(c);
                continue;
            }
            // UTF-8: the lead byte says how many continuation bytes follow.
            const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            if (more < 0 || c > 0xF4)
                return false;
            // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3
            // continuation bytes. E.g. E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
            char32_t cp = char32_t(c & (0x3F >> more));
            for (int k = 0; k < more; ++k) {
                const int d = get();
                if (d < 0 || (d & 0xC0) != 0x80)
                    return false;
                cp = cp << 6 | char32_t(d & 0x3F);
            }
            // Code points above the BMP become a surrogate pair, e.g. 0x1F600 becomes 0xD83D
            // followed by 0xDE00.
            if (cp >= 0x10000) {
                out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out += char16_t(cp);
            }
        }
    }

    // Any JSON value, passed over.
    bool skip(int depth = 0) {
        space();
        const int c = peek();
        if (depth > 64 || c < 0)
            return false;
        if (c == '"') {
            std::u16string ignored;
            return string(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            // An empty object or array closes at once.
            if (take(close))
                return true;
            do {
                // Object members need a string key and a colon before their value; array elements
                // have neither.
                if (c == '{') {
                    std::u16string key;
                    if (!string(key) || !take(':'))
                        return false;
                }
                if (!skip(depth + 1))
                    return false;
            } while (take(','));
            return take(close);
        }
        // A number, true, false or null.
        bool any = false;
        for (int d = peek(); d >= 0 && (std::isalnum(d) || d == '-' || d == '+' || d == '.');
             d = peek()) {
            ++pos_;
            any = true;
        }
        return any;
    }

    // A whole number or null (as 0).
    bool integer(long long& value) {
        space();
        std::string digits;
        for (int d = peek(); d >= 0 && (std::isalnum(d) || d == '-'); d = peek()) {
            digits += char(d);
            ++pos_;
        }
        if (digits == "null") {
            value = 0;
            return true;
        }
        char* end = nullptr;
        value = std::strtoll(digits.c_str(), &end, 10);
        return !digits.empty() && *end == '\0';
    }

private:
    // Retries reads broken by a signal. A read error sets failed_, so later calls stop at once,
    // and end of file leaves the buffer empty and returns false.
    bool fill() {
        if (failed_)
            return false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed_ = true;
            pos_ = 0;
            len_ = got > 0 ? std::size_t(got) : 0;
            return got > 0;
        }
    }

    bool escape(std::u16string& out) {
        const int c = get();
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += char16_t(c);
                return true;
            case 'b':
                out += u'\b';
                return true;
            case 'f':
                out += u'\f';
                return true;
            case 'n':
                out += u'\n';
                return true;
            case 'r':
                out += u'\r';
                return true;
            case 't':
                out += u'\t';
                return true;
            case 'u': {
                unsigned unit = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = get();
                    if (h < 0 || !std::isxdigit(h))
                        return false;
                    // (h | 0x20) folds 'A'-'F' to lower case, e.g. 'B' gives 11.
                    unit = unit << 4 | unsigned(std::isdigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                out += char16_t(unit);
                return true;
            }
            default:
                return false;
        }
    }

    int fd_;
    // The 64 KiB buffer lives inside the reader, so a JsonReader is that large wherever it is
    // placed.
    char buffer_[65536];
    std::size_t pos_ = 0, len_ = 0;
    bool failed_ = false;
};

}  // namespace

// Formats as UTC, e.g. 0 gives "1970-01-01T00:00:00Z".
std::string timeStamp(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Returns 0 for text that does not match the format exactly, trailing characters included; it
// reads back what timeStamp writes.
std::int64_t secondsOf(std::string_view stamp) {
    const std::string text(stamp);
    std::tm utc{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (end == nullptr || *end != '\0')
        return 0;
    return static_cast<std::int64_t>(timegm(&utc));
}

// One slot per member, indexed as index_.find and firstOf return them.
State::State(const std::vector<std::string_view>& members, const MemberIndex& index)
    : index_(index), slots_(members.size()) {}

// nullopt means loaded, or no file at all; any other outcome is a message for the user.
std::optional<std::string> State::load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return path + ": " + std::strerror(errno);
    }
    JsonReader in(fd);
    const std::string notState = path + ": not a state file of tessmoorquarvel-check";
    // Closes the file and blanks every slot, so a half-read file leaves nothing remembered.
    auto fail = [&](const std::string& why) {
        ::close(fd);
        // What was taken so far is no memory of the last run.
        for (Slot& s : slots_)
            s = Slot{};
        return std::optional<std::string>(why);
    };
    std::u16string key, value;
    bool formatSeen = false, versionSeen = false;
    // A read failure is told apart from content that is not JSON.
    if (!in.take('{'))
        return fail(in.failed() ? path + ": cannot read it" : notState);
    // Top-level keys may come in any order, and keys other than the three known ones are passed
    // over.
    if (!in.take('}')) {
        do {
            if (!in.string(key) || !in.take(':'))
                return fail(notState);
            if (key == u"format") {
                if (!in.string(value) || value != u"tessmoorquarvel-check state")
                    return fail(notState);
                formatSeen = true;
            } else if (key == u"version") {
                long long version = 0;
                if (!in.integer(version))
                    return fail(notState);
                if (version != kVersion)
                    return fail(path + ": a state file of another version");
                versionSeen = true;
            } else if (key == u"addresses") {
                if (!in.take('{'))
                    return fail(notState);
                // In a do-while, continue jumps to the take(',') condition, so an empty
                // "addresses" object goes on to the next top-level key.
                if (in.take('}'))
                    continue;
                do {
                    if (!in.string(key) || !in.take(':') || !in.take('{'))
                        return fail(notState);
                    const std::string address =
                        text::encode(QStringView(key.data(), qsizetype(key.size())));
                    const std::int64_t member = index_.find(address);
                    Slot ignored;
                    // An address not in the member list is still parsed, into a throwaway slot, so
                    // its syntax is checked all the same.
                    Slot& slot = member >= 0 ? slots_[std::size_t(member)] : ignored;
                    if (!in.take('}')) {
                        do {
                            std::u16string field;
                            if (!in.string(field) || !in.take(':'))
                                return fail(notState);
                            in.space();
                            if (field == u"verdict" || field == u"since" || field == u"checked") {
                                // A null field leaves the slot as it is; continue moves on to the
                                // comma check.
                                if (in.peek() == 'n') {
                                    long long none = 0;
                                    if (!in.integer(none))
                                        return fail(notState);
                                    continue;
                                }
                                if (!in.string(value))
                                    return fail(notState);
                                // Field values are converted to UTF-8 through Qt before
                                // verdictNamed or secondsOf read them.
                                const std::string text =
                                    QStringView(value.data(), qsizetype(value.size()))
                                        .toUtf8()
                                        .toStdString();
                                if (field == u"verdict") {
                                    const std::optional<Verdict> v = verdictNamed(text);
                                    if (!v)
                                        return fail(notState);
                                    slot.before = std::int8_t(*v);
                                } else {
                                    (field == u"since" ? slot.sinceBefore : slot.checkedBefore) =
                                        std::uint32_t(secondsOf(text));
                                }
                            } else if (!in.skip()) {
                                return fail(notState);
                            }
                        } while (in.take(','));
                        if (!in.take('}'))
                            return fail(notState);
                    }
                    // An address entry that leaves its slot without a verdict fails the whole
                    // file.
                    if (slot.before < 0)
                        return fail(notState);
                } while (in.take(','));
                if (!in.take('}'))
                    return fail(notState);
            } else if (!in.skip()) {
                return fail(notState);
            }
        } while (in.take(','));
        if (!in.take('}'))
            return fail(notState);
    }
    // Both the format and the version key are required, so an empty object fails too.
    if (!formatSeen || !versionSeen)
        return fail(notState);
    ::close(fd);
    return std::nullopt;
}

std::optional<State::Remembered> State::remembered(std::int64_t index) const {
    // Member numbers count from 1, and anything out of range gives nullopt.
    if (index < 1 || std::size_t(index) > slots_.size())
        return std::nullopt;
    // The slot read is the one firstOf names for this member, not necessarily slot index - 1.
    const Slot& s = slots_[index_.firstOf(std::size_t(index - 1))];
    if (s.before < 0)
        return std::nullopt;
    return Remembered{Verdict(s.before), s.sinceBefore, s.checkedBefore};
}

bool isJsonState(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat seen {};
    char head[64];
    ssize_t got = 0;
    if (::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode))
        got = ::read(fd, head, sizeof head);
    ::close(fd);
    // Only the first 64 bytes are looked at. A file that is empty or all whitespace within them
    // does not count as JSON.
    for (ssize_t i = 0; i < got; ++i) {
        if (head[i] == ' ' || head[i] == '\n' || head[i] == '\r' || head[i] == '\t')
            continue;
        return head[i] == '{';
    }
    return false;
}

std::optional<Verdict> State::previous(std::int64_t index) const {
    if (index < 1 || std::size_t(index) > slots_.size())
        return std::nullopt;
    // Same lookup as remembered, but it yields the verdict alone.
    const Slot& s = slots_[index_.firstOf(std::size_t(index - 1))];
    return s.before < 0 ? std::nullopt : std::optional(Verdict(s.before));
}

}  // namespace tq::cli
