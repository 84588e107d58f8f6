#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <QTimer>
#include <QWindow>
#include <limits>
#include <utility>

#include "outcome/texts.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/controlnames.h"
#include "ui/drawnahead.h"
#include "ui/fonts.h"
#include "ui/linklabel.h"
#include "ui/startahead.h"
#include "ui/tabcontrol.h"
#include "ui/windowtexts.h"

namespace tq::ui {

namespace {

const QColor kBlack{0, 0, 0};
const QColor kRed{255, 0, 0};
const QColor kGreen{0, 224, 128};
const QColor kUsageBlue{0, 136, 255};
const QColor kBoxBackground{215, 240, 255};
const QColor kWhite{255, 255, 255};

// The tab control lies two pixels above the client area; its top two pixels are not seen.
const QRect kTabControlRect{0, -2, 829, 544};

// The usage label, within the tab control.
const QRect kUsageRect{72, 82, 672, 248};
constexpr int kUsagePixelSize = 20;

// The usage label's text as the label shows it: here a CR LF pair does start a new line.
QString usageLabelText() {
    return text::decode(usageText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// What the usage label draws, as its first paint will find it set up (buildUsageTab).
TextDrawing usageDrawing() {
    return TextDrawing{usageLabelText(),
                       kUsagePixelSize,
                       QFont::Normal,
                       kUsageBlue,
                       kUsageRect.size(),
                       int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextForceLeftToRight |
                           Qt::TextExpandTabs | Qt::TextWordWrap};
}

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
}

void styleEditBox(QWidget* box) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, kBoxBackground);
    p.setColor(QPalette::Text, kBlack);
    // No selection is seen while the box does not have the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, kBoxBackground);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, kBlack);
    box->setPalette(p);
    box->setFocusPolicy(Qt::StrongFocus);
}

QPlainTextEdit* multiLineBox(QWidget* parent, const char16_t* name) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(names::qt(name));
    styleEditBox(box);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFrameShadow(QFrame::Plain);
    box->setLineWidth(1);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setTabChangesFocus(true);
    box->setMaximumBlockCount(0);
    return box;
}

