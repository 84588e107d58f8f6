#pragma once
// Undoing a Content-Encoding that a server applied although the request asked for none: the
// search must see the page, not its compressed form.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tq::check {

// Far more than any page; a small body that inflates past it is a decompression bomb.
inline constexpr std::size_t kMaxDecodedContent = std::size_t{256} << 20;

// The body with `contentEncoding` (the Content-Encoding header's value) undone: gzip, x-gzip,
// deflate (zlib-wrapped or raw), or a list of them applied in turn. Empty optional when there is
// nothing to undo or nothing that can be undone (no header, identity, a coding we do not know,
// a body that is not in the named coding at all): the body is then searched as it arrived.
// A stream that is corrupt or cut short part-way gives the bytes decoded up to there, as a
// broken transfer gives the bytes that arrived. The result never exceeds `maxSize` bytes.
std::optional<std::string> decodeContent(std::string_view body, std::string_view contentEncoding,
                                         std::size_t maxSize = kMaxDecodedContent);

}  // namespace tq::check
