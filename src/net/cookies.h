#pragma once
// The process's cookies, one Netscape-format line per cookie as libcurl lists them. A share
// handle cannot carry them: libcurl's documentation of CURLSHOPT_SHARE says "It is not supported
// to share cookies between multiple concurrent threads". So the store is our own: each transfer
// is handed the cookies of its own host and the domains above it, and hands back only what it
// changed. Indexed by domain, a fetch pays for the cookies of its own host, not for the size of the
// whole store; bounded per domain and in all like a browser's, it cannot grow without end however
// many cookies the pages set.
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tq::check {

class CookieStore {
public:
    using Lines = std::vector<std::string>;

    // The cookies a request to `host` may carry: those of the host itself, and those of the
    // domains above it that were set for the whole domain. Loading counts as a use.
    Lines load(std::string_view host);

    // The cookies for `host` (as load gives them) but those `known` holds already: a transfer
    // that reaches another host keeps what it has, also what it dropped or changed on its way.
    Lines loadNew(std::string_view host, const Lines& known);

    // Applies the difference between what a transfer started with and what it ended with, so
    // concurrent transfers do not undo each other's cookies. The transfer's list also holds the
    // cookies that hosts reached through redirects set; each goes to its own domain.
    void merge(const Lines& before, const Lines& after);

    std::size_t size() const;

    std::size_t size(std::string_view domain) const;

private:
    // A cookie is told apart by its domain, whether it was set for the whole domain or the
    // host alone, its path and its name, as libcurl tells them apart.
    struct Key {
        bool wholeDomain = false;
        std::string path;
        std::string name;
        auto operator<=>(const Key&) const = default;
    };
    struct Id {
        std::string domain;  // lower case, no leading dot
        Key key;
        auto operator<=>(const Id&) const = default;
    };
    struct Parsed {
        Id id;
        std::time_t expires = 0;  // 0: ends with the process
    };
    struct Seen {
        const std::string* line;
        std::time_t expires;
    };
    struct Cookie {
        Id id;
        std::time_t expires;
        std::string line;
        std::uint64_t used;  // when it was last loaded or set; larger is more recent
    };
    using List = std::list<Cookie>;  // most recently used first

    // The host and each domain above it: "a.b.example" gives itself, "b.example" and
    // "example". An address given as numbers has no domains above it.
    static std::vector<std::string> domainsAbove(std::string_view host);

    // domain, whole-domain flag, path, secure, expiry, name, value; the domain may carry an
    // "#HttpOnly_" marker and a leading dot.
    static std::optional<Parsed> parse(std::string_view line);

    // Makes the cookie the most recently used.
    void touch(List::iterator it) noexcept;

    std::optional<List::iterator> find(const Id& id);

    void erase(const Id& id) noexcept;

    void erase(List::iterator it) noexcept;

    // Sets or replaces a cookie, then drops the least recently used ones beyond the bounds. On
    // a failure to allocate, the store is left as it was.
    void put(const Id& id, const Seen& seen);

    void bound(const std::string& domain) noexcept;

    mutable std::mutex mutex_;
    List lru_;
    std::unordered_map<std::string, std::map<Key, List::iterator>> domains_;
    std::uint64_t clock_ = 0;
};

}  // namespace tq::check
