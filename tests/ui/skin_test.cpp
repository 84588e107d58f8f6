// The skin is checked where users see it: on grabs of real widgets, at named pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialogs.h"
#include "ui/mainwindow.h"
#include "ui/skin/olivestyle.h"

namespace {

using tq::ui::skin::applySkin;

// Colours the tests expect the skin to draw. Every comparison goes through at(), so only the red,
// green and blue parts must match.
const QRgb kButtonBorder = qRgb(55, 98, 6);
const QRgb kDisabledCaption = qRgb(165, 162, 148);
const QRgb kCheckBorder = qRgb(24, 81, 132);
const QRgb kTick = qRgb(33, 162, 33);
const QRgb kEditFrame = qRgb(164, 185, 127);
const QRgb kEditBackground = qRgb(215, 240, 255);  // what the main window gives its edit boxes
const QRgb kHostBackground = qRgb(250, 200, 120);  // distinct from anything the skin draws

// Formats the RGB part as "#rrggbb", zero-padded to six hex digits, so a failed EXPECT_EQ prints
// readable colours. For example, kButtonBorder gives 55→37, 98→62, 6→06, which is "#376206".
std::string hex(QRgb c) {
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0')).toStdString();
}

// Forces alpha to 0xff so that a grabbed pixel equals a qRgb constant, whose alpha is already
// 0xff, whenever the RGB parts match.
QRgb at(const QImage& img, int x, int y) {
    return img.pixel(x, y) | 0xff000000u;
}

// Converts the grab to RGB32, so pixel() reads every grab in one format whatever format the
// platform's pixmap has.
QImage grabOf(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes 32 off each channel and stops at 0. For example, (20, 100, 240) becomes (0, 68, 208). The
// tests expect the borders of disabled controls in this shade of the palette's disabled Button
// colour.
QRgb darkenedBy32(QColor c) {
    return qRgb(qMax(0, c.red() - 32), qMax(0, c.green() - 32), qMax(0, c.blue() - 32));
}

// Pixels of one exact colour; only fully covered pixels of a glyph or line qualify, so the
// result does not depend on the background they are blended over.
std::set<std::pair<int, int>> pixelsOf(const QImage& img, QRgb colour, QRect area = {}) {
    // A default QRect is null, so leaving out `area` scans the whole image.
    if (area.isNull())
        area = img.rect();
    std::set<std::pair<int, int>> out;
    // right() and bottom() are the last column and row inside the rect, so both loops use <= to
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (at(img, x, y) == colour)
                out.insert({x, y});
    return out;
}

// Unites one-pixel rects. A null QRect united with a rect gives that rect, so the first pixel
// starts the bounds, and an empty set returns a null rect.
QRect boundsOf(const std::set<std::pair<int, int>>& pixels) {
    QRect r;
    for (auto [x, y] : pixels)
        r |= QRect(x, y, 1, 1);
    return r;
}

// A 20-pixel bold caption gives strokes wide enough to hold fully covered pixels, which pixelsOf
// needs to match an exact colour.
QFont bigCaptionFont() {
    QFont f = QApplication::font();
    f.setPixelSize(20);
    f.setBold(true);
    return f;
}

// A window to put the controls in, with a background the corners must blend into.
struct Host {
    // With autoFillBackground the host colour is painted into grabs, so a corner the skin leaves
    // unpainted shows kHostBackground.
    QWidget window;
    Host() {
        window.resize(300, 200);
        window.setAutoFillBackground(true);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, QColor(kHostBackground));
        window.setPalette(p);
    }
    // The arguments go first and the parent last. The window owns each widget, so it is deleted
    // with the Host, and the geometry is relative to the window.
    template <class W, class... Args>
    W* add(QRect geometry, Args&&... args) {
        auto* w = new W(std::forward<Args>(args)..., &window);
        w->setGeometry(geometry);
        return w;
    }
    void show() {
        // Processing events lets the show and the first layout and paint happen before the tests
        // grab pixels.
        window.show();
        QApplication::processEvents();
    }
};

// A button that existed before the skin was applied: the skin must reach it too.
QPointer<QWidget> gEarlyWindow;

// Builds and shows a window with a button, then calls applySkin. This ordering lets
// ReachesButtonsThatExistedBeforeIt check that the skin restyles widgets that were already on
// screen.
class SkinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto* early = new QWidget;
        early->resize(160, 60);
        auto* b = new QPushButton("Early", early);
        b->setObjectName("early");
        b->setGeometry(10, 10, 120, 32);
        early->show();
        QApplication::processEvents();
        gEarlyWindow = early;
        applySkin();
    }
    // If the window is already gone, the QPointer is null, and deleting null does nothing.
    void TearDown() override { delete gEarlyWindow.data(); }
};

