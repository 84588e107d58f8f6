#pragma once
// The program's one window: a tab control filling it, with the address tab, the check tab and
// the usage tab. The window hands out its controls, typed, in Controls; each also carries its
// object name from ui/controlnames.h. The window only builds and lays out; it runs no command.
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
#include <string>

namespace tq::ui {

class LinkLabel;
class TabControl;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Outer size, frame and title bar included.
    static constexpr QSize kOuterSize{836, 569};
    enum Tab { AddressTab = 0, CheckTab = 1, UsageTab = 2 };

    // Every control the window builds, filled while building; each is a child of the window
    // and lives as long as it does.
    struct Controls {
        TabControl* tabs = nullptr;
        // The address tab.
        LinkLabel* addressTabLink = nullptr;
        QLabel* addressCaption = nullptr;
        QPlainTextEdit* addressBox = nullptr;
        QLabel* countCaption = nullptr;
        QLabel* countLabel = nullptr;
        QPushButton* count = nullptr;
        QPushButton* import = nullptr;
        QPushButton* clearAddresses = nullptr;
        QPushButton* copy = nullptr;
        QPushButton* saveOnAddressTab = nullptr;
        // The check tab.
        LinkLabel* checkTabLink = nullptr;
        QPushButton* start = nullptr;
        QPushButton* stop = nullptr;
        QPushButton* clearResults = nullptr;
        QPushButton* saveOnCheckTab = nullptr;
        QLineEdit* featureBox = nullptr;
        QLabel* featureCaption = nullptr;
        QCheckBox* onlyDropped = nullptr;
        QLabel* statusCaption = nullptr;
        QLabel* statusLabel = nullptr;
        QLabel* resultsCaption = nullptr;
        QLabel* progressLabel = nullptr;
        QPlainTextEdit* resultsBox = nullptr;
        // The usage tab.
        LinkLabel* usageTabLink = nullptr;
        QLabel* usageLabel = nullptr;
    };

    // Builds the window hidden, with every control and the start texts.
    explicit MainWindow(QWidget* parent = nullptr);

    // The first show hands the window system the icon's sizes up to 48 pixels only; the
    // 256-pixel one follows right after the first frame. Handing it over, and the window
    // manager taking it in, cost more than painting the whole window; title bars and window
    // lists draw the smaller sizes, and what draws an icon that large cannot be looking yet.
    void setVisible(bool visible) override;

    const Controls& controls() const { return c_; }

    TabControl* tabs() const { return c_.tabs; }
    // The tab-stop controls of `tab` in the order Tab walks them.
    const QList<QWidget*>& tabOrder(int tab) const { return tabOrder_.at(tab); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildAddressTab();
    void buildCheckTab();
    void buildUsageTab();
    void onTabSwitched(int tab);
    // Sizes the client area so that the outer size, frame included, is kOuterSize, and
    // centres the window when `place` is set or the frame has changed.
    void fitToFrame(bool place);

    Controls c_;
    QList<QList<QWidget*>> tabOrder_;
    QMargins frameMargins_;
    bool framed_ = false;
    bool placed_ = false;
    // The whole icon while the first frame shows the window-sized ones only (setVisible).
    QIcon iconAfterFirstFrame_;
};

// Where a window of `outer` size starts: centred on the whole `screen`, each quotient rounded
// towards zero, negative when the screen is smaller than the window.
QPoint centredOrigin(const QRect& screen, QSize outer);

// The text of the usage label, as code page 936 bytes: an opening sentence and the three
// paragraphs, separated by empty lines (CR LF pairs).
std::string usageText();

}  // namespace tq::ui
