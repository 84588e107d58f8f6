#pragma once
// The painting of the olive skin, apart from the choice of what to paint it on: faces, frames,
// the check box and the small marks. Each helper leaves the painter as it found it.
#include <QColor>
#include <QRect>

class QPainter;
class QPalette;
class QStyleOption;

namespace tq::ui::skin::draw {

// The fixed colours of the skin: every frame, tick, arrow and greyed text is drawn in one of these,
// so the window looks the same whatever the desktop's palette. Gradients and rings only shade
// around them and are free to change.
inline constexpr QColor kButtonBorder(55, 98, 6);
inline constexpr QColor kDisabledCaption(165, 162, 148);
inline constexpr QColor kCheckBorder(24, 81, 132);
inline constexpr QColor kTick(33, 162, 33);
inline constexpr QColor kEditFrame(164, 185, 127);
inline constexpr QColor kDisabledText(128, 128, 128);
inline constexpr QColor kArrow(55, 98, 6);
inline constexpr QColor kListHighlight(206, 222, 172);

inline constexpr int kIndicatorSize = 13;
inline constexpr int kEditFrameWidth = 2;  // the olive line plus the inner line

enum class Face { Normal, Hot, Pressed, Checked, Focused, Disabled };

// The face a button shows for the state in `option`; `isDefault` looks like focus.
Face faceFor(const QStyleOption* option, bool isDefault);

bool enabled(const QStyleOption* option);

// Disabled controls of every kind draw their border in the button face darkened a little, so
// that they recede without changing shape.
QColor disabledBorder(const QPalette& palette);

// A rounded face filled with the gradient of `face`; the corners are left unpainted so the
// parent's background shows through.
void buttonFace(QPainter* p, const QRect& rect, Face face, const QColor& border);

// A dotted 1-pixel rectangle just inside `rect`.
void focusRect(QPainter* p, const QRect& rect);

// A filled triangle pointing down, centred in `rect`.
void downArrow(QPainter* p, const QRect& rect, const QColor& colour);

// The frame of an edit box: an olive line and, inside it, a line in the box's own background
// colour, or in the button face when the box cannot be typed into.
void editFrame(QPainter* p, const QRect& rect, const QPalette& palette, bool isEnabled,
               bool readOnly);

// The 1-pixel border around an open drop-down list.
void listFrame(QPainter* p, const QRect& rect);

// The 13 x 13 check box centred in option->rect: its border, a gradient for the state, and the
// green tick when checked.
void checkIndicator(QPainter* p, const QStyleOption* option);

}  // namespace tq::ui::skin::draw
