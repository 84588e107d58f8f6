// A fetched page as the check sees it before the search: the UTF-8 test agrees with decoding each
// sequence, the charset decision follows a byte-order mark and the header over the page's own
// bytes, and undoing a Content-Encoding never returns more than its limit, whatever pieces the
// body arrives in. The first byte picks
// the Content-Type and Content-Encoding headers, the rest is the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/content.h"
#include "page/charset.h"
#include "referencefind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    constexpr std::string_view kTypes[] = {"", "text/html; charset=gbk",
                                           "text/html; charset=\"UTF-8\"", "text/html; charset=x"};
    constexpr std::string_view kCodings[] = {"gzip", "deflate", "gzip, deflate", "identity"};
    const std::string_view contentType = kTypes[data[0] & 3];
    const std::string_view coding = kCodings[(data[0] >> 2) & 3];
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

    constexpr std::size_t kLimit = 1 << 20;
    const auto decoded = tq::check::decodeContent(body, coding, kLimit);
    if (decoded)
        FUZZ_REQUIRE(decoded->size() <= kLimit);

    // The body as a transfer hands it over, in pieces whose size the first byte picks: the
    // same page as when it is undone whole. Raw deflate, which has no header, is left out: where
    // a body that is no deflate at all fails tells it from one that is, and that may fall
    // inside one piece or across two.
    const bool withHeader =
        coding.starts_with("gzip") ? body.starts_with("\x1F\x8B")
        : coding.starts_with("deflate")
            ? body.size() >= 2 && (std::uint8_t(body[0]) & 0x0F) == 8 &&
                  (std::uint8_t(body[0]) >> 4) <= 7 &&
                  ((std::uint8_t(body[0]) << 8) | std::uint8_t(body[1])) % 31 == 0
            : false;
    auto decoder = tq::check::ContentDecoder::forEncoding(coding, kLimit);
    if (decoder && withHeader) {
        const std::size_t piece = std::size_t{1} << (data[0] >> 4);
        std::string page;
        bool more = true;
        for (std::size_t at = 0; more && at < body.size(); at += piece)
            more = decoder->feed(body.substr(at, piece), page);
        if (more)
            decoder->finish(page);
        FUZZ_REQUIRE(page.size() <= kLimit);
        FUZZ_REQUIRE(decoder->decoded() == decoded.has_value());
        if (decoded)
            FUZZ_REQUIRE(page == *decoded);
    }
    return 0;
}
