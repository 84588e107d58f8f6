#pragma once
// Reading the host of an address: a domain (mapped by IDNA when it is not plain ASCII), an IPv4
// address in any of the forms browsers accept, or an IPv6 address in brackets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::check {

inline constexpr std::size_t kMaxHost = 255;

struct HostReading {
    std::optional<std::string> host;  // as DNS and the request carry it; none when unusable
    std::string_view why;             // what is wrong with it, when it is unusable
};

// The host as written (`written`, bytes of the address) and as characters: `domain` is it in
// UTF-8 with every %XX decoded, or none when one of its bytes is no character. The length limit
// holds only when `limits` is set (for what the user wrote).
HostReading readHost(std::string_view written, const std::optional<std::string>& domain,
                     bool limits);

// The dot-separated labels of a host.
std::vector<std::string_view> labels(std::string_view host);

}  // namespace tq::check
