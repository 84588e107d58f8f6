#include "net/cookies.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <utility>

#include "net/fetch.h"
#include "text/bytes.h"

namespace tq::check {

// The cookies a request to `host` may carry: those of the host itself, and those of the
// domains above it that were set for the whole domain. Loading counts as a use.
CookieStore::Lines CookieStore::load(std::string_view host) {
    const std::vector<std::string> domains = domainsAbove(host);
    const std::time_t now = std::time(nullptr);
    std::lock_guard lock(mutex_);
    std::vector<List::iterator> picked, expired;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        auto d = domains_.find(domains[i]);
        if (d == domains_.end())
            continue;
        for (const auto& [key, it] : d->second) {
            if (i > 0 && !key.wholeDomain)
                continue;
            (it->expires != 0 && it->expires < now ? expired : picked).push_back(it);
        }
    }
    Lines lines;
    lines.reserve(picked.size());
    for (List::iterator it : picked)
        lines.push_back(it->line);
    // Nothing below allocates, so a failure above leaves the store as it was.
    for (List::iterator it : expired)
        erase(it);
    // Oldest first, so the loaded cookies keep their order among themselves.
    std::sort(picked.begin(), picked.end(),
              [](List::iterator a, List::iterator b) { return a->used < b->used; });
    for (List::iterator it : picked)
        touch(it);
    return lines;
}

// The cookies for `host` (as load gives them) but those `known` holds already: a transfer
// that reaches another host keeps what it has, also what it dropped or changed on its way.
CookieStore::Lines CookieStore::loadNew(std::string_view host, const Lines& known) {
    Lines lines = load(host);
    std::set<Id> seen;
    for (const auto& l : known)
        if (std::optional<Parsed> p = parse(l))
            seen.insert(std::move(p->id));
    std::erase_if(lines, [&](const std::string& l) {
        const std::optional<Parsed> p = parse(l);
        return !p || seen.count(p->id) > 0;
    });
    return lines;
}

// Applies the difference between what a transfer started with and what it ended with, so
// concurrent transfers do not undo each other's cookies. The transfer's list also holds the
// cookies that hosts reached through redirects set; each goes to its own domain.
void CookieStore::merge(const Lines& before, const Lines& after) {
    std::map<Id, Seen> start, end;
    for (const auto& l : before)
        if (std::optional<Parsed> p = parse(l))
            start.emplace(std::move(p->id), Seen{&l, p->expires});
    for (const auto& l : after)
        if (std::optional<Parsed> p = parse(l))
            end.emplace(std::move(p->id), Seen{&l, p->expires});
    std::lock_guard lock(mutex_);
    for (const auto& [id, seen] : start) {
        if (end.count(id))
            continue;
        // Dropped by the transfer (expired or deleted by the server), unless another
        // transfer has set it anew meanwhile.
        if (auto it = find(id); it && (*it)->line == *seen.line)
            erase(*it);
    }
    const std::time_t now = std::time(nullptr);
    for (const auto& [id, seen] : end) {
        auto old = start.find(id);
        if (old != start.end() && *old->second.line == *seen.line)
            continue;
        // A cookie the server has just expired is a deletion, the latest word on it.
        if (seen.expires != 0 && seen.expires < now)
            erase(id);
        else
            put(id, seen);
    }
}

std::size_t CookieStore::size() const {
    std::lock_guard lock(mutex_);
    return lru_.size();
}

std::size_t CookieStore::size(std::string_view domain) const {
    const std::string name = text::asciiLowered(domain);
    std::lock_guard lock(mutex_);
    auto d = domains_.find(name);
    return d == domains_.end() ? 0 : d->second.size();
}

// The host and each domain above it: "a.b.example" gives itself, "b.example" and
// "example". An address given as numbers has no domains above it.
std::vector<std::string> CookieStore::domainsAbove(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    std::vector<std::string> domains{text::asciiLowered(host)};
    const bool numeric = host.find(':') != std::string_view::npos ||
                         host.find_first_not_of("0123456789.") == std::string_view::npos;
    if (numeric)
        return domains;
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos;
         dot = host.find('.', dot + 1))
        if (dot + 1 < host.size())
            domains.push_back(text::asciiLowered(host.substr(dot + 1)));
    return domains;
}

// domain, whole-domain flag, path, secure, expiry, name, value; the domain may carry an
// "#HttpOnly_" marker and a leading dot.
std::optional<CookieStore::Parsed> CookieStore::parse(std::string_view line) {
    constexpr std::string_view httpOnly = "#HttpOnly_";
    if (line.substr(0, httpOnly.size()) == httpOnly)
        line.remove_prefix(httpOnly.size());
    std::string_view f[7];
    for (int i = 0; i < 6; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        f[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    f[6] = line;
    std::string_view domain = f[0];
    if (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    Parsed p;
    p.id.domain = text::asciiLowered(domain);
    p.id.key = {f[1] == "TRUE", std::string(f[2]), std::string(f[5])};
    std::from_chars(f[4].data(), f[4].data() + f[4].size(), p.expires);
    return p;
}

// Makes the cookie the most recently used.
void CookieStore::touch(List::iterator it) noexcept {
    lru_.splice(lru_.begin(), lru_, it);
    it->used = ++clock_;
}

std::optional<CookieStore::List::iterator> CookieStore::find(const Id& id) {
    auto d = domains_.find(id.domain);
    if (d == domains_.end())
        return std::nullopt;
    auto c = d->second.find(id.key);
    if (c == d->second.end())
        return std::nullopt;
    return c->second;
}

void CookieStore::erase(const Id& id) noexcept {
    if (auto it = find(id))
        erase(*it);
}

void CookieStore::erase(List::iterator it) noexcept {
    auto d = domains_.find(it->id.domain);
    if (d != domains_.end()) {
        d->second.erase(it->id.key);
        if (d->second.empty())
            domains_.erase(d);
    }
    lru_.erase(it);
}

// Sets or replaces a cookie, then drops the least recently used ones beyond the bounds. On
// a failure to allocate, the store is left as it was.
void CookieStore::put(const Id& id, const Seen& seen) {
    if (auto it = find(id)) {
        (*it)->line = *seen.line;
        (*it)->expires = seen.expires;
        touch(*it);
        return;
    }
    lru_.push_front(Cookie{id, seen.expires, *seen.line, ++clock_});
    try {
        auto& cookies = domains_[id.domain];
        try {
            cookies.emplace(id.key, lru_.begin());
        } catch (...) {
            if (cookies.empty())
                domains_.erase(id.domain);
            throw;
        }
    } catch (...) {
        lru_.pop_front();
        throw;
    }
    bound(id.domain);
}

void CookieStore::bound(const std::string& domain) noexcept {
    auto d = domains_.find(domain);
    while (d != domains_.end() && d->second.size() > Fetcher::kMaxCookiesPerDomain) {
        auto oldest = d->second.begin();
        for (auto c = d->second.begin(); c != d->second.end(); ++c)
            if (c->second->used < oldest->second->used)
                oldest = c;
        erase(oldest->second);
    }
    while (lru_.size() > Fetcher::kMaxCookies)
        erase(std::prev(lru_.end()));
}

}  // namespace tq::check
