#include "text/bytes.h"

namespace tq::text {

std::string_view untilZero(std::string_view buffer) {
    return buffer.substr(0, buffer.find('\0'));
}

std::string untilZero(std::string buffer) {
    buffer.resize(untilZero(std::string_view(buffer)).size());
    return buffer;
}

std::string_view trimAsciiSpace(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (asciiLower(s[i]) != lower[i])
            return false;
    }
    return true;
}

}  // namespace tq::text
