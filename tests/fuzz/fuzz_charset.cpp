// A fetched page as the check sees it before the search: the UTF-8 test agrees with decoding each
// sequence, and the charset decision follows a byte-order mark and the header over the page's
// own bytes. The first byte picks the Content-Type header, the rest is the body.
#include <cstdint>
#include <string_view>

#include "check/charset.h"
#include "fuzz_check.h"
#include "referencefind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    constexpr std::string_view kTypes[] = {"", "text/html; charset=gbk",
                                           "text/html; charset=\"UTF-8\"", "text/html; charset=x"};
    const std::string_view contentType = kTypes[data[0] & 3];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    FUZZ_REQUIRE(tq::check::isValidUtf8(body) == tq::test::referenceValidUtf8(body));

    using tq::check::PageEncoding;
    const PageEncoding encoding = tq::check::pageEncoding(body, contentType);
    if (body.starts_with("\xEF\xBB\xBF"))
        FUZZ_REQUIRE(encoding == PageEncoding::Utf8);
    else if (body.starts_with("\xFE\xFF") || body.starts_with("\xFF\xFE"))
        FUZZ_REQUIRE(encoding == PageEncoding::Gbk);
    else if (contentType.find("gbk") != std::string_view::npos)
        FUZZ_REQUIRE(encoding == PageEncoding::Gbk);
    else if (contentType.find("UTF-8") != std::string_view::npos)
        FUZZ_REQUIRE(encoding == PageEncoding::Utf8);
    return 0;
}
