#include "check/content.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "text/bytes.h"

namespace tq::check {
namespace {

enum class Coding { Gzip, Deflate };

bool startsGzip(std::string_view s) {
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0x1F &&
           static_cast<unsigned char>(s[1]) == 0x8B;
}

// RFC 1950 header: method 8 with a window of at most 32 KiB, and the check bits.
bool startsZlib(std::string_view s) {
    if (s.size() < 2)
        return false;
    const auto cmf = static_cast<unsigned char>(s[0]), flg = static_cast<unsigned char>(s[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

struct Decoded {
    std::string bytes;
    bool recognised = false;  // the input was in this coding at all
};

Decoded inflateAll(std::string_view in, Coding coding, std::size_t maxSize) {
    Decoded d;
    int windowBits;
    if (coding == Coding::Gzip) {
        if (!startsGzip(in))
            return d;
        windowBits = 16 + MAX_WBITS;
    } else {
        // "deflate" means the zlib format, but servers send raw deflate under that name too.
        windowBits = startsZlib(in) ? MAX_WBITS : -MAX_WBITS;
    }
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return d;
    d.recognised = windowBits != -MAX_WBITS;

    // zlib counts in 32 bits; larger bodies are fed and drained piecewise.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::size_t fed = 0;
    auto feed = [&] {
        const std::size_t n = std::min(kPiece, in.size() - fed);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
        z.avail_in = static_cast<uInt>(n);
        fed += n;
    };
    feed();
    std::string& out = d.bytes;
    while (out.size() < maxSize) {
        if (z.avail_in == 0 && fed < in.size())
            feed();
        const std::size_t old = out.size();
        const std::size_t room =
            std::min({maxSize - old, std::max<std::size_t>(old, 64 * 1024), kPiece});
        out.resize(old + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(old + (room - z.avail_out));
        if (rc == Z_STREAM_END) {
            d.recognised = true;
            // A gzip body may hold several members one after another.
            const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
            if (coding == Coding::Gzip && (startsGzip(rest) || (rest.empty() && fed < in.size() &&
                                                                startsGzip(in.substr(fed))))) {
                if (inflateReset(&z) != Z_OK)
                    break;
                continue;
            }
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;  // corrupt: keep what came before
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == in.size())
            break;  // cut short
        if (out.size() > old)
            d.recognised = true;
    }
    inflateEnd(&z);
    return d;
}

}  // namespace

std::optional<std::string> decodeContent(std::string_view body, std::string_view contentEncoding,
                                         std::size_t maxSize) {
    // Codings are listed in the order they were applied.
    std::vector<Coding> codings;
    while (!contentEncoding.empty()) {
        const std::size_t comma = contentEncoding.find(',');
        const std::string_view name = text::trimAsciiSpace(contentEncoding.substr(0, comma));
        contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size()
                                                                      : comma + 1);
        if (name.empty() || text::equalsNoCase(name, "identity"))
            continue;
        if (text::equalsNoCase(name, "gzip") || text::equalsNoCase(name, "x-gzip"))
            codings.push_back(Coding::Gzip);
        else if (text::equalsNoCase(name, "deflate"))
            codings.push_back(Coding::Deflate);
        else
            return std::nullopt;
    }
    if (codings.empty())
        return std::nullopt;

    std::optional<std::string> result;
    for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
        Decoded d = inflateAll(result ? std::string_view(*result) : body, *coding, maxSize);
        if (!d.recognised)
            break;  // what was undone so far is what can be searched
        result = std::move(d.bytes);
    }
    return result;
}

}  // namespace tq::check
