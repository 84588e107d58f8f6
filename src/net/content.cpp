#include "net/content.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <utility>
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

// What one inflate call writes at most; it goes on to the next coding or the page at once.
constexpr std::size_t kPiece = 64 * 1024;
// Raw deflate has no header: until it has yielded a byte, the body may be plain bytes sent
// under a wrong name, so they are held to go to the page as they came. Deflate yields output
// within its first block, far sooner than this.
constexpr std::size_t kMaxHeldForRaw = 64 * 1024;

}  // namespace

struct ContentDecoder::Stage {
    enum class State {
        Sniff,        // waiting for the two bytes that tell whether a stream starts here
        Inflating,    // undoing a stream
        Ended,        // the stream is complete; anything after it is ignored
        PassThrough,  // not in this coding: the bytes are the page as far as it can be undone
        Dead,         // corrupt
    };
    Coding coding = Coding::Gzip;
    State state = State::Sniff;
    z_stream z{};
    bool zInit = false;
    bool recognised = false;
    bool firstMember = true;
    std::string held;  // the sniffed bytes; for raw deflate, everything until it yields a byte
    std::unique_ptr<char[]> out;

    ~Stage() {
        if (zInit)
            inflateEnd(&z);
    }
};

ContentDecoder::ContentDecoder(std::size_t maxSize) : maxSize_(maxSize) {}
ContentDecoder::~ContentDecoder() = default;

std::unique_ptr<ContentDecoder> ContentDecoder::forEncoding(std::string_view contentEncoding,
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
            return nullptr;
    }
    if (codings.empty())
        return nullptr;
    std::unique_ptr<ContentDecoder> d(new ContentDecoder(maxSize));
    d->stageCount_ = codings.size();
    d->stages_ = std::make_unique<Stage[]>(codings.size());
    for (std::size_t i = 0; i < codings.size(); ++i)
        d->stages_[i].coding = codings[codings.size() - 1 - i];
    return d;
}

bool ContentDecoder::decoded() const {
    return stageCount_ > 0 && stages_[0].recognised;
}

bool ContentDecoder::feed(std::string_view body, std::string& page) {
    return forward(0, body, page);
}

// Hands `bytes` to stage `stage`, or to the page after the last one.
bool ContentDecoder::forward(std::size_t stage, std::string_view bytes, std::string& page) {
    if (stage == stageCount_) {
        const std::size_t take = std::min(bytes.size(), maxSize_ - page.size());
        // Grown by doubling, but never past the limit: a buffer that doubled from just below
        // it would hold almost twice the limit.
        if (page.size() + take > page.capacity()) {
            const std::size_t doubled = std::max(page.capacity() * 2, std::size_t{16} << 10);
            page.reserve(std::max(page.size() + take, std::min(doubled, maxSize_)));
        }
        page.append(bytes.data(), take);
        if (take < bytes.size()) {
            fault_ = Fault::TooLarge;
            return false;
        }
        return true;
    }

    Stage& s = stages_[stage];
    for (;;) {
        switch (s.state) {
            case Stage::State::Ended:
                return true;
            case Stage::State::Dead:
                return false;
            case Stage::State::PassThrough:
                // What this coding cannot undo is the page as the codings before it left it.
                return bytes.empty() || forward(stageCount_, bytes, page);
            case Stage::State::Inflating: {
                if (bytes.empty())
                    return true;
                if (!s.recognised) {
                    if (s.held.size() + bytes.size() > kMaxHeldForRaw) {
                        s.recognised = true;
                        std::string().swap(s.held);
                    } else {
                        s.held.append(bytes);
                    }
                }
                std::string_view rest;
                if (!inflateSome(stage, bytes, page, rest))
                    return false;
                bytes = rest;
                continue;
            }
            case Stage::State::Sniff: {
                if (bytes.empty())
                    return true;
                const std::size_t need = std::min(2 - s.held.size(), bytes.size());
                s.held.append(bytes.substr(0, need));
                bytes.remove_prefix(need);
                if (s.held.size() < 2)
                    return true;
                int windowBits;
                if (s.coding == Coding::Gzip) {
                    if (!startsGzip(s.held)) {
                        if (!s.firstMember) {
                            // Bytes after the last member, as some servers pad: not the page.
                            s.state = Stage::State::Ended;
                            return true;
                        }
                        s.state = Stage::State::PassThrough;
                        const std::string held = std::exchange(s.held, std::string());
                        if (!forward(stageCount_, held, page))
                            return false;
                        continue;
                    }
                    windowBits = 16 + MAX_WBITS;
                } else {
                    // "deflate" means the zlib format, but servers send raw deflate under that
                    // name too.
                    windowBits = startsZlib(s.held) ? MAX_WBITS : -MAX_WBITS;
                }
                if (s.zInit) {
                    if (inflateReset(&s.z) != Z_OK)
                        throw std::bad_alloc();
                } else {
                    // Only a coding that gets a stream to undo costs its buffers.
                    s.out = std::make_unique<char[]>(kPiece);
                    if (inflateInit2(&s.z, windowBits) != Z_OK)
                        throw std::bad_alloc();
                    s.zInit = true;
                }
                s.recognised = s.recognised || windowBits != -MAX_WBITS;
                s.state = Stage::State::Inflating;
                // The sniffed bytes go in first; raw deflate keeps them held with what follows.
                const std::string sniffed =
                    s.recognised ? std::exchange(s.held, std::string()) : s.held;
                std::string_view rest;
                if (!inflateSome(stage, sniffed, page, rest))
                    return false;
                continue;
            }
        }
    }
}

