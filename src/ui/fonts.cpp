#include "ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <future>

#if defined(TQ_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace tq::ui {

namespace {

// Written once by startReadingFontConfiguration, on the window thread before any thread that
// reads it exists.
std::shared_future<void>& configurationRead() {
    static std::shared_future<void> read;
    return read;
}

}  // namespace

QString songTiFamily() {
    return QStringLiteral(u"宋体");
}

void installFontSubstitutions() {
    // Where the real face is installed (Windows, or a Linux machine with it), it wins:
    // substitutions are only consulted for families the database does not have.
    const QStringList replacements = {
        QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
        QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("WenQuanYi Zen Hei")};
    for (const QString& family : {songTiFamily(), QStringLiteral("SimSun")}) {
        if (QFont::substitutes(family).isEmpty()) {
            QFont::insertSubstitutions(family, replacements);
        }
    }
}

QFont songTi(int pixelSize, QFont::Weight weight) {
    QFont font(songTiFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void startReadingFontConfiguration() {
#if defined(TQ_HAVE_FONTCONFIG)
    // Qt's font database starts with FcInit too, and finds the configuration loaded.
    if (!configurationRead().valid())
        configurationRead() = std::async(std::launch::async, [] { FcInit(); }).share();
#endif
}

void awaitFontConfiguration() {
    if (configurationRead().valid())
        configurationRead().wait();
}

}  // namespace tq::ui