// Registered during static initialisation. googletest owns the environment and runs its SetUp
// before the first test.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SkinEnvironment);

// Samples the midpoint of each edge and never a corner, because the corners show the parent's
// background. For a 120×32 button the points are (0,16), (119,16), (60,0) and (60,31).
void expectBorder(const QImage& img, QRgb colour, const std::string& what) {
    const int w = img.width(), h = img.height();
    const std::pair<int, int> mids[] = {{0, h / 2}, {w - 1, h / 2}, {w / 2, 0}, {w / 2, h - 1}};
    for (auto [x, y] : mids)
        EXPECT_EQ(hex(at(img, x, y)), hex(colour)) << what << " at " << x << "," << y;
}

TEST(Skin, AppliesAppWideAndSwitchesToQtDialogs) {
    EXPECT_TRUE(qobject_cast<tq::ui::skin::OliveStyle*>(QApplication::style()));
    EXPECT_TRUE(QApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    // A repeated call must leave an OliveStyle installed.
    applySkin();  // a second call keeps the same style object
    EXPECT_TRUE(qobject_cast<tq::ui::skin::OliveStyle*>(QApplication::style()));
}

TEST(Skin, ReachesButtonsThatExistedBeforeIt) {
    ASSERT_TRUE(gEarlyWindow);
    auto* b = gEarlyWindow->findChild<QPushButton*>("early");
    ASSERT_NE(b, nullptr);
    expectBorder(grabOf(*b), kButtonBorder, "early button");
}

struct ButtonCase {
    const char* name;
    std::function<void(QPushButton&)> setUp;
};

TEST(Skin, PushButtonBorderInEveryStateAndCornersShowTheParent) {
    const ButtonCase cases[] = {
        {"normal", [](QPushButton&) {}},
        {"pressed", [](QPushButton& b) { b.setDown(true); }},
        {"checked",
         [](QPushButton& b) {
             b.setCheckable(true);
             b.setChecked(true);
         }},
        {"default", [](QPushButton& b) { b.setDefault(true); }},
        {"focused", [](QPushButton& b) { b.setFocus(); }},
    };
    // Each case gets a fresh Host, so a default, down or focus state from one case cannot carry
    // into the next.
    for (const auto& c : cases) {
        Host host;
        auto* b = host.add<QPushButton>(QRect(10, 10, 120, 32), "OK");
        host.show();
        c.setUp(*b);
        expectBorder(grabOf(*b), kButtonBorder, c.name);
        const QImage window = grabOf(host.window);
        // The button's top-left and bottom-right pixels in window coordinates are (10,10) and
        // (129,41). The host colour there means the skin left the corners unpainted.
        EXPECT_EQ(hex(at(window, 10, 10)), hex(kHostBackground)) << c.name << ": corner";
        EXPECT_EQ(hex(at(window, 10 + 119, 10 + 31)), hex(kHostBackground)) << c.name;
    }
}

TEST(Skin, PushButtonCaptionBlackAndDisabledColours) {
    Host host;
    auto* on = host.add<QPushButton>(QRect(10, 10, 140, 36), "HIH");
    auto* off = host.add<QPushButton>(QRect(10, 60, 140, 36), "HIH");
    on->setFont(bigCaptionFont());
    off->setFont(bigCaptionFont());
    off->setEnabled(false);
    host.show();

    // On a 140×36 button this keeps a 4-pixel margin on every side (x 4..135, y 4..31), so the
    // border is never counted as caption.
    const QRect inside(4, 4, 132, 28);
    const QImage onImg = grabOf(*on);
    EXPECT_FALSE(pixelsOf(onImg, qRgb(0, 0, 0), inside).empty()) << "black caption";

    const QImage offImg = grabOf(*off);
    expectBorder(offImg, darkenedBy32(off->palette().color(QPalette::Disabled, QPalette::Button)),
                 "disabled button");
    EXPECT_FALSE(pixelsOf(offImg, kDisabledCaption, inside).empty()) << "disabled caption";
    // The disabled caption must have no black pixel left, only the disabled colour.
    EXPECT_TRUE(pixelsOf(offImg, qRgb(0, 0, 0), inside).empty());
}

TEST(Skin, PressedCaptionMovesOnePixelRightAndDownUntilReleased) {
    Host host;
    auto* b = host.add<QPushButton>(QRect(10, 10, 140, 36), "HIH");
    b->setFont(bigCaptionFont());
    host.show();
    const QRect inside(4, 4, 132, 28);
    const auto up = pixelsOf(grabOf(*b), qRgb(0, 0, 0), inside);
    ASSERT_FALSE(up.empty());

    // Compares the whole set of black pixels, not just their bounds, so any change in the glyphs
    // other than a (1,1) shift fails.
    b->setDown(true);
    const auto down = pixelsOf(grabOf(*b), qRgb(0, 0, 0), inside);
    std::set<std::pair<int, int>> shifted;
    for (auto [x, y] : up)
        shifted.insert({x + 1, y + 1});
    EXPECT_EQ(down, shifted);
    EXPECT_EQ(boundsOf(down), boundsOf(up).translated(1, 1));

    b->setDown(false);
    // Releasing the button must give back exactly the pixels it had before it was pressed.
    EXPECT_EQ(pixelsOf(grabOf(*b), qRgb(0, 0, 0), inside), up);
}

struct CheckCase {
    const char* name;
    Qt::LayoutDirection direction;
    bool checked;
    bool enabled;
};

TEST(Skin, CheckBoxIsA13PixelBoxWithGreenTick) {
    const CheckCase cases[] = {
        {"unchecked, box left", Qt::LeftToRight, false, true},
        {"checked, box left", Qt::LeftToRight, true, true},
        {"checked, text on the left", Qt::RightToLeft, true, true},
        {"disabled", Qt::LeftToRight, false, false},
    };
    for (const auto& c : cases) {
        Host host;
        auto* cb = host.add<QCheckBox>(QRect(10, 10, 200, 24), "Only dropped");
        cb->setLayoutDirection(c.direction);
        cb->setChecked(c.checked);
        cb->setEnabled(c.enabled);
        host.show();
        const QImage img = grabOf(*cb);

        const QRgb border =
            c.enabled ? kCheckBorder
                      : darkenedBy32(cb->palette().color(QPalette::Disabled, QPalette::Button));
        // The box is the bounding rect of every pixel in the border colour. Any other pixel in
        // that colour would widen it and fail the 13×13 size check.
        const QRect box = boundsOf(pixelsOf(img, border));
        ASSERT_EQ(box.size(), QSize(13, 13)) << c.name;
        // Checks every pixel of all four edges, not only the midpoints, so a gap or a rounded
        // corner in the square fails.
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(at(img, box.left() + i, box.top()), border) << c.name;
            EXPECT_EQ(at(img, box.left(), box.top() + i), border) << c.name;
            EXPECT_EQ(at(img, box.right(), box.top() + i), border) << c.name;
            EXPECT_EQ(at(img, box.left() + i, box.bottom()), border) << c.name;
        }
        // The box must lie fully in the left half with a left-to-right layout, and fully in the
        // right half when the direction is reversed.
        if (c.direction == Qt::LeftToRight) {
            EXPECT_LT(box.right(), img.width() / 2) << c.name;
        } else {
            EXPECT_GT(box.left(), img.width() / 2) << c.name;
        }

        // The 11×11 interior holds the tick if the box is checked, and no tick-coloured pixel if
        // it is not.
        const QRect inside = box.adjusted(1, 1, -1, -1);
        EXPECT_EQ(!pixelsOf(img, kTick, inside).empty(), c.checked) << c.name;
        if (!c.enabled) {
            // A disabled, unchecked box must be white in all 121 interior pixels.
            EXPECT_EQ(pixelsOf(img, qRgb(255, 255, 255), inside).size(), 11u * 11u) << c.name;
        }
    }
}

