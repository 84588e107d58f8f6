#include "ui/skin/olivestyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include "ui/skin/olivedraw.h"

namespace tq::ui::skin {

namespace {

using namespace draw;

bool isTextEdit(const QWidget* w) {
    return qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

bool isReadOnly(const QStyleOption* option, const QWidget* w) {
    if (option->state & QStyle::State_ReadOnly)
        return true;
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w))
        return e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->isReadOnly();
    if (auto* e = qobject_cast<const QAbstractSpinBox*>(w))
        return e->isReadOnly();
    return false;
}

bool isComboPopup(const QWidget* w) {
    return w && w->inherits("QComboBoxPrivateContainer");
}

// Buttons that show only a picture, and flat buttons, keep the base style's look: they ask not
// to look like an ordinary push button.
bool skinnedPushButton(const QStyleOptionButton* b) {
    if (b->features & QStyleOptionButton::Flat)
        return false;
    if (b->text.isEmpty() && !b->icon.isNull())
        return false;
    return true;
}

}  // namespace

OliveStyle::OliveStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void OliveStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Hot tracking needs enter and leave repaints; focus, press and check changes repaint anyway.
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QCheckBox*>(widget) ||
        qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
}

void OliveStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    switch (element) {
        case PE_IndicatorCheckBox:
            // Check boxes, and the checkable entries of menus (the open dialog's "show hidden
            // files").
            checkIndicator(painter, option);
            return;
        case PE_FrameLineEdit:
            editFrame(painter, option->rect, option->palette, enabled(option),
                      isReadOnly(option, widget));
            return;
        case PE_PanelLineEdit:
            if (auto* f = qstyleoption_cast<const QStyleOptionFrame*>(option);
                f && f->lineWidth > 0) {
                painter->fillRect(f->rect.adjusted(kEditFrameWidth, kEditFrameWidth,
                                                   -kEditFrameWidth, -kEditFrameWidth),
                                  f->palette.brush(QPalette::Base));
                editFrame(painter, f->rect, f->palette, enabled(option),
                          isReadOnly(option, widget));
                return;
            }
            break;
        case PE_Frame:
            if (isTextEdit(widget)) {
                editFrame(painter, option->rect, option->palette, enabled(option),
                          isReadOnly(option, widget));
                return;
            }
            if (isComboPopup(widget)) {
                listFrame(painter, option->rect);
                return;
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OliveStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
        case CE_PushButton:
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
                b && skinnedPushButton(b)) {
                proxy()->drawControl(CE_PushButtonBevel, b, painter, widget);
                QStyleOptionButton label(*b);
                label.rect = proxy()->subElementRect(SE_PushButtonContents, b, widget);
                proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
                if (b->state & State_HasFocus)
                    focusRect(painter, b->rect.adjusted(3, 3, -3, -3));
                return;
            }
            break;
        case CE_PushButtonBevel:
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
                b && skinnedPushButton(b)) {
                const bool isDefault = b->features & QStyleOptionButton::DefaultButton;
                buttonFace(painter, b->rect, faceFor(b, isDefault),
                           enabled(b) ? kButtonBorder : disabledBorder(b->palette));
                // The face replaces the base style's bevel, and with it the base style's arrow.
                if (b->features & QStyleOptionButton::HasMenu) {
                    const int mbi = proxy()->pixelMetric(PM_MenuButtonIndicator, b, widget);
                    QRect arrow(b->rect.right() - mbi - 2, b->rect.y() + 2, mbi,
                                b->rect.height() - 4);
                    arrow = visualRect(b->direction, b->rect, arrow);
                    downArrow(painter, arrow, enabled(b) ? kArrow : kDisabledCaption);
                }
                return;
            }
            break;
        case CE_PushButtonLabel:
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
                b && skinnedPushButton(b)) {
                QStyleOptionButton label(*b);
                label.palette.setColor(QPalette::ButtonText,
                                       enabled(b) ? QColor(0, 0, 0) : kDisabledCaption);
                if (b->state & State_Sunken)
                    label.rect.translate(1, 1);
                QProxyStyle::drawControl(element, &label, painter, widget);
                return;
            }
            break;
        case CE_CheckBox:
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton part(*b);
                part.rect = proxy()->subElementRect(SE_CheckBoxIndicator, b, widget);
                proxy()->drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
                part.rect = proxy()->subElementRect(SE_CheckBoxContents, b, widget);
                proxy()->drawControl(CE_CheckBoxLabel, &part, painter, widget);
                if (b->state & State_HasFocus)
                    focusRect(painter, proxy()->subElementRect(SE_CheckBoxFocusRect, b, widget));
                return;
            }
            break;
        case CE_CheckBoxLabel:
            if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                // The caption takes the text colour its palette gives (the window sets it per
                // control), and one fixed grey when disabled.
                QStyleOptionButton label(*b);
                label.palette.setColor(
                    QPalette::WindowText,
                    enabled(b) ? b->palette.color(QPalette::WindowText) : kDisabledText);
                QProxyStyle::drawControl(element, &label, painter, widget);
                return;
            }
            break;
        case CE_MenuItem:
            // The base style's lists of non-editable combo boxes draw their entries as menu
            // items, on behalf of the combo box.
            if (qobject_cast<const QComboBox*>(widget)) {
                if (auto* m = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                    QStyleOptionMenuItem item(*m);
                    item.palette.setColor(QPalette::Highlight, kListHighlight);
                    item.palette.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
                    QProxyStyle::drawControl(element, &item, painter, widget);
                    return;
                }
            }
            break;
        default:
            break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void OliveStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    // Only the drop-down list kind: the open dialog's folder and file-type lists. Editable
    // combo boxes appear in no window of the program and keep the base style's look.
    if (control == CC_ComboBox) {
        if (auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            cb && !cb->editable) {
            const bool on = enabled(cb);
            const QRect arrow = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxArrow, widget);
            // The list's own button: the push-button face, so it reads as something to press.
            QStyleOption faceOption(*cb);
            if (cb->state & (State_On | State_Sunken))
                faceOption.state |= State_Sunken;
            buttonFace(painter, cb->rect, faceFor(&faceOption, false),
                       on ? kButtonBorder : disabledBorder(cb->palette));
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(on ? kEditFrame : disabledBorder(cb->palette));
            const int x = cb->direction == Qt::RightToLeft ? arrow.right() : arrow.left();
            painter->drawLine(x, cb->rect.top() + 4, x, cb->rect.bottom() - 4);
            painter->restore();
            if (cb->state & State_HasFocus)
                focusRect(painter,
                          proxy()
                              ->subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, widget)
                              .adjusted(-1, 1, 1, -1));
            downArrow(painter, arrow, on ? kArrow : kDisabledCaption);
            return;
        }
    }
    // A spin box is an edit box with a border: the frame is ours, the step buttons inside it
    // keep the base style's look, for no window of the program shows one.
    if (control == CC_SpinBox) {
        if (auto* sb = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            sb && sb->frame && (sb->subControls & SC_SpinBoxFrame)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            editFrame(painter, sb->rect, sb->palette, enabled(sb), isReadOnly(sb, widget));
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int OliveStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
            return kIndicatorSize;
        case PM_DefaultFrameWidth:
            if (qobject_cast<const QLineEdit*>(widget) || isTextEdit(widget))
                return kEditFrameWidth;
            break;
        default:
            break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int OliveStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    switch (hint) {
        // Disabled captions are drawn flat in their own colour, never etched or dithered.
        case SH_EtchDisabledText:
        case SH_DitherDisabledText:
            return 0;
        default:
            break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void applySkin() {
    // Native dialogs are drawn by the desktop and would escape the skin.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    if (qobject_cast<OliveStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new OliveStyle);
}

}  // namespace tq::ui::skin
