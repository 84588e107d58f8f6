#include "cli/memberindex.h"

#include <algorithm>

namespace tq::cli {

namespace {

// FNV-1a; two addresses with one hash are told apart by their bytes.
std::uint32_t hashOf(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

MemberIndex::MemberIndex(const std::vector<std::string_view>& members)
    : members_(members), firstOf_(members.size()) {
    entries_.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        entries_.emplace_back(hashOf(members[i]), std::uint32_t(i));
    std::sort(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        const std::string_view x = members_[a.second], y = members_[b.second];
        return x != y ? x < y : a.second < b.second;
    });
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto [hash, member] = entries_[i];
        const bool sameAsBefore = i > 0 && entries_[i - 1].first == hash &&
                                  members_[entries_[i - 1].second] == members_[member];
        if (!sameAsBefore)
            first = member;
        firstOf_[member] = first;
    }
}

std::size_t MemberIndex::runOf(std::string_view address) const {
    const std::uint32_t h = hashOf(address);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), h,
                               [](const auto& entry, std::uint32_t v) { return entry.first < v; });
    for (; it != entries_.end() && it->first == h; ++it) {
        if (members_[it->second] == address)
            return std::size_t(it - entries_.begin());
    }
    return entries_.size();
}

std::int64_t MemberIndex::find(std::string_view address) const {
    const std::size_t run = runOf(address);
    return run == entries_.size() ? -1 : std::int64_t(entries_[run].second);
}

std::int64_t MemberIndex::claim(std::string_view address) {
    const std::size_t run = runOf(address);
    if (run == entries_.size())
        return -1;
    if (claimed_.empty())
        claimed_.assign(entries_.size(), 0);
    const std::size_t next = run + claimed_[run];
    if (next >= entries_.size() || entries_[next].first != entries_[run].first ||
        members_[entries_[next].second] != address)
        return -1;
    ++claimed_[run];
    return entries_[next].second;
}

}  // namespace tq::cli
