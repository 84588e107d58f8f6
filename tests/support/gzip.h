#pragma once
// Compressed bodies for tests of pages that a server sends with a Content-Encoding.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tq::test {

// `data` in one stream: gzip by default, MAX_WBITS for zlib, -MAX_WBITS for raw deflate.
inline std::string compressed(std::string_view data, int windowBits = 16 + MAX_WBITS) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// A gzip stream of `size` zero bytes, made without holding them: a decompression bomb.
inline std::string gzippedZeros(std::uint64_t size) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::uint64_t left = size - z.total_in;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
        const int flush = left <= zeros.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// The 10-byte header that starts a gzip stream.
inline std::string gzipHeader() {
    return std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
}

// One stored (uncompressed) deflate block that is not the last: `data` (at most 65535 bytes)
// as it is. After gzipHeader(), any number of them is a gzip stream that has not ended yet, as
// long as a body that does not compress.
inline std::string storedBlock(std::string_view data) {
    const auto n = static_cast<std::uint16_t>(data.size());
    std::string block;
    block += '\0';
    block += static_cast<char>(n & 0xFF);
    block += static_cast<char>(n >> 8);
    block += static_cast<char>(~n & 0xFF);
    block += static_cast<char>((~n >> 8) & 0xFF);
    block += data;
    return block;
}

}  // namespace tq::test
