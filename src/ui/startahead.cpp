#include "ui/startahead.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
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

// The pictures the first frame hands to the window system (MainWindow::setVisible). The largest
// one is decoded only when something asks for it, after that frame: it costs more than the three
// smaller ones together.
constexpr std::size_t kFirstFrameIcons = 3;
static_assert(kFirstFrameIcons + 1 == kIconSizes.size(), "one picture is left for later");
static_assert(kIconSizes[kFirstFrameIcons - 1] == kFirstFrameIconSize);

using IconImages = std::array<QImage, kFirstFrameIcons>;

QImage readIcon(int size) {
    // Without asking the image plugins: even for a named format, a reader that may detect
    // formats loads every plugin to ask it first.
    QImageReader reader(QStringLiteral(":/icons/tessmoorquarvel-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

IconImages readFirstFrameIcons() {
    IconImages images;
    for (std::size_t i = 0; i < kFirstFrameIcons; ++i)
        images[i] = readIcon(kIconSizes[i]);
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
                      return readFirstFrameIcons();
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
    for (std::size_t i = 0; i < kFirstFrameIcons; ++i) {
        if (kIconSizes[i] != size)
            continue;
        if (ahead().icons.valid())
            return ahead().icons.get()[i];
        static const IconImages readHere = readFirstFrameIcons();
        return readHere[i];
    }
    if (size == kIconSizes.back()) {
        static const QImage largest = readIcon(size);
        return largest;
    }
    return {};
}

namespace {

// The window icon in every size windowIconImage has, each picture taken from there when first
// drawn: listing the sizes decodes nothing.
class WindowIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        pictures(rect.size()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pictures(size).actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pictures(size).pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return {};
        QList<QSize> sizes;
        for (int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("tq_window_icon"); }
    QIconEngine* clone() const override { return new WindowIconEngine(*this); }

private:
    // The pictures a request for `size` may use: those of the first frame, and the largest when
    // `size` is beyond them.
    const QIcon& pictures(const QSize& size) {
        if (loaded_ == 0) {
            for (std::size_t i = 0; i < kFirstFrameIcons; ++i)
                pictures_.addPixmap(QPixmap::fromImage(windowIconImage(kIconSizes[i])));
            loaded_ = kFirstFrameIcons;
        }
        if (loaded_ < kIconSizes.size() &&
            (size.width() > kFirstFrameIconSize || size.height() > kFirstFrameIconSize)) {
            pictures_.addPixmap(QPixmap::fromImage(windowIconImage(kIconSizes.back())));
            loaded_ = kIconSizes.size();
        }
        return pictures_;
    }

    QIcon pictures_;
    std::size_t loaded_ = 0;
};

}  // namespace

QIcon makeWindowIcon() {
    return QIcon(new WindowIconEngine);
}

}  // namespace tq::ui
