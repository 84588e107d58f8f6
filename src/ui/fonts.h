#pragma once
// The window's one named face, "宋体", and where it comes from on systems that lack it.
#include <QFont>

namespace tq::ui {

// The face name the window asks for.
QString songTiFamily();

// Maps "宋体" (and its Latin name) onto an installed Song/Ming-style CJK face where the system
// has no such face, so that Chinese captions never render as boxes. Call once after the
// application object exists and before the window is built; calling it again does no harm.
void installFontSubstitutions();

// "宋体" at a pixel height and weight.
QFont songTi(int pixelSize, QFont::Weight weight = QFont::Normal);

// Starts reading the system's font configuration (fontconfig's files and font list) on a
// thread of its own, so that it is read while the application object connects to the display
// rather than when the first text is measured. Call at most once, before the application
// object exists and before any other thread has touched fonts.
void startReadingFontConfiguration();

// Returns once the configuration started above has been read; at once if it was never started.
// Any thread that is about to use fonts calls it first, so that no second thread reads the
// configuration again beside the one already reading it. The reading thread waits for nothing.
void awaitFontConfiguration();

}  // namespace tq::ui
