// Splitting an address list loses and invents nothing: the members joined with CR LF give back
// the text (less a final CR LF), and no member holds a CR LF (no byte before a CR can take it
// as the second byte of a character).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pass/split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto members = tq::check::splitAddressList(text);

    std::string joined;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            joined += "\r\n";
        }
        joined += members[i];
    }
    FUZZ_REQUIRE(joined == text || joined + "\r\n" == text);
    FUZZ_REQUIRE(text.empty() == members.empty());

    for (std::string_view member : members)
        FUZZ_REQUIRE(member.find("\r\n") == std::string_view::npos);
    return 0;
}
