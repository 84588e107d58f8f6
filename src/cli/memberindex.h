#pragma once
// Finds the members of an address list by their address: a list may name one address more than
// once, and may hold hundreds of thousands, so the index costs a few bytes per member.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tq::cli {

class MemberIndex {
public:
    // The views must stay valid while the index is used.
    explicit MemberIndex(const std::vector<std::string_view>& members);
    MemberIndex(const MemberIndex&) = delete;
    MemberIndex& operator=(const MemberIndex&) = delete;

    std::size_t size() const { return firstOf_.size(); }
    // The first member (0-based) with the address of member `member`.
    std::uint32_t firstOf(std::size_t member) const { return firstOf_[member]; }
    // The first member with this address, or -1.
    std::int64_t find(std::string_view address) const;

private:
    const std::vector<std::string_view>& members_;
    // (hash of the address, member), members of one address side by side in list order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;
    std::vector<std::uint32_t> firstOf_;
};

}  // namespace tq::cli