bool ContentDecoder::inflateSome(std::size_t stage, std::string_view in, std::string& page,
                                 std::string_view& rest) {
    Stage& s = stages_[stage];
    rest = {};
    // zlib counts in 32 bits; larger inputs go in piecewise.
    constexpr std::size_t kMaxIn = std::size_t{1} << 30;
    auto refill = [&] {
        const std::size_t n = std::min(kMaxIn, in.size());
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        s.z.avail_in = static_cast<uInt>(n);
        in.remove_prefix(n);
    };
    refill();
    for (;;) {
        s.z.next_out = reinterpret_cast<Bytef*>(s.out.get());
        s.z.avail_out = static_cast<uInt>(kPiece);
        const int rc = inflate(&s.z, Z_NO_FLUSH);
        const std::size_t produced = kPiece - s.z.avail_out;
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            if (!s.recognised) {
                // Not raw deflate after all: the body is the page as it came.
                s.state = Stage::State::PassThrough;
                const std::string held = std::exchange(s.held, std::string());
                return forward(stageCount_, held, page);
            }
            // What decoded before the damaged spot is still the page.
            s.state = Stage::State::Dead;
            if (produced > 0 && !forward(stage + 1, std::string_view(s.out.get(), produced), page))
                return false;
            if (fault_ == Fault::None)
                fault_ = Fault::Corrupt;
            return false;
        }
        if (produced > 0) {
            if (!s.recognised) {
                s.recognised = true;
                std::string().swap(s.held);
            }
            if (!forward(stage + 1, std::string_view(s.out.get(), produced), page))
                return false;
        }
        if (rc == Z_STREAM_END) {
            s.recognised = true;
            std::string().swap(s.held);
            // A gzip body may hold several members one after another.
            s.state = s.coding == Coding::Gzip ? Stage::State::Sniff : Stage::State::Ended;
            s.firstMember = false;
            if (s.z.avail_in > 0)
                rest = std::string_view(reinterpret_cast<const char*>(s.z.next_in),
                                        s.z.avail_in + in.size());
            else
                rest = in;
            return true;
        }
        if (s.z.avail_out > 0) {
            // All of this input is in; what it yields has gone on.
            if (in.empty())
                return true;
            refill();
        }
    }
}

void ContentDecoder::finish(std::string& page) {
    for (std::size_t i = 0; i < stageCount_; ++i) {
        Stage& s = stages_[i];
        if (s.state == Stage::State::Sniff && s.firstMember && !s.held.empty()) {
            // Too short to tell: the page as it came.
            s.state = Stage::State::PassThrough;
            const std::string held = std::exchange(s.held, std::string());
            if (!forward(stageCount_, held, page))
                return;
        } else if (s.state == Stage::State::Inflating) {
            if (!s.recognised) {
                s.state = Stage::State::PassThrough;
                const std::string held = std::exchange(s.held, std::string());
                if (!forward(stageCount_, held, page))
                    return;
            } else if (fault_ == Fault::None) {
                fault_ = Fault::Cut;
            }
        }
    }
}

std::optional<std::string> decodeContent(std::string_view body, std::string_view contentEncoding,
                                         std::size_t maxSize) {
    std::unique_ptr<ContentDecoder> decoder = ContentDecoder::forEncoding(contentEncoding, maxSize);
    if (!decoder)
        return std::nullopt;
    std::string page;
    // In pieces the size a transfer hands over, so a whole body decodes as an arriving one does.
    constexpr std::size_t kArrival = 16 * 1024;
    bool more = true;
    for (std::size_t at = 0; more && at < body.size(); at += kArrival)
        more = decoder->feed(body.substr(at, kArrival), page);
    if (more)
        decoder->finish(page);
    if (!decoder->decoded())
        return std::nullopt;
    return page;
}

}  // namespace tq::check
