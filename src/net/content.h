#pragma once
// Undoing a Content-Encoding that a server applied although the request asked for none: the
// search must see the page, not its compressed form.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tq::check {

// Far more than any page; a small body that inflates past it is a decompression bomb.
inline constexpr std::size_t kMaxDecodedContent = std::size_t{256} << 20;

// Undoes the coding while the body arrives, so a fetch never holds the compressed body and the
// page at once: what it holds is the page so far, zlib's window and one small buffer per coding.
class ContentDecoder {
public:
    // What kept the page from decoding whole.
    enum class Fault {
        None,
        Cut,       // the body ended inside the compressed stream
        Corrupt,   // the stream holds bytes that are no valid compressed data
        TooLarge,  // the page grew past the size limit; it is kept up to there
    };

    // For `contentEncoding` (the Content-Encoding header's value): gzip, x-gzip, deflate
    // (zlib-wrapped or raw), or a list of them applied in turn. Null when there is nothing to
    // undo or a coding we do not know: the body is then the page as it arrives.
    static std::unique_ptr<ContentDecoder> forEncoding(std::string_view contentEncoding,
                                                       std::size_t maxSize = kMaxDecodedContent);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // The next bytes of the body; the page bytes they yield are appended to `page`, which never
    // grows past the size limit. A body that is not in the named coding at all (no gzip or zlib
    // header, raw deflate that does not inflate) goes to `page` as it arrived; so does what a
    // coding further in the list cannot undo, after the codings before it were undone. False
    // once nothing more can reach the page (corrupt, or the limit reached): the rest of the
    // body need not be fetched. May throw std::bad_alloc; `page` then holds what fitted.
    bool feed(std::string_view body, std::string& page);
    // The body has ended: what zlib still holds goes to `page`, and a stream that did not end
    // is Cut.
    void finish(std::string& page);

    Fault fault() const { return fault_; }
    // The body was in the named coding (at least the first one to undo): `page` is decoded.
    bool decoded() const;

private:
    struct Stage;
    explicit ContentDecoder(std::size_t maxSize);
    bool forward(std::size_t stage, std::string_view bytes, std::string& page);
    // Runs `in` through stage `stage`'s inflate; `rest` is what follows the end of its stream.
    bool inflateSome(std::size_t stage, std::string_view in, std::string& page,
                     std::string_view& rest);

    std::size_t maxSize_;
    Fault fault_ = Fault::None;
    std::unique_ptr<Stage[]> stages_;
    std::size_t stageCount_ = 0;
};

// The whole `body` with `contentEncoding` undone, as ContentDecoder does it. Empty optional when
// there is nothing to undo or nothing that can be undone: the body is then searched as it
// arrived. A stream that is corrupt or cut short part-way gives the bytes decoded up to there,
// as a broken transfer gives the bytes that arrived. The result never exceeds `maxSize` bytes.
std::optional<std::string> decodeContent(std::string_view body, std::string_view contentEncoding,
                                         std::size_t maxSize = kMaxDecodedContent);

}  // namespace tq::check