TEST(Skin, CheckBoxCaptionTakesThePaletteTextColourAndGreyWhenDisabled) {
    Host host;
    QPalette p = host.window.palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 160));
    auto* on = host.add<QCheckBox>(QRect(10, 10, 200, 30), "HIH");
    auto* off = host.add<QCheckBox>(QRect(10, 50, 200, 30), "HIH");
    for (auto* cb : {on, off}) {
        cb->setPalette(p);
        cb->setFont(bigCaptionFont());
    }
    off->setEnabled(false);
    host.show();

    // Starting at x 20 keeps the box at the left out of the search. The scan below uses the same
    // left edge.
    const QRect caption(20, 0, 180, 30);
    EXPECT_FALSE(pixelsOf(grabOf(*on), qRgb(0, 0, 160), caption).empty());

    const QImage offImg = grabOf(*off);
    EXPECT_TRUE(pixelsOf(offImg, qRgb(0, 0, 160), caption).empty());
    // Finds the darkest pure grey in the disabled caption. It must lie strictly between 64 and
    // 200, which rules out black and keeps the text readable.
    int darkest = 255;
    for (int y = 0; y < 30; ++y)
        for (int x = caption.left(); x < 200; ++x) {
            const QColor c = QColor::fromRgb(at(offImg, x, y));
            if (c.red() == c.green() && c.green() == c.blue())
                darkest = qMin(darkest, c.red());
        }
    EXPECT_GT(darkest, 64) << "grey, not black";
    EXPECT_LT(darkest, 200) << "still readable";
}

