#include "ui/drawnahead.h"

#include <QPainter>
#include <QStyleOption>
#include <system_error>

#include "ui/fonts.h"
#include "ui/startahead.h"

namespace tq::ui {

QImage drawText(const TextDrawing& drawing) {
    // The font configuration is read once for the process; this thread must not read it a
    // second time beside the thread that is already reading it.
    awaitFontConfiguration();
    QImage image(drawing.size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(songTi(drawing.pixelSize, drawing.weight));
    painter.setPen(drawing.colour);
    painter.drawText(QRect(QPoint(0, 0), drawing.size), drawing.flags, drawing.text);
    return image;
}

namespace {

std::future<QImage> drawAhead(const TextDrawing& drawing) {
    try {
        return std::async(std::launch::async, [drawing] { return drawText(drawing); });
    } catch (const std::system_error&) {
        // No thread to spare: the first paint draws the text itself, as any later one does.
        return {};
    }
}

}  // namespace

DrawnAheadLabel::DrawnAheadLabel(const TextDrawing& drawing, QWidget* parent)
    : QLabel(parent), ahead_(drawing), image_(drawAhead(drawing)) {}

// Waits for the helper if it is still drawing: it touches nothing of the label.
DrawnAheadLabel::~DrawnAheadLabel() = default;

std::optional<TextDrawing> DrawnAheadLabel::drawingNow() const {
    // What QLabel::paintEvent does for a plain text without frame, margin, indent or buddy: the
    // style draws the text with the foreground role's brush into the contents rectangle.
    if (textFormat() != Qt::PlainText || frameWidth() != 0 || margin() != 0 || indent() > 0 ||
        !contentsMargins().isNull() || buddy() || !isEnabled() || devicePixelRatioF() != 1.0 ||
        text().isRightToLeft())
        return std::nullopt;
    QStyleOption option;
    option.initFrom(this);
    const QBrush brush = option.palette.brush(foregroundRole());
    if (brush.style() != Qt::SolidPattern)
        return std::nullopt;
    const QFont f = font();
    if (f.pixelSize() <= 0 || f != songTi(f.pixelSize(), QFont::Weight(f.weight())))
        return std::nullopt;
    int flags = int(alignment()) | Qt::TextForceLeftToRight | Qt::TextExpandTabs;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    return TextDrawing{text(),        f.pixelSize(), QFont::Weight(f.weight()),
                       brush.color(), size(),        flags};
}

void DrawnAheadLabel::paintEvent(QPaintEvent* event) {
    if (image_.valid()) {
        // Waits when the helper is still drawing: what it has left costs less than drawing the
        // text here, and it waits for nothing itself.
        const QImage image = image_.get();
        if (!image.isNull() && drawingNow() == ahead_) {
            QPainter painter(this);
            painter.drawImage(0, 0, image);
            paintedAhead_ = true;
            return;
        }
    }
    QLabel::paintEvent(event);
}

}  // namespace tq::ui
