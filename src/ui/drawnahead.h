#pragma once
// A plain-text label whose first paint is drawn ahead, on a thread of its own, while the window
// is still being built and mapped.
//
// Shaping and rasterising a paragraph of Chinese text at a large size costs more than the rest
// of the first frame together; Qt keeps its font engines and glyph caches per thread, so the
// window thread cannot simply be handed warm caches. Instead a helper thread draws the text,
// with the same font, colour, flags and rectangle the label will use, into a transparent image;
// the label's first paint lays that image over its background, which gives the very pixels
// drawing the text in place would (text is drawn source-over either way). Any later paint, and
// a first paint whose font, colour, size or text no longer match what was drawn ahead, draws
// the text itself as any label does.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QString>
#include <future>
#include <optional>

namespace tq::ui {

// What a label draws: its text in a font and colour, within a rectangle of `size` at the
// label's origin, aligned by `flags` (Qt::AlignmentFlag and Qt::TextFlag values).
struct TextDrawing {
    QString text;
    int pixelSize = 0;
    QFont::Weight weight = QFont::Normal;
    QColor colour;
    QSize size;
    int flags = 0;

    bool operator==(const TextDrawing&) const = default;
};

// Draws `drawing` the way QPainter::drawText does, into a transparent image of its size, in the
// window's one named face (songTi). Any thread; needs the application object.
QImage drawText(const TextDrawing& drawing);

class DrawnAheadLabel : public QLabel {
public:
    // Starts drawing `drawing` at once. The label itself is set up by its owner as for any
    // plain-text label; what it shows at its first paint decides whether the drawing is used.
    explicit DrawnAheadLabel(const TextDrawing& drawing, QWidget* parent = nullptr);
    ~DrawnAheadLabel() override;

    // What this label draws now, in the terms of TextDrawing; nullopt when it draws something a
    // TextDrawing cannot say (a frame, a margin, rich text, a mnemonic, a scaled screen...).
    std::optional<TextDrawing> drawingNow() const;

    // Whether the first paint laid the text drawn ahead; false until the label has been painted.
    bool paintedAhead() const { return paintedAhead_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextDrawing ahead_;
    std::future<QImage> image_;
    bool paintedAhead_ = false;
};

}  // namespace tq::ui
