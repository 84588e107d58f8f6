/*
 * Paints the olive skin's pieces with a QPainter: button faces filled from a per-face gradient
 * table, edit and list frames, a dotted focus rectangle, a down arrow and the check box. faceFor
 * turns a style option's state into the Face that buttonFace looks up in gradientFor, and
 * disabledBorder supplies the border colour of disabled controls. Every helper that paints saves
 * the painter before drawing and restores it afterwards, so the caller's pen, brush and render
 * hints come back unchanged.
 */
#include "ui/skin/olivedraw.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOption>

namespace tq::ui::skin::draw {

namespace {

// The colours of one face: a vertical fill from top to bottom, plus an optional inner ring.
struct Gradient {
    QColor top;
    QColor bottom;
    QColor ring;  // an inner 1-pixel ring; invalid for none
};

// Normal breaks out of the switch to the final return, which therefore also serves any value the
// cases do not list.
Gradient gradientFor(Face face) {
    switch (face) {
        case Face::Hot:
            return {QColor(255, 255, 242), QColor(240, 232, 186), QColor(232, 196, 92)};
        case Face::Pressed:
            return {QColor(204, 217, 176), QColor(243, 247, 234), QColor()};
        case Face::Checked:
            return {QColor(224, 233, 203), QColor(196, 213, 158), QColor()};
        case Face::Focused:
            return {QColor(255, 255, 255), QColor(214, 228, 186), QColor(181, 205, 139)};
        case Face::Disabled:
            return {QColor(246, 245, 240), QColor(246, 245, 240), QColor()};
        case Face::Normal:
            break;
    }
    return {QColor(255, 255, 255), QColor(229, 236, 214), QColor()};
}

// Each channel drops by 32 and stops at 0, so (20, 100, 240) becomes (0, 68, 208); the result is
// always opaque.
QColor darkenedBy32(const QColor& c) {
    return QColor(qMax(0, c.red() - 32), qMax(0, c.green() - 32), qMax(0, c.blue() - 32));
}

}  // namespace

bool enabled(const QStyleOption* option) {
    return option->state & QStyle::State_Enabled;
}

QColor disabledBorder(const QPalette& palette) {
    return darkenedBy32(palette.color(QPalette::Button));
}

// The order of the tests sets priority: disabled over pressed, then checked, hovered, focused or
// default. A pressed button under the mouse therefore shows Pressed, not Hot.
Face faceFor(const QStyleOption* option, bool isDefault) {
    const auto state = option->state;
    if (!(state & QStyle::State_Enabled))
        return Face::Disabled;
    if (state & QStyle::State_Sunken)
        return Face::Pressed;
    if (state & QStyle::State_On)
        return Face::Checked;
    if (state & QStyle::State_MouseOver)
        return Face::Hot;
    if ((state & QStyle::State_HasFocus) || isDefault)
        return Face::Focused;
    return Face::Normal;
}

void buttonFace(QPainter* p, const QRect& rect, Face face, const QColor& border) {
    // Below 4 pixels there is no room for the rounded border, so nothing is drawn.
    if (rect.width() < 4 || rect.height() < 4)
        return;
    const Gradient g = gradientFor(face);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, g.top);
    fill.setColorAt(1, g.bottom);
    // The half-pixel inset puts the 1-pixel antialiased pen on pixel centres, which keeps the
    // border sharp.
    const QRectF outer = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(border, 1));
    p->setBrush(fill);
    p->drawRoundedRect(outer, 3, 3);
    // The ring sits 1 pixel inside the border, so it is drawn only when the face has one and the
    // rect leaves room for it.
    if (g.ring.isValid() && rect.width() > 6 && rect.height() > 6) {
        p->setPen(QPen(g.ring, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(outer.adjusted(1, 1, -1, -1), 2, 2);
    }
    p->restore();
}

void focusRect(QPainter* p, const QRect& rect) {
    // An empty or inverted rect draws nothing.
    if (!rect.isValid())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(0, 0, 0), 1);
    pen.setDashPattern({1.0, 1.0});
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // A pen-drawn rectangle covers one pixel past its width and height, hence the -1 that keeps
    // the outline inside rect.
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->restore();
}

