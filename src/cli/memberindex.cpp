/*
 * Builds a table of (FNV-1a hash, member) pairs, sorted so that an address is found by binary
 * search, and records for each member the first member with the same address. The constructor
 * sorts, then walks the runs of equal addresses to fill firstOf_; find() searches that same sorted
 * table.
 */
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
        // The tie on position puts the earliest member first in each run of one address. For
        // members "a", "b", "a", firstOf_ becomes {0, 1, 0}.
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

std::int64_t MemberIndex::find(std::string_view address) const {
    const std::uint32_t h = hashOf(address);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), h,
                               [](const auto& entry, std::uint32_t v) { return entry.first < v; });
    // Different addresses may share a hash, so the whole run of that hash is scanned. The first
    // entry with equal bytes is the lowest member.
    for (; it != entries_.end() && it->first == h; ++it) {
        if (members_[it->second] == address)
            return std::int64_t(it->second);
    }
    return -1;
}

}  // namespace tq::cli
