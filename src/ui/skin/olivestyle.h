#pragma once
#include <QProxyStyle>

namespace tq::ui::skin {

// The olive skin: flat gradient buttons with an olive border, a redrawn check box with a green
// tick, edit boxes framed in olive, and drop-down lists to match. These are the kinds that the
// main window, the message boxes and the open dialog show. Every other kind keeps the look of
// the base style: labels, tab bars, tool buttons and item views, and the kinds that no window
// of the program shows (radio buttons, group boxes, editable combo boxes, and the step buttons
// of spin boxes, whose frame is an edit box's). The painting lives in olivedraw.h; this class
// decides what gets painted where.
//
// The base style is always Fusion, so the skin looks the same on every desktop and in the
// offscreen platform the tests use.
class OliveStyle : public QProxyStyle {
    Q_OBJECT
public:
    OliveStyle();

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Sets the skin for the whole application: every widget that exists now and every window opened
// later (message boxes, the open-file dialog). Also switches the application to Qt's own file
// dialogs, because a native dialog would not wear the skin. Needs a QApplication; calling it
// again is harmless.
void applySkin();

}  // namespace tq::ui::skin