void downArrow(QPainter* p, const QRect& rect, const QColor& colour) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = QRectF(rect).center();
    // The half-width is a quarter of the smaller of the width and twice the height, at least 3: a
    // 16 x 20 rect gives min(16, 40) / 4 = 4, a triangle 8 wide and 3 tall.
    const qreal w = qMax<qreal>(3.0, qMin(rect.width(), rect.height() * 2) / 4.0);
    const qreal h = w / 2;
    QPolygonF tri;
    tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2)
        << QPointF(c.x(), c.y() + h);
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    p->drawPolygon(tri);
    p->restore();
}

// "Background colour" is the palette's Base: that is the colour the box's text sits on, and the
// main window paints its boxes light blue through Base, so the inner line matches them.
void editFrame(QPainter* p, const QRect& rect, const QPalette& palette, bool isEnabled,
               bool readOnly) {
    // The outer line is the fixed olive only when enabled; the inner line takes Base only when the
    // box can be typed into.
    const QColor outer = isEnabled ? kEditFrame : disabledBorder(palette);
    const QColor inner =
        (isEnabled && !readOnly) ? palette.color(QPalette::Base) : palette.color(QPalette::Button);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setBrush(Qt::NoBrush);
    p->setPen(outer);
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->setPen(inner);
    // One pixel inside the outer line, so the two lines together make kEditFrameWidth.
    p->drawRect(rect.adjusted(1, 1, -2, -2));
    p->restore();
}

void listFrame(QPainter* p, const QRect& rect) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(kButtonBorder);
    p->setBrush(Qt::NoBrush);
    p->drawRect(rect.adjusted(0, 0, -1, -1));
    p->restore();
}

void checkIndicator(QPainter* p, const QStyleOption* option) {
    QRect box(0, 0, kIndicatorSize, kIndicatorSize);
    box.moveCenter(option->rect.center());
    const bool on = enabled(option);
    const auto state = option->state;

    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    // Disabled boxes are plain white; enabled ones get a diagonal gradient, where Sunken wins over
    // MouseOver.
    const QRect inside = box.adjusted(1, 1, -1, -1);
    if (!on) {
        p->fillRect(inside, Qt::white);
    } else {
        QLinearGradient fill(inside.topLeft(), inside.bottomRight());
        if (state & QStyle::State_Sunken) {
            fill.setColorAt(0, QColor(176, 190, 150));
            fill.setColorAt(1, QColor(240, 244, 232));
        } else if (state & QStyle::State_MouseOver) {
            fill.setColorAt(0, QColor(250, 226, 160));
            fill.setColorAt(1, QColor(255, 255, 245));
        } else {
            fill.setColorAt(0, QColor(220, 220, 215));
            fill.setColorAt(1, QColor(255, 255, 255));
        }
        p->fillRect(inside, fill);
    }
    p->setPen(on ? kCheckBorder : disabledBorder(option->palette));
    p->setBrush(Qt::NoBrush);
    p->drawRect(box.adjusted(0, 0, -1, -1));

    const QColor mark = on ? kTick : kDisabledCaption;
    if (state & QStyle::State_On) {
        // A tick three pixels thick, drawn pixel-exact so it stays crisp at 13 pixels.
        const int x = box.x(), y = box.y();
        p->setPen(mark);
        // Each pass draws the tick one pixel lower: a short stroke from (3, 5) to (5, 7), then a
        // long one up to (9, 3), counted from the box's corner.
        for (int i = 0; i < 3; ++i) {
            p->drawLine(x + 3, y + 5 + i, x + 5, y + 7 + i);
            p->drawLine(x + 5, y + 7 + i, x + 9, y + 3 + i);
        }
    } else if (state & QStyle::State_NoChange) {
        // The partly-checked state is a lighter square inset 3 pixels.
        p->fillRect(box.adjusted(3, 3, -3, -3), mark.lighter(140));
    }
    p->restore();
}

}  // namespace tq::ui::skin::draw
