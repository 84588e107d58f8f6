#include "pass/split.h"

#include "text/bytes.h"

namespace tq::check {

// Neither CR nor LF can be the second byte of a double-byte character, so every CR LF pair
// stands at a character start and the walk reduces to a search for the pair.
static_assert(!text::isTrailByte('\r') && !text::isTrailByte('\n'));

std::vector<std::string_view> splitAddressList(std::string_view text) {
    std::vector<std::string_view> members;
    std::size_t start = 0;
    for (std::size_t cut; (cut = text.find("\r\n", start)) != std::string_view::npos;
         start = cut + 2)
        members.push_back(text.substr(start, cut - start));
    if (start < text.size())
        members.push_back(text.substr(start));
    return members;
}

}  // namespace tq::check
