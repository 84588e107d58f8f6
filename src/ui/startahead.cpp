#include "ui/startahead.h"

#include <QImageReader>
#include <QString>
#include <QThread>
#include <array>
#include <future>
#include <system_error>

#if defined(TQ_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace tq::ui {

namespace {

constexpr std::array<int, 4> kIconSizes{16, 32, 48, 256};

using IconImages = std::array<QImage, kIconSizes.size()>;

IconImages readIcons() {
    IconImages images;
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        // Without asking the image plugins: even for a named format, a reader that may detect
        // formats loads every plugin to ask it first.
        QImageReader reader(QStringLiteral(":/icons/tessmoorquarvel-%1.png").arg(kIconSizes[i]),
                            "png");
        reader.setAutoDetectImageFormat(false);
        images[i] = reader.read();
    }
    return images;
}

// Written once by startReadingAhead, on the window thread before any thread that reads them
// exists.
struct Ahead {
    std::shared_future<void> fonts;
    std::shared_future<IconImages> icons;
};

Ahead& ahead() {
    static Ahead a;
    return a;
}

}  // namespace

void startReadingAhead() {
    Ahead& a = ahead();
    if (a.icons.valid())
        return;
    // Qt takes the first thread that makes one of its objects for the main thread; the reader
    // below makes some (a file for each picture), so this thread must be known to Qt first.
    (void)QThread::currentThread();
    std::promise<void> fontsRead;
    std::shared_future<void> fonts = fontsRead.get_future().share();
    try {
        a.icons = std::async(std::launch::async, [fontsRead = std::move(fontsRead)]() mutable {
        // Qt's font database starts with FcInit too, and finds the configuration
        // loaded. The fonts first: the window measures text before it sets its icon.
#if defined(TQ_HAVE_FONTCONFIG)
                      FcInit();
#endif
                      fontsRead.set_value();
                      return readIcons();
                  }).share();
        a.fonts = std::move(fonts);
    } catch (const std::system_error&) {
        // No thread to spare: the fonts and icons are read on this thread when first needed.
    }
}

void awaitFontConfiguration() {
    if (ahead().fonts.valid())
        ahead().fonts.wait();
}

QImage windowIconImage(int size) {
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        if (kIconSizes[i] != size)
            continue;
        if (ahead().icons.valid())
            return ahead().icons.get()[i];
        static const IconImages readHere = readIcons();
        return readHere[i];
    }
    return {};
}

}  // namespace tq::ui
