// A label whose first paint was drawn on another thread shows the very pixels a plain label
// draws, and draws the text itself whenever what it shows differs from what was drawn ahead.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <functional>

#include "ui/drawnahead.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"

namespace {

using tq::ui::DrawnAheadLabel;
using tq::ui::TextDrawing;

const QColor kBlue{0, 136, 255};

// A paragraph that wraps, with Latin, digits, full-width punctuation and a forced line break.
TextDrawing paragraph() {
    return TextDrawing{QString::fromUtf16(u"本工具监控外链和网页文字是否还在: 外链存在!√√√, "
                                          u"外链掉了×××。\n2.比如广告,帖子,等等。SEO 123"),
                       20,
                       QFont::Normal,
                       kBlue,
                       QSize(300, 120),
                       int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextForceLeftToRight |
                           Qt::TextExpandTabs | Qt::TextWordWrap};
}

// Sets up a label as the window sets up its usage label, to show `drawing`.
void setUp(QLabel& label, const TextDrawing& drawing) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setFont(tq::ui::songTi(drawing.pixelSize, drawing.weight));
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, drawing.colour);
    label.setPalette(p);
    label.setText(drawing.text);
    label.resize(drawing.size);
}

// The label painted onto an opaque, uneven background, as over the window's page.
QImage paintedOver(QLabel& label) {
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * 3 + y * 5) & 255, 200));
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(DrawnAheadLabel, FirstPaintShowsThePixelsOfAPlainLabel) {
    const TextDrawing drawing = paragraph();
    QLabel plain;
    setUp(plain, drawing);
    DrawnAheadLabel ahead(drawing);
    setUp(ahead, drawing);
    ASSERT_EQ(ahead.drawingNow(), drawing);

    const QImage first = paintedOver(ahead);
    EXPECT_TRUE(ahead.paintedAhead());
    EXPECT_EQ(first, paintedOver(plain));
    // Later paints draw the text in place, to the same pixels.
    EXPECT_EQ(paintedOver(ahead), first);
}

TEST(DrawnAheadLabel, DrawsTheTextItselfWhenItShowsSomethingElse) {
    const std::pair<const char*, std::function<void(QLabel&)>> changes[] = {
        {"text", [](QLabel& l) { l.setText(l.text() + QStringLiteral("!")); }},
        {"colour",
         [](QLabel& l) {
             QPalette p = l.palette();
             p.setColor(QPalette::WindowText, Qt::red);
             l.setPalette(p);
         }},
        {"size", [](QLabel& l) { l.resize(l.width() - 40, l.height()); }},
        {"font", [](QLabel& l) { l.setFont(tq::ui::songTi(20, QFont::Bold)); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignCenter); }},
        {"margin", [](QLabel& l) { l.setMargin(3); }},
        {"rich text", [](QLabel& l) { l.setTextFormat(Qt::RichText); }},
        {"disabled", [](QLabel& l) { l.setEnabled(false); }},
    };
    for (const auto& [what, change] : changes) {
        QLabel plain;
        setUp(plain, paragraph());
        change(plain);
        DrawnAheadLabel ahead(paragraph());
        setUp(ahead, paragraph());
        change(ahead);
        EXPECT_EQ(paintedOver(ahead), paintedOver(plain)) << what;
        EXPECT_FALSE(ahead.paintedAhead()) << what;
    }
}

TEST(DrawnAheadLabel, TheWindowsUsageTextIsDrawnAhead) {
    tq::ui::MainWindow window;
    auto* usage = dynamic_cast<DrawnAheadLabel*>(window.controls().usageLabel);
    ASSERT_NE(usage, nullptr);
    QLabel plain;
    setUp(plain, *usage->drawingNow());
    EXPECT_EQ(paintedOver(*usage), paintedOver(plain));
    EXPECT_TRUE(usage->paintedAhead()) << "the window's set-up and the drawing made ahead differ";
}

}  // namespace
