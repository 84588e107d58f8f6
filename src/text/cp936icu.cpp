/*
 * Builds the learnt code page 936 table by probing Qt's GBK converter. Each byte 0x80..0xFF, then
 * each lead/trail pair, goes through one acceptance test. The two loops share the `taken` set, so
 * the order of the loops decides which sequence keeps a character that both could claim.
 */
#include "text/cp936icu.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>
#include <set>

namespace tq::text::icu {

LearntTable learnTable() {
    LearntTable t;
    std::set<char16_t> taken;
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    auto accept = [&](const char* bytes, qsizetype n) -> char16_t {
        // A fresh decoder each time: a reused one keeps its error state after a reset.
        QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
        encoder.resetState();
        QString s = decoder.decode(QByteArrayView(bytes, n));
        if (decoder.hasError() || s.size() != 1)
            return 0;
        const char16_t c = s.at(0).unicode();
        // Sequences that decode to ASCII are dropped here, and a character already in `taken`
        // turns the later sequence into 0.
        if (c == 0xFFFD || QChar::isSurrogate(c) || c < 0x80 || taken.contains(c))
            return 0;
        QByteArray back = encoder.encode(QStringView(s));
        if (encoder.hasError() || back.size() != n || std::memcmp(back.constData(), bytes, n) != 0)
            return 0;
        taken.insert(c);
        return c;
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const char byte = char(b);
        t.singles[b - 0x80] = accept(&byte, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            // There are 191 trail values per lead (0x40..0xFE), so lead 0x82 with trail 0x41 lands
            // at 1 * 191 + 1 = 192.
            t.pairs[(lead - 0x81) * 191 + (trail - 0x40)] = accept(pair, 2);
        }
    }
    return t;
}

}  // namespace tq::text::icu
