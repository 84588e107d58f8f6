/*
 * Builds the main window and checks it against the fixed layout. A table gives each control's
 * name, kind, tab, rectangle, text, colours and font, and one test walks it; other tests cover the
 * accessible names, the usage text, the window icon, the window flags, size and centring, and the
 * tab headers. Later tests show the window and drive it with simulated clicks and keys to check
 * Esc, Enter, Tab order, tab switching, and writes to hidden controls. Each of those cases builds
 * a fresh ShownWindow, so focus, text and visibility never carry over from an earlier case. Texts
 * go into widgets as GBK bytes through setBoxText and setLabelText, so expected Chinese strings
 * pass through gbk() before they are compared.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>
#include <memory>
#include <optional>

#include "ui/boxtext.h"
#include "ui/controlnames.h"
#include "ui/fonts.h"
#include "ui/linklabel.h"
#include "ui/mainwindow.h"
#include "ui/skin/olivestyle.h"
#include "ui/startahead.h"
#include "ui/tabcontrol.h"

namespace {

using tq::ui::MainWindow;
namespace names = tq::ui::names;

// Code page 936 bytes of a UTF-8 literal, made by Qt's own GBK table rather than by the
// program's codec, so a codec fault cannot hide a wrong start text.
std::string gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    // The whole string is encoded in one call; a QStringEncoder used this way is stateless per
    // call, so no partial sequence is left over.
    const QByteArray bytes = encoder(text);
    // The length is passed explicitly, so any zero byte in the encoded text stays in the
    // std::string instead of ending it.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// What a label shows once the program has written `text` into it.
QString labelShows(const QString& text) {
    // A parentless, never-shown label that only runs the program's own setLabelText. The expected
    // text therefore goes through the same byte-to-QString conversion as the window's labels,
    // while its input bytes come from Qt's GBK table.
    QLabel reference;
    tq::ui::setLabelText(&reference, gbk(text));
    return reference.text();
}

// Looks up a child of any depth by object name and type. EXPECT is used rather than ASSERT because
// a fatal assertion cannot return a value; a missing control is reported by name and the caller
// gets nullptr.
template <typename T>
T* control(const QWidget& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

struct ShownWindow {
    // Held by pointer so a test can read window.get() for QTest calls and still let the window die
    // with the ShownWindow at the end of each loop pass.
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    ShownWindow() {
        window->show();
        window->activateWindow();
        // Focus and key tests only work on the active window, so the wait comes before any key is
        // sent. A failure here is recorded without stopping the test.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void switchByClick(int tab) {
        QTabBar* headers = window->tabs()->headers();
        // Clicks the centre of the header, in the tab bar's own coordinates, so the switch runs
        // through the same mouse path a user takes, including whatever focus move the switch
        // makes.
        QTest::mouseClick(headers, Qt::LeftButton, {}, headers->tabRect(tab).center());
    }
    template <typename T = QWidget>
    T* get(const char16_t* name) {
        // The names are the UTF-16 constants from controlnames; T defaults to QWidget for callers
        // that only need focus or visibility.
        return control<T>(*window, QString::fromUtf16(name));
    }
};

// Chooses which group of widget checks applies. Link is checked as a LinkLabel and then falls
// through to every Label check.
enum class Kind { Link, Label, MultiLine, SingleLine, Button, CheckBox };

// One row per control. The rectangle is compared after a two-pixel shift into window coordinates,
// because the tab control sits at y = -2.
struct ControlCase {
    const char16_t* name;
    Kind kind;
    int tab;
    QRect tabRect;  // in the tab control's coordinates, header strip included
    const char16_t* text;
    QColor foreground;  // invalid: the system's colour
    QColor background;  // invalid: the system's colour
    int fontPixels;     // 0: the default font
    // Read only when fontPixels is nonzero; with a default font the row's weight is ignored.
    int fontWeight;
};

// A default-constructed QColor is invalid, which the rows use to say the palette keeps the
// system's colour.
const QColor kNone;
const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kGreen(0, 224, 128), kBlue(0, 136, 255);
const QColor kBox(215, 240, 255), kWhite(255, 255, 255);
// Short names for the tab indexes, so each table row fits its tab on one line.
constexpr int A = MainWindow::AddressTab, C = MainWindow::CheckTab, U = MainWindow::UsageTab;
// Shared by the three link labels, one per tab; all three sit at the same place on their own tab.
constexpr const char16_t* kMore = u"→→→查看更多SEO优化小工具";

// Worked shift: the address box is listed at (9, 41) in tab-control coordinates, so in the window
// it must sit at (9, 39). A null text, as in the usage label's row, skips the text check.
const ControlCase kControls[] = {
    {names::kAddressTabLink, Kind::Link, A, {249, 5, 200, 16}, kMore, kRed, kNone, 12, 700},
    {names::kAddressCaption,
     Kind::Label,
     A,
     {10, 29, 102, 13},
     u"被监控的地址：",
     kBlack,
     kNone,
     0,
     0},
    {names::kAddressBox, Kind::MultiLine, A, {9, 41, 810, 449}, u"", kBlack, kBox, 0, 0},
    {names::kCountCaption, Kind::Label, A, {13, 492, 59, 16}, u"地址个数：", kBlack, kNone, 0, 0},
    {names::kCountLabel, Kind::Label, A, {77, 492, 83, 16}, u"", kRed, kNone, 0, 0},
    {names::kCountButton, Kind::Button, A, {9, 510, 88, 24}, u"统计地址个数", kNone, kNone, 0, 0},
    {names::kImportButton, Kind::Button, A, {112, 510, 88, 24}, u"导入地址", kNone, kNone, 0, 0},
    {names::kClearAddressesButton,
     Kind::Button,
     A,
     {216, 510, 88, 24},
     u"清空地址",
     kNone,
     kNone,
     0,
     0},
    {names::kCopyButton, Kind::Button, A, {326, 510, 88, 24}, u"复制地址", kNone, kNone, 0, 0},
    {names::kSaveOnAddressTabButton,
     Kind::Button,
     A,
     {432, 510, 88, 24},
     u"保存配置",
     kNone,
     kNone,
     0,
     0},
    {names::kCheckTabLink, Kind::Link, C, {249, 5, 200, 16}, kMore, kRed, kNone, 12, 700},
    {names::kStartButton, Kind::Button, C, {452, 36, 80, 24}, u"开始检测", kNone, kNone, 0, 0},
    {names::kStopButton, Kind::Button, C, {535, 36, 80, 24}, u"停止检测", kNone, kNone, 0, 0},
    {names::kClearResultsButton,
     Kind::Button,
     C,
     {618, 36, 80, 24},
     u"清空结果",
     kNone,
     kNone,
     0,
     0},
    {names::kSaveOnCheckTabButton,
     Kind::Button,
     C,
     {704, 36, 80, 24},
     u"保存配置",
     kNone,
     kNone,
     0,
     0},
    {names::kFeatureBox, Kind::SingleLine, C, {83, 38, 357, 24}, u"", kBlack, kBox, 0, 0},
    {names::kFeatureCaption, Kind::Label, C, {7, 40, 72, 20}, u"特征字符串：", kBlack, kNone, 0, 0},
    {names::kOnlyDroppedBox,
     Kind::CheckBox,
     C,
     {456, 61, 121, 24},
     u"只列出掉了的链接",
     kBlack,
     kWhite,
     0,
     0},
    {names::kStatusCaption, Kind::Label, C, {7, 76, 61, 20}, u"检测状态：", kBlack, kNone, 0, 0},
    {names::kStatusLabel, Kind::Label, C, {79, 76, 552, 20}, u"未检测...", kRed, kNone, 0, 0},
    {names::kResultsCaption, Kind::Label, C, {7, 107, 100, 13}, u"检测结果：", kBlack, kNone, 0, 0},
    {names::kProgressLabel, Kind::Label, C, {77, 107, 291, 13}, u"\r\n", kGreen, kNone, 0, 0},
    {names::kResultsBox, Kind::MultiLine, C, {9, 122, 810, 411}, u"", kBlack, kBox, 0, 0},
    {names::kUsageTabLink, Kind::Link, U, {249, 5, 200, 16}, kMore, kRed, kNone, 12, 700},
    // The usage text is checked on its own below.
    {names::kUsageLabel, Kind::Label, U, {72, 82, 672, 248}, nullptr, kBlue, kNone, 20, 400},
};

TEST(MainWindow, EveryControlHasItsNameKindPlaceTextColourAndFont) {
    MainWindow window;
    // Nothing is shown, so isVisibleTo below reflects the tab control's own hiding, not the window
    // system.
    ASSERT_TRUE(window.isHidden()) << "the window is built hidden";
    const QWidget* tabs = window.tabs();
    ASSERT_EQ(tabs->objectName(), names::qt(names::kTabs));

    for (const ControlCase& c : kControls) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        // Searched from the window, so a control placed under a page widget would still be found,
        // and the parent check on the next line is what catches it.
        QWidget* w = window.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr);
        // Every control is a direct child of the tab control. tabOf then tells which tab a control
        // belongs to, because there are no per-page parents.
        EXPECT_EQ(w->parentWidget(), tabs);
        EXPECT_EQ(window.tabs()->tabOf(w), c.tab);
        // The usage tab is current at start, so only its controls count as visible. The window
        // itself stays hidden.
        EXPECT_EQ(w->isVisibleTo(&window), c.tab == U) << "only the usage tab is shown at start";
        EXPECT_TRUE(w->isEnabled());
        // Client coordinates are the tab control's, two pixels higher.
        EXPECT_EQ(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()), c.tabRect.translated(0, -2));

        const QPalette p = w->palette();
        switch (c.kind) {
            case Kind::Link:
                // Links must be LinkLabel instances; after this they are held to every plain-label
                // rule as well.
                ASSERT_TRUE(qobject_cast<tq::ui::LinkLabel*>(w));
                [[fallthrough]];
            case Kind::Label: {
                auto* l = qobject_cast<QLabel*>(w);
                ASSERT_NE(l, nullptr);
                if (c.text) {
                    // Compared through labelShows, so both sides went through the same conversion;
                    // a wrong text byte in the window still shows up as a mismatch.
                    EXPECT_EQ(l->text(), labelShows(QString::fromUtf16(c.text)));
                }
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << "a page address is never markup";
                EXPECT_FALSE(l->autoFillBackground()) << "labels are transparent";
                EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
                // Only the usage label wraps. Every other label keeps its text on one line.
                EXPECT_EQ(l->wordWrap(), name == names::kUsageLabel);
                if (c.kind == Kind::Link) {
                    EXPECT_EQ(l->alignment(), Qt::AlignCenter);
                    EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
                } else if (name == names::kUsageLabel) {
                    EXPECT_EQ(l->alignment(), Qt::AlignLeft | Qt::AlignTop);
                } else {
                    EXPECT_EQ(l->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
                }
                EXPECT_EQ(p.color(QPalette::WindowText), c.foreground);
                break;
            }
            case Kind::MultiLine: {
                auto* box = qobject_cast<QPlainTextEdit*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(box->toPlainText().isEmpty());
                EXPECT_FALSE(box->textCursor().hasSelection());
                EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
                EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
                EXPECT_FALSE(box->isReadOnly());
                EXPECT_EQ(box->frameWidth(), 1);
                // Zero is QPlainTextEdit's value for an unlimited block count.
                EXPECT_EQ(box->maximumBlockCount(), 0) << "no length limit";
                break;
            }
            case Kind::SingleLine: {
                auto* box = qobject_cast<QLineEdit*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(box->text().isEmpty());
                EXPECT_FALSE(box->isReadOnly());
                EXPECT_EQ(box->echoMode(), QLineEdit::Normal);
                // QLineEdit's own default limit is 32767, so this only holds when the window
                // raises the limit to the int maximum itself.
                EXPECT_EQ(box->maxLength(), std::numeric_limits<int>::max()) << "no length limit";
                EXPECT_TRUE(box->hasFrame());
                break;
            }
            case Kind::Button: {
                auto* b = qobject_cast<QPushButton*>(w);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->text(), QString::fromUtf16(c.text));
                EXPECT_FALSE(b->isDefault());
                EXPECT_FALSE(b->autoDefault());
                EXPECT_TRUE(b->icon().isNull());
                break;
            }
            case Kind::CheckBox: {
                auto* b = qobject_cast<QCheckBox*>(w);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->text(), QString::fromUtf16(c.text));
                EXPECT_FALSE(b->isChecked());
                EXPECT_FALSE(b->isTristate());
                EXPECT_TRUE(b->autoFillBackground()) << "white fills the whole rectangle";
                EXPECT_EQ(p.color(QPalette::WindowText), c.foreground);
                EXPECT_EQ(p.color(QPalette::Window), c.background);
                break;
            }
        }
        // Both edit kinds share these palette rules, so they are checked once after the per-kind
        // switch.
        if (c.kind == Kind::MultiLine || c.kind == Kind::SingleLine) {
            EXPECT_EQ(p.color(QPalette::Text), c.foreground);
            EXPECT_EQ(p.color(QPalette::Base), c.background);
            // The selection is drawn in the box's own colours while it lacks the focus.
            EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), c.background);
            EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), c.foreground);
        }
        // Labels and links must never be reached by Tab. Boxes, buttons and the check box must be.
        const bool tabStop = c.kind != Kind::Label && c.kind != Kind::Link;
        EXPECT_EQ(bool(w->focusPolicy() & Qt::TabFocus), tabStop);

        if (c.fontPixels == 0) {
            // Comparing with QApplication::font(w) means the control carries no font of its own.
            EXPECT_EQ(w->font(), QApplication::font(w)) << "default font";
        } else {
            // Styled controls must use the family that songTiFamily names, with the row's pixel
            // size and weight; point sizes are not used.
            EXPECT_EQ(w->font().family(), tq::ui::songTiFamily());
            EXPECT_EQ(w->font().pixelSize(), c.fontPixels);
            EXPECT_EQ(w->font().weight(), c.fontWeight);
        }
    }
}

TEST(MainWindow, EditBoxesAreNamedAfterTheirLabels) {
    MainWindow window;
    // Each accessible name is the caption label's text without its trailing full-width colon.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {names::kAddressBox, u"被监控的地址"},
        {names::kFeatureBox, u"特征字符串"},
        {names::kResultsBox, u"检测结果"},
    };
    for (const auto& [name, accessible] : cases) {
        EXPECT_EQ(control<QWidget>(window, QString::fromUtf16(name))->accessibleName(),
                  QString::fromUtf16(accessible));
    }
}

TEST(MainWindow, UsageTextIsTheOpeningSentenceAndThreeParagraphs) {
    MainWindow window;
    // The label shows the stored text after conversion, with each CR LF already turned into a
    // single newline, so a blank line between parts reads as "\n\n".
    const QString shown = control<QLabel>(window, names::qt(names::kUsageLabel))->text();
    const QStringList parts = shown.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 4) << shown.toStdString();
    EXPECT_FALSE(parts[0].isEmpty());
    // The opening sentence must be one unbroken line, so the first split comes exactly at the
    // first blank line.
    EXPECT_FALSE(parts[0].contains(QLatin1Char('\n')));
    EXPECT_EQ(parts[1],
              u"1.可以监控所有单向连接是否被去掉。比如。购买的连接，或者其他类型的连接。");
    EXPECT_EQ(
        parts[2],
        u"2.可以监控网页源码中某些特定字符是否还存在。比如广告,帖子,等等。可以最快时间知道自己"
        u"的广告或者帖子等是否被删除了,或者监控自己的帖子是否沉掉了。");
    EXPECT_EQ(parts[3], u"3.软件直接读取网页源码可以直接监控源码中是否有黑连接等等。");
    // The stored text separates them with CR LF pairs and ends with the last paragraph.
    const std::string bytes = tq::ui::usageText();
    // The raw stored bytes are GBK. If the opening sentence is N bytes in GBK, the CR LF CR LF
    // before "1." must start at byte N, which proves no other break or byte lies before it.
    EXPECT_EQ(bytes.find("\r\n\r\n1."), gbk(parts[0]).size());
    // The full-width full stop takes two bytes in GBK, so the text ends on it with no trailing
    // line break.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), gbk(QStringLiteral(u"。")));
}

// The window's icon leaves its largest picture unread until a size needs it; whatever is asked of
// it, in sizes between and beyond the pictures and in other modes, it draws as a plain icon holding
// all four pictures would.
TEST(MainWindow, WindowIconDrawsAsAPlainIconOfItsPictures) {
    QIcon plain;
    // The reference icon holds all four pictures up front; the icon under test must match it even
    // though its 256 picture is read only when needed.
    for (int size : {16, 32, 48, 256})
        plain.addPixmap(QPixmap::fromImage(tq::ui::windowIconImage(size)));
    const QIcon icon = tq::ui::makeWindowIcon();
    ASSERT_FALSE(icon.isNull());
    // The sizes are reported before any pixmap is drawn, so the unread largest picture must
    // already be listed.
    EXPECT_EQ(icon.availableSizes(), plain.availableSizes());
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
        // Sizes 24 and 64 fall between the pictures and 300 is beyond them. Each drawn image must
        // equal the reference pixel for pixel, in all three modes.
        for (int size : {16, 24, 32, 48, 64, 256, 300}) {
            const QImage drawn = icon.pixmap(size, mode).toImage();
            EXPECT_FALSE(drawn.isNull()) << size << " " << mode;
            EXPECT_EQ(drawn, plain.pixmap(size, mode).toImage()) << size << " " << mode;
        }
    }
}

TEST(MainWindow, WindowSettingsAndTabHeaders) {
    MainWindow window;
    // The title is compared exactly, trailing space included.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("TessmoorQuarvelV1.0 "));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    const QIcon icon = window.windowIcon();
    for (int size : {16, 32, 48, 256}) {
        // Asking for each listed size must give a pixmap of exactly that size, with no scaling to
        // a neighbour.
        EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;
    }

    window.show();
    // Frame margins are known only once the window system has exposed the window, so the size
    // checks wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The outer size holds whatever frame the window system draws.
    const QMargins frame = window.windowHandle()->frameMargins();
    // kOuterSize includes the frame. The client size is what remains after the frame margins,
    // whatever the window system draws.
    EXPECT_EQ(window.frameGeometry().size(), MainWindow::kOuterSize);
    EXPECT_EQ(window.size(), MainWindow::kOuterSize.shrunkBy(frame));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    // Centred on the screen's full geometry, not its available area, using the outer size.
    EXPECT_EQ(window.frameGeometry().topLeft(),
              tq::ui::centredOrigin(window.screen()->geometry(), MainWindow::kOuterSize));

    tq::ui::TabControl* tabs = window.tabs();
    // The tab control is raised by two pixels, which is why every control rectangle in the table
    // is shifted by -2.
    EXPECT_EQ(tabs->geometry(), QRect(0, -2, 829, 544));
    EXPECT_EQ(tabs->currentIndex(), MainWindow::UsageTab);
    QTabBar* headers = tabs->headers();
    EXPECT_EQ(headers->font().family(), tq::ui::songTiFamily());
    EXPECT_EQ(headers->font().pixelSize(), 12);
    EXPECT_EQ(headers->focusPolicy(), Qt::NoFocus);
    const std::pair<const char16_t*, const char16_t*> captions[] = {
        {u"需要监控的地址", u"这里填写需要被监控的外链地址"},
        {u"地址检测页面", u"这里是检测页面"},
        {u"用途说明", u""},
    };
    ASSERT_EQ(headers->count(), 3);
    // Headers start one pixel in and lie side by side, each starting where the previous one ended.
    int left = 1;
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(headers->tabText(tab), QString::fromUtf16(captions[tab].first));
        EXPECT_EQ(headers->tabToolTip(tab), QString::fromUtf16(captions[tab].second));
        const QRect header = headers->tabRect(tab).translated(headers->pos());
        // Width is the caption's text advance plus 11, but never under 50. A caption 45 pixels
        // wide gives a 56-pixel header; one 30 pixels wide is widened to 50.
        const int width =
            std::max(headers->fontMetrics().horizontalAdvance(headers->tabText(tab)) + 11, 50);
        EXPECT_EQ(header, QRect(left, 2, width, 20));
        left += width;
    }
    // The link labels start at x = 249 in the table, so the headers must leave room for them.
    EXPECT_LT(left, 249) << "the headers end before the link labels";
}

TEST(MainWindow, StartPositionIsCentredWithQuotientsRoundedTowardsZero) {
    struct Case {
        QRect screen;
        QPoint origin;
    };
    // The origin is (screen - outer) / 2 with C++ division truncating towards zero, and the cases
    // fit an outer size of 836 by 569. For 1920 by 1080 that gives 1084/2 = 542 and 511/2 = 255.
    // For 799 by 568 it gives -37/2 = -18 (flooring would give -19) and -1/2 = 0.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {542, 255}}, {{0, 0, 837, 570}, {0, 0}},  // 1/2 rounds down to 0
        {{0, 0, 800, 600}, {-18, 15}},                                 // -36/2
        {{0, 0, 799, 568}, {-18, 0}},  // -37/2 and -1/2 round towards zero, not down
        {{0, 0, 640, 480}, {-98, -44}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tq::ui::centredOrigin(c.screen, MainWindow::kOuterSize), c.origin)
            << c.screen.width() << "x" << c.screen.height();
    }
}

TEST(MainWindow, SongTiResolvesToAnInstalledChineseFace) {
    // Substitutions must be installed before the font is resolved, or the family name may match no
    // installed face.
    tq::ui::installFontSubstitutions();
    // QFontInfo reports the face actually matched, not the family that was asked for.
    const QFontInfo info(tq::ui::songTi(12));
    EXPECT_EQ(info.family(), QStringLiteral("AR PL UMing CN"));
    const QFontMetrics metrics(tq::ui::songTi(12));
    // Every header caption character and the arrow in the link text must be in the matched face,
    // so none of them is drawn from a fallback font.
    for (QChar c : QStringLiteral(u"需要监控的地址检测页面用途说明→")) {
        EXPECT_TRUE(metrics.inFont(c)) << int(c.unicode());
    }
}

TEST(MainWindowKeys, EscClosesTheWindowFromEveryKindOfControl) {
    for (const char16_t* name : {names::kAddressBox, names::kResultsBox, names::kFeatureBox,
                                 names::kStartButton, names::kOnlyDroppedBox}) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        // A fresh window each pass, because Esc hides it and a hidden window cannot take more key
        // clicks.
        ShownWindow w;
        // Switches to the control's own tab first, since a control on a hidden tab cannot take the
        // focus.
        w.switchByClick(w.window->tabs()->tabOf(w.get(name)));
        QWidget* target = w.get(name);
        target->setFocus();
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(w.window->isVisible());
    }
    ShownWindow w;  // the usage tab: nothing has the focus
    // With nothing focused, the key goes to the window itself and must still close it.
    QTest::keyClick(w.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(w.window->isVisible());
}

TEST(MainWindowKeys, EnterBreaksTheLineInMultiLineBoxesAndDoesNothingElsewhere) {
    for (const char16_t* name : {names::kAddressBox, names::kResultsBox}) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        ShownWindow w;
        auto* box = w.get<QPlainTextEdit>(name);
        w.switchByClick(w.window->tabs()->tabOf(box));
        tq::ui::setBoxText(box, "ab");
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(box, "c");
        // Return, keypad Enter and Shift+Return each add one break, and boxText reports each break
        // as CR LF: three breaks between "ab" and "c".
        EXPECT_EQ(tq::ui::boxText(box), "ab\r\n\r\n\r\nc");
        EXPECT_TRUE(box->hasFocus());

        // A selection is replaced by the break.
        tq::ui::setBoxText(box, "abc");
        QTextCursor selection = box->textCursor();
        selection.setPosition(1);
        selection.setPosition(2, QTextCursor::KeepAnchor);
        box->setTextCursor(selection);
        QTest::keyClick(box, Qt::Key_Return);
        // The selected "b" is replaced by the single break, leaving "a", CR LF, "c".
        EXPECT_EQ(tq::ui::boxText(box), "a\r\nc");
    }

    ShownWindow w;
    w.switchByClick(MainWindow::CheckTab);
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    // Spies on every push button in the window, hidden tabs included, so a press anywhere is
    // caught.
    for (QPushButton* b : w.window->findChildren<QPushButton*>()) {
        clicks.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
    }
    auto* feature = w.get<QLineEdit>(names::kFeatureBox);
    auto* onlyGone = w.get<QCheckBox>(names::kOnlyDroppedBox);
    tq::ui::setBoxText(feature, "feature");
    // One line box, one button and the check box. None of them may act on Enter or lose the focus.
    for (QWidget* focused : {static_cast<QWidget*>(feature), w.get(names::kStartButton),
                             static_cast<QWidget*>(onlyGone)}) {
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(focused->hasFocus()) << focused->objectName().toStdString();
    }
    EXPECT_EQ(tq::ui::boxText(feature), "feature");
    EXPECT_FALSE(onlyGone->isChecked());
    for (const auto& spy : clicks) {
        // Enter must not trigger any default or auto-default button.
        EXPECT_EQ(spy->count(), 0) << "no button is pressed by Enter";
    }
    EXPECT_TRUE(w.window->isVisible());
}

TEST(MainWindow, CheckBoxIsDrawnOnWhiteAcrossItsWholeRectangle) {
    ShownWindow w;
    w.switchByClick(MainWindow::CheckTab);
    auto* onlyGone = w.get<QCheckBox>(names::kOnlyDroppedBox);
    // grab() draws the check box on its own, so only its own background can fill the corners.
    const QImage image = onlyGone->grab().toImage();
    // Corners far from the box and the caption: only the control's own background shows there.
    for (const QPoint& p :
         {QPoint(image.width() - 2, 1), QPoint(image.width() - 2, image.height() - 2),
          QPoint(1, image.height() - 2)}) {
        // These corners lie away from the indicator and the caption, so only the filled background
        // shows there.
        EXPECT_EQ(image.pixelColor(p), QColor(255, 255, 255)) << p.x() << "," << p.y();
    }
}

TEST(MainWindowBoxes, ALongLineWrapsOnScreenButStaysOneLineOfTheText) {
    ShownWindow w;
    w.switchByClick(MainWindow::AddressTab);
    auto* addresses = w.get<QPlainTextEdit>(names::kAddressBox);
    std::string longLine = "http://www.example.com/";
    // 400 extra characters are far wider than the box, so the line has to wrap.
    longLine.append(400, 'a');
    tq::ui::setBoxText(addresses, longLine + "\r\nhttp://www.example.org/");
    // Lets the layout run, so lineCount reflects the box's real width.
    QApplication::processEvents();
    EXPECT_GT(addresses->document()->firstBlock().layout()->lineCount(), 1) << "wrapped";
    EXPECT_FALSE(addresses->horizontalScrollBar()->isVisible());
    // The wrap is only on screen: the text still holds the original two lines with one CR LF
    // between them.
    EXPECT_EQ(tq::ui::boxText(addresses), longLine + "\r\nhttp://www.example.org/");
}

TEST(MainWindowKeys, TabAndShiftTabWalkTheCurrentTabInOrderAndWrap) {
    // The expected Tab order of each tab; hidden tabs' controls must be skipped.
    const std::pair<int, std::vector<const char16_t*>> orders[] = {
        {MainWindow::AddressTab,
         {names::kAddressBox, names::kCountButton, names::kImportButton,
          names::kClearAddressesButton, names::kCopyButton, names::kSaveOnAddressTabButton}},
        {MainWindow::CheckTab,
         {names::kFeatureBox, names::kResultsBox, names::kStartButton, names::kStopButton,
          names::kClearResultsButton, names::kOnlyDroppedBox, names::kSaveOnCheckTabButton}},
    };
    for (const auto& [tab, names] : orders) {
        SCOPED_TRACE(tab);
        ShownWindow w;
        w.switchByClick(tab);
        const size_t n = names.size();
        w.get(names[0])->setFocus();
        for (size_t i = 1; i <= n; ++i) {  // forwards, past the end back to the first
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Moving forward n times from names[0] ends back on names[0], since n % n is 0.
            EXPECT_EQ(QApplication::focusWidget(), w.get(names[i % n])) << i;
        }
        for (size_t i = 1; i <= n; ++i) {  // backwards, past the first to the last
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            // Starting again from names[0], the index (2n - i) % n walks backwards. With n = 6, i
            // = 1 gives 11 % 6 = 5, the last control.
            EXPECT_EQ(QApplication::focusWidget(), w.get(names[(2 * n - i) % n])) << i;
        }
    }

    ShownWindow w;  // Tab in a multi-line box moves on and types nothing
    w.switchByClick(MainWindow::AddressTab);
    auto* addresses = w.get<QPlainTextEdit>(names::kAddressBox);
    addresses->setFocus();
    // In a multi-line box Tab moves the focus on; it must not insert a tab character.
    QTest::keyClick(addresses, Qt::Key_Tab);
    EXPECT_TRUE(addresses->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), w.get(names::kCountButton));
}

TEST(MainWindowTabs, SwitchingMovesTheFocusAndShowsOnlyThatTab) {
    ShownWindow w;
    tq::ui::TabControl* tabs = w.window->tabs();
    // Counts presses of the check tab's save button, to show where the focus landed after the
    // switch.
    QSignalSpy saves(w.get<QPushButton>(names::kSaveOnCheckTabButton), &QAbstractButton::clicked);

    w.switchByClick(MainWindow::CheckTab);
    // A switch by click puts the focus on the new tab's save button, which is last in its Tab
    // order.
    EXPECT_EQ(QApplication::focusWidget(), w.get(names::kSaveOnCheckTabButton));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(saves.count(), 1) << "Space after the switch presses the save button";

    w.switchByClick(MainWindow::AddressTab);
    EXPECT_EQ(QApplication::focusWidget(), w.get(names::kSaveOnAddressTabButton));

    // A click on the current header changes nothing.
    w.get(names::kAddressBox)->setFocus();
    w.switchByClick(MainWindow::AddressTab);
    EXPECT_EQ(QApplication::focusWidget(), w.get(names::kAddressBox));

    // No control of the usage tab takes the focus; typing reaches no hidden box.
    w.switchByClick(MainWindow::UsageTab);
    QWidget* focused = QApplication::focusWidget();
    // After switching to the usage tab, the focus is either nowhere or on a visible widget, never
    // on a hidden box.
    EXPECT_TRUE(focused == nullptr || focused->isVisible());
    QTest::keyClicks(w.window.get(), "x");
    EXPECT_TRUE(w.get<QPlainTextEdit>(names::kAddressBox)->toPlainText().isEmpty());

    // For each tab in turn, every control of that tab is visible and every control of the other
    // tabs is hidden.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        w.switchByClick(tab);
        for (int other = 0; other < tabs->count(); ++other) {
            for (QWidget* c : tabs->controls(other)) {
                EXPECT_EQ(c->isVisible(), other == tab) << c->objectName().toStdString();
            }
        }
    }
}

TEST(MainWindowTabs, HiddenTabControlsKeepBeingWrittenAndShowTheLatestText) {
    ShownWindow w;
    ASSERT_EQ(w.window->tabs()->currentIndex(), MainWindow::UsageTab);
    auto* status = w.get<QLabel>(names::kStatusLabel);
    auto* results = w.get<QPlainTextEdit>(names::kResultsBox);
    ASSERT_FALSE(status->isVisible());
    // Writes go to a hidden label and a hidden box while the usage tab is current, just as a pass
    // would write them.
    for (int i = 0; i < 3; ++i) {  // as a pass would: status, then a result line
        const std::string address = "http://127.0.0.1/" + std::to_string(i);
        tq::ui::setLabelText(status, address);
        tq::ui::appendBoxText(results, address + "----gone\r\n");
    }
    w.switchByClick(MainWindow::CheckTab);
    ASSERT_TRUE(status->isVisible());
    // The label shows only the last status written; the box below keeps every appended line, in
    // order.
    EXPECT_EQ(status->text(), QStringLiteral("http://127.0.0.1/2"));
    EXPECT_EQ(tq::ui::boxText(results),
              "http://127.0.0.1/0----gone\r\nhttp://127.0.0.1/1----gone\r\n"
              "http://127.0.0.1/2----gone\r\n");
}

// Not a check: writes a picture of each tab when TQ_SCREENSHOT_DIR names a folder
// (tools/screenshots.sh).
TEST(MainWindowScreenshots, EachTab) {
    const QString folder = qEnvironmentVariable("TQ_SCREENSHOT_DIR");
    // Without the folder the test is skipped rather than failed, so normal runs are unaffected.
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set TQ_SCREENSHOT_DIR to write screenshots";
    }
    // As the program shows it: the skin is laid on before the window is first shown.
    tq::ui::skin::applySkin();
    ShownWindow w;
    // Some content, as after a pass, so the pictures show how texts sit in the boxes.
    tq::ui::setBoxText(w.get<QPlainTextEdit>(names::kAddressBox),
                       "http://www.example.com/links.html\r\nhttp://www.example.org/friends.htm\r\n"
                       "http://bbs.example.net/thread-1024-1-1.html");
    tq::ui::setBoxText(w.get<QLineEdit>(names::kFeatureBox), "www.example.com");
    // Label and box texts go in as GBK bytes, the same way the program writes them.
    tq::ui::setLabelText(w.get<QLabel>(names::kCountLabel), gbk(QStringLiteral(u"3 个")));
    tq::ui::setBoxText(
        w.get<QPlainTextEdit>(names::kResultsBox),
        "http://www.example.com/links.html" + gbk(QStringLiteral(u"----外链存在!√√√\r\n")) +
            "http://www.example.org/friends.htm" + gbk(QStringLiteral(u"----外链掉了×××\r\n")));
    tq::ui::setLabelText(w.get<QLabel>(names::kStatusLabel),
                         "http://bbs.example.net/thread-1024-1-1.html");
    tq::ui::setLabelText(w.get<QLabel>(names::kProgressLabel),
                         gbk(QStringLiteral(u"正在检测请稍等...")));
    const std::pair<int, const char*> shots[] = {{MainWindow::AddressTab, "tab-address.png"},
                                                 {MainWindow::CheckTab, "tab-check.png"},
                                                 {MainWindow::UsageTab, "tab-usage.png"}};
    for (const auto& [tab, file] : shots) {
        // Each tab is reached by a real click, so the picture shows that tab's controls with the
        // focus where a click leaves it.
        w.switchByClick(tab);
        // Grabs the whole window client area into a PNG named after the tab. A failed save fails
        // the expectation.
        EXPECT_TRUE(w.window->grab().save(QDir(folder).filePath(QString::fromLatin1(file))));
    }
}

}  // namespace