struct EditCase {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    bool readOnly;
    bool enabled;
};

TEST(Skin, EditBoxFrameIsAnOliveLineWithAnInnerLine) {
    auto lineEdit = [](QWidget* parent) { return new QLineEdit("text", parent); };
    auto plainEdit = [](QWidget* parent) { return new QPlainTextEdit("text", parent); };
    auto spinBox = [](QWidget* parent) { return new QSpinBox(parent); };
    const EditCase cases[] = {
        {"line edit", lineEdit, false, true},
        {"line edit, read-only", lineEdit, true, true},
        {"line edit, disabled", lineEdit, false, false},
        {"multi-line edit", plainEdit, false, true},
        {"multi-line edit, read-only", plainEdit, true, true},
        {"multi-line edit, disabled", plainEdit, false, false},
        {"spin box", spinBox, false, true},
        {"spin box, read-only", spinBox, true, true},
    };
    for (const auto& c : cases) {
        Host host;
        QWidget* edit = c.make(&host.window);
        edit->setGeometry(10, 10, 180, 40);
        // kEditBackground as the Base colour lets the inner line be told apart from the Button
        // colour used for read-only and disabled edits.
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, QColor(kEditBackground));
        edit->setPalette(p);
        // setReadOnly is not on QWidget, so each type is cast in turn. Only the cast that matches
        // the widget applies.
        if (auto* e = qobject_cast<QLineEdit*>(edit))
            e->setReadOnly(c.readOnly);
        if (auto* e = qobject_cast<QPlainTextEdit*>(edit))
            e->setReadOnly(c.readOnly);
        if (auto* e = qobject_cast<QAbstractSpinBox*>(edit))
            e->setReadOnly(c.readOnly);
        edit->setEnabled(c.enabled);
        host.show();

        const QImage img = grabOf(*edit);
        // The inner line shows the edit's own background only when the edit is enabled and
        // writable; otherwise it takes the Button colour of the matching palette group.
        const QPalette::ColorGroup group = c.enabled ? QPalette::Active : QPalette::Disabled;
        const QRgb outer = c.enabled ? kEditFrame : darkenedBy32(p.color(group, QPalette::Button));
        const QRgb inner = (c.enabled && !c.readOnly)
                               ? kEditBackground
                               : edit->palette().color(group, QPalette::Button).rgb();
        const int h = img.height();
        // Column 0 and row 0 must be the outer frame, and column 1 and row 1 the inner line. x 40
        // keeps the top samples away from the corners.
        EXPECT_EQ(hex(at(img, 0, h / 2)), hex(outer)) << c.name << ": left frame";
        EXPECT_EQ(hex(at(img, 40, 0)), hex(outer)) << c.name << ": top frame";
        EXPECT_EQ(hex(at(img, 1, h / 2)), hex(inner)) << c.name << ": left inner line";
        EXPECT_EQ(hex(at(img, 40, 1)), hex(inner)) << c.name << ": top inner line";
    }
}

TEST(Skin, FocusRectangleOnlyWhileFocused) {
    // The caption is blue so that the black dots of the focus rectangle stand out from it.
    Host host;
    QPalette p = host.window.palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 160));
    p.setColor(QPalette::ButtonText, QColor(0, 0, 160));
    auto* button = host.add<QPushButton>(QRect(10, 10, 120, 32), "OK");
    auto* check = host.add<QCheckBox>(QRect(10, 60, 200, 24), "Only dropped");
    check->setPalette(p);
    host.show();
    // Focus changes only take effect in an active window, so hasFocus is asserted before any
    // pixels are read.
    host.window.activateWindow();
    QApplication::processEvents();
    const QRgb dot = qRgb(0, 0, 0);
    // On the button the rectangle runs along row 3, clear of the caption.
    auto buttonDots = [&] { return pixelsOf(grabOf(*button), dot, QRect(4, 3, 112, 1)); };
    // Starting at x 16 leaves the box out, so a dot can only come from a focus rectangle around
    // the caption.
    auto checkDots = [&] { return pixelsOf(grabOf(*check), dot, QRect(16, 0, 184, 24)); };

    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    EXPECT_FALSE(buttonDots().empty());
    EXPECT_TRUE(checkDots().empty());
    check->setFocus();
    ASSERT_TRUE(check->hasFocus());
    EXPECT_TRUE(buttonDots().empty());
    EXPECT_FALSE(checkDots().empty());
}