QLabel* label(QWidget* parent, const char16_t* name, std::string_view text, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(names::qt(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(false);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setFocusPolicy(Qt::NoFocus);
    setColour(l, QPalette::WindowText, colour);
    setLabelText(l, text);
    return l;
}

QLabel* label(QWidget* parent, const char16_t* name, const char16_t* text, const QColor& colour) {
    // The label keeps code page 936 bytes, which its text is read back as.
    return label(parent, name, text::encode(QStringView(text)), colour);
}

QPushButton* button(QWidget* parent, const char16_t* name, const char16_t* caption) {
    auto* b = new QPushButton(QString::fromUtf16(caption), parent);
    b->setObjectName(names::qt(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

LinkLabel* linkLabel(QWidget* parent, const char16_t* name) {
    auto* l = new LinkLabel(QUrl(QString::fromLatin1(check::kPublisherUrl)), parent);
    l->setObjectName(names::qt(name));
    setLabelText(l, text::encode(QStringView(texts::kMoreTools)));
    return l;
}

// The label that names an edit box names it to screen readers too, without its colon.
void nameAfter(QWidget* box, const QLabel* caption) {
    QString name = caption->text();
    while (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    box->setAccessibleName(name);
}

bool isEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

QPoint centredOrigin(const QRect& screen, QSize outer) {
    // Halves round towards zero, as C++ divides integers: an odd pixel left over goes to the right
    // or the bottom, and a window larger than the screen overhangs both sides alike.
    return {screen.x() + (screen.width() - outer.width()) / 2,
            screen.y() + (screen.height() - outer.height()) / 2};
}

std::string usageText() {
    // The opening sentence and the hint after it stay one line of the label.
    const QString gap = QStringLiteral("\r\n\r\n");
    return text::encode(
        QString::fromUtf16(texts::kUsageIntro) + QString::fromUtf16(texts::kUsageHoverTellsWhy) +
        gap + QString::fromUtf16(texts::kUsage1) + gap + QString::fromUtf16(texts::kUsage2) + gap +
        QString::fromUtf16(texts::kUsage3));
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    installFontSubstitutions();

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf16(texts::kTitle));
    setFocusPolicy(Qt::NoFocus);

    // Until the real frame is known the client area is the whole outer size; fitToFrame()
    // takes the frame off once the window system reports it.
    setFixedSize(kOuterSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(centredOrigin(screen->geometry(), kOuterSize));
    }

    TabControl* tabs = c_.tabs = new TabControl(this);
    tabs->setObjectName(names::qt(names::kTabs));
    tabs->setGeometry(kTabControlRect);
    // Made first, so that its text is drawn ahead while the rest of the window is built; it is
    // set up and placed with the usage tab.
    c_.usageLabel = new DrawnAheadLabel(usageDrawing(), tabs);

    // The configuration that start-up may be reading still: the tab headers measure text next.
    awaitFontConfiguration();
    tabs->addTab(QString::fromUtf16(texts::kTabAddress), QString::fromUtf16(texts::kTabAddressTip));
    tabs->addTab(QString::fromUtf16(texts::kTabCheck), QString::fromUtf16(texts::kTabCheckTip));
    tabs->addTab(QString::fromUtf16(texts::kTabUsage), QString());
    tabOrder_.resize(tabs->count());

    setWindowIcon(makeWindowIcon());

    buildAddressTab();
    buildCheckTab();
    buildUsageTab();

    tabs->setCurrentIndex(UsageTab);
    connect(tabs, &TabControl::currentChanged, this, &MainWindow::onTabSwitched);

    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    installEventFilter(this);
}

void MainWindow::buildAddressTab() {
    TabControl* t = c_.tabs;
    const int tab = AddressTab;
    c_.addressTabLink = t->place(tab, linkLabel(t, names::kAddressTabLink), {249, 5, 200, 16});
    c_.addressCaption = t->place(
        tab, label(t, names::kAddressCaption, texts::kMonitoredLabel, kBlack), {10, 29, 102, 13});
    c_.addressBox = t->place(tab, multiLineBox(t, names::kAddressBox), {9, 41, 810, 449});
    nameAfter(c_.addressBox, c_.addressCaption);
    c_.countCaption = t->place(tab, label(t, names::kCountCaption, texts::kCountCaption, kBlack),
                               {13, 492, 59, 16});
    c_.countLabel = t->place(tab, label(t, names::kCountLabel, "", kRed), {77, 492, 83, 16});
    c_.count = t->place(tab, button(t, names::kCountButton, texts::kCountButton), {9, 510, 88, 24});
    c_.import =
        t->place(tab, button(t, names::kImportButton, texts::kImportButton), {112, 510, 88, 24});
    c_.clearAddresses = t->place(tab, button(t, names::kClearAddressesButton, texts::kClearButton),
                                 {216, 510, 88, 24});
    c_.copy = t->place(tab, button(t, names::kCopyButton, texts::kCopyButton), {326, 510, 88, 24});
    c_.saveOnAddressTab = t->place(
        tab, button(t, names::kSaveOnAddressTabButton, texts::kSaveButton), {432, 510, 88, 24});
    tabOrder_[tab] = {c_.addressBox,     c_.count, c_.import,
                      c_.clearAddresses, c_.copy,  c_.saveOnAddressTab};
}

void MainWindow::buildCheckTab() {
    TabControl* t = c_.tabs;
    const int tab = CheckTab;
    c_.checkTabLink = t->place(tab, linkLabel(t, names::kCheckTabLink), {249, 5, 200, 16});
    c_.start =
        t->place(tab, button(t, names::kStartButton, texts::kStartButton), {452, 36, 80, 24});
    c_.stop = t->place(tab, button(t, names::kStopButton, texts::kStopButton), {535, 36, 80, 24});
    c_.clearResults = t->place(
        tab, button(t, names::kClearResultsButton, texts::kClearResultsButton), {618, 36, 80, 24});
    c_.saveOnCheckTab = t->place(tab, button(t, names::kSaveOnCheckTabButton, texts::kSaveButton),
                                 {704, 36, 80, 24});

    QLineEdit* feature = c_.featureBox = t->place(tab, new QLineEdit(t), {83, 38, 357, 24});
    feature->setObjectName(names::qt(names::kFeatureBox));
    styleEditBox(feature);
    feature->setFrame(true);
    feature->setMaxLength(std::numeric_limits<int>::max());
    feature->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    c_.featureCaption = t->place(
        tab, label(t, names::kFeatureCaption, texts::kFeatureLabel, kBlack), {7, 40, 72, 20});
    nameAfter(feature, c_.featureCaption);

    QCheckBox* onlyGone = c_.onlyDropped = t->place(
        tab, new QCheckBox(QString::fromUtf16(texts::kOnlyGoneBox), t), {456, 61, 121, 24});
    onlyGone->setObjectName(names::qt(names::kOnlyDroppedBox));
    onlyGone->setChecked(false);
    onlyGone->setAutoFillBackground(true);
    onlyGone->setBackgroundRole(QPalette::Window);  // buttons fill with Button by default
    onlyGone->setFocusPolicy(Qt::StrongFocus);
    setColour(onlyGone, QPalette::Window, kWhite);
    setColour(onlyGone, QPalette::WindowText, kBlack);

    c_.statusCaption = t->place(tab, label(t, names::kStatusCaption, texts::kStatusCaption, kBlack),
                                {7, 76, 61, 20});
    c_.statusLabel =
        t->place(tab, label(t, names::kStatusLabel, texts::kStatusStart, kRed), {79, 76, 552, 20});
    c_.resultsCaption = t->place(
        tab, label(t, names::kResultsCaption, texts::kResultsCaption, kBlack), {7, 107, 100, 13});
    c_.progressLabel =
        t->place(tab, label(t, names::kProgressLabel, "\r\n", kGreen), {77, 107, 291, 13});
    c_.resultsBox = t->place(tab, multiLineBox(t, names::kResultsBox), {9, 122, 810, 411});
    nameAfter(c_.resultsBox, c_.resultsCaption);

    tabOrder_[tab] = {feature,         c_.resultsBox, c_.start,         c_.stop,
                      c_.clearResults, onlyGone,      c_.saveOnCheckTab};
}

void MainWindow::buildUsageTab() {
    TabControl* t = c_.tabs;
    const int tab = UsageTab;
    c_.usageTabLink = t->place(tab, linkLabel(t, names::kUsageTabLink), {249, 5, 200, 16});

    QLabel* usage = t->place(tab, c_.usageLabel, kUsageRect);
    usage->setObjectName(names::qt(names::kUsageLabel));
    usage->setTextFormat(Qt::PlainText);
    usage->setWordWrap(true);
    usage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    usage->setFocusPolicy(Qt::NoFocus);
    usage->setFont(songTi(kUsagePixelSize));
    setColour(usage, QPalette::WindowText, kUsageBlue);
    usage->setText(usageLabelText());
}

void MainWindow::onTabSwitched(int tab) {
    const QList<QWidget*>& order = tabOrder_.at(tab);
    if (!order.isEmpty()) {
        // The focusable control with the lowest key, ties going to the last in Tab order.
        order.last()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing here takes the focus; keys must not reach a control that is no longer seen.
    if (QWidget* focused = focusWidget(); focused && focused->isHidden()) {
        focused->clearFocus();
    }
}

bool MainWindow::focusNextPrevChild(bool next) {
    const QList<QWidget*>& order = tabOrder_.at(c_.tabs->currentIndex());
    if (order.isEmpty()) {
        return true;
    }
    const qsizetype n = order.size();
    const qsizetype at = order.indexOf(focusWidget());
    QWidget* target =
        at < 0 ? (next ? order.first() : order.last()) : order.at((at + (next ? 1 : n - 1)) % n);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers chord = key->modifiers() & kChordModifiers;
    if (key->key() == Qt::Key_Escape && chord == Qt::NoModifier) {
        close();
        return true;
    }
    if (isEnter(key) && !(chord & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched)) {
            // A plain line break that replaces the selection, also for Shift+Enter, which
            // would otherwise put a Unicode line separator into the text.
            box->insertPlainText(QStringLiteral("\n"));
            box->ensureCursorVisible();
        }
        return true;  // anywhere else Enter presses nothing and moves nothing
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::setVisible(bool visible) {
    if (visible && !windowHandle() && iconAfterFirstFrame_.isNull()) {
        // The platform window is made by this show, with the icon the widget holds then.
        iconAfterFirstFrame_ = windowIcon();
        QIcon firstFrame;
        for (const QSize& size : iconAfterFirstFrame_.availableSizes()) {
            if (size.width() <= kFirstFrameIconSize && size.height() <= kFirstFrameIconSize)
                firstFrame.addPixmap(iconAfterFirstFrame_.pixmap(size));
        }
        if (firstFrame.isNull())
            iconAfterFirstFrame_ = QIcon();
        else
            setWindowIcon(firstFrame);
    }
    QWidget::setVisible(visible);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!iconAfterFirstFrame_.isNull()) {
        // Once this frame is on the screen.
        QTimer::singleShot(0, this, [this, icon = std::exchange(iconAfterFirstFrame_, QIcon())] {
            setWindowIcon(icon);
        });
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitToFrame(!placed_);  // centred when first shown; later shows keep the user's place
    placed_ = true;
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitToFrame(false);  // some window systems report the frame only after the first map
}

void MainWindow::fitToFrame(bool place) {
    QWindow* handle = windowHandle();
    if (!handle || !isVisible()) {
        return;
    }
    const QMargins margins = handle->frameMargins();
    if (!place && framed_ && margins == frameMargins_) {
        return;
    }
    framed_ = true;
    frameMargins_ = margins;
    setFixedSize(kOuterSize.shrunkBy(margins));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Placed through the platform window by its frame: the widget's idea of where its
        // frame lies may still date from before the frame was known.
        handle->setFramePosition(centredOrigin(screen->geometry(), kOuterSize));
    }
}

}  // namespace tq::ui