// Opens a top-level window without blocking and returns its first enabled text push button.
QPushButton* firstTextButton(QWidget& window) {
    window.show();
    QApplication::processEvents();
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->isVisible() && b->isEnabled() && !b->text().isEmpty())
            return b;
    return nullptr;
}

TEST(Skin, MessageBoxOpenedLaterWearsTheSkin) {
    QMessageBox box(QMessageBox::Question, "Question", "Clear the list?",
                    QMessageBox::Yes | QMessageBox::No);
    QPushButton* b = firstTextButton(box);
    ASSERT_NE(b, nullptr);
    expectBorder(grabOf(*b), kButtonBorder, "message box button");
}

TEST(Skin, OpenDialogIsQtsOwnAndWearsTheSkin) {
    QFileDialog dialog(nullptr, QString(), QString(), "Text (*.txt)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A null button would mean no widget buttons, because AA_DontUseNativeDialogs, set by the
    // skin, is what makes Qt build its own dialog.
    QPushButton* b = firstTextButton(dialog);
    ASSERT_NE(b, nullptr) << "the dialog is Qt's own, with widget buttons";
    expectBorder(grabOf(*b), kButtonBorder, "open dialog button");

    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The file-name field's left edge must carry the olive frame like any other line edit.
    EXPECT_EQ(hex(at(grabOf(*name), 0, name->height() / 2)), hex(kEditFrame));
}

TEST(Skin, PictureButtonsAndToolButtonsKeepTheirOwnLook) {
    Host host;
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    auto* pictureButton = host.add<QPushButton>(QRect(10, 10, 40, 32), QIcon(picture), QString());
    auto* tool = host.add<QToolButton>(QRect(60, 10, 60, 32));
    tool->setText("Tool");
    tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
    host.show();
    // No pixel anywhere in either button may have the push-button border colour.
    EXPECT_TRUE(pixelsOf(grabOf(*pictureButton), kButtonBorder).empty());
    EXPECT_TRUE(pixelsOf(grabOf(*tool), kButtonBorder).empty());
}

// The skin leaves radio buttons, group boxes, editable combo boxes and the step buttons of spin
// boxes to the base style because no window of the program shows them. The kinds of `top` and
// everything in it that would show through unskinned.
std::vector<std::string> kindsLeftToTheBaseStyle(QWidget* top) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // The top widget is included, so a top-level widget of a skipped kind is caught too.
    widgets.prepend(top);
    std::vector<std::string> found;
    for (QWidget* w : widgets) {
        std::string kind;
        if (qobject_cast<QRadioButton*>(w))
            kind = "radio button";
        else if (qobject_cast<QGroupBox*>(w))
            kind = "group box";
        else if (qobject_cast<QAbstractSpinBox*>(w))
            kind = "spin box";
        else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
            kind = "editable combo box";
        // The object name is added to the kind so a failure shows which widget it was.
        if (!kind.empty())
            found.push_back(kind + " " + w->objectName().toStdString());
    }
    return found;
}

TEST(Skin, NoWindowOfTheProgramShowsAKindTheSkinLeavesAlone) {
    using tq::ui::Dialogs;
    // The main window is searched without being shown, since findChildren only needs it to be
    // built.
    tq::ui::MainWindow window;
    EXPECT_THAT(kindsLeftToTheBaseStyle(&window), ::testing::IsEmpty()) << "main window";

    Dialogs::resetSeam();
    for (const bool question : {false, true}) {
        bool seen = false;
        // The zero-delay timer fires inside the box's modal loop. `seen` proves it ran before
        // accept() closed the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_THAT(kindsLeftToTheBaseStyle(box), ::testing::IsEmpty()) << question;
            box->accept();
        });
        if (question)
            Dialogs::question("?");
        else
            Dialogs::notice("!");
        EXPECT_TRUE(seen) << question;
    }

    // The open dialog as the import command shows it, with its drop-down lists open.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        // Each list's popup is opened and closed before the search, so any widgets that only
        // appear once a list is shown are searched too.
        for (QComboBox* list : dialog->findChildren<QComboBox*>()) {
            list->showPopup();
            QApplication::processEvents();
            list->hidePopup();
        }
        EXPECT_THAT(kindsLeftToTheBaseStyle(dialog), ::testing::IsEmpty()) << "open dialog";
        dialog->reject();
    });
    tq::ui::OpenDialog openDialog;
    // The callback rejects the dialog, so choose() must return no file.
    EXPECT_EQ(openDialog.choose(), std::nullopt);
    EXPECT_TRUE(seen);
}

}  // namespace
