#pragma once
// What start-up reads on a thread of its own while the application object connects to the
// display: fontconfig's configuration and font list, which Qt reads at the first text it
// measures, and the pictures of the window icon that the first frame hands to the window system.
// Neither needs the application object; both would otherwise be read on the window thread between
// connecting and the first frame.
#include <QIcon>
#include <QImage>

namespace tq::ui {

// Starts the reading. Call on the window thread, which becomes Qt's main thread here, before the
// application object exists and before any other thread touches Qt or fonts; later calls do
// nothing. The reading thread waits for nothing.
void startReadingAhead();

// Returns once the font configuration started above has been read; at once if start-up did not
// start it. Any thread about to use fonts calls it first, so that no second thread reads the
// configuration again beside the one reading it.
void awaitFontConfiguration();

// The largest picture of the window icon that the first frame hands to the window system: the
// largest is read and handed over once that frame is on the screen.
constexpr int kFirstFrameIconSize = 48;

// The window icon's picture at `size` pixels (16, 32, 48 or 256): the first three as read ahead,
// or read here and now when start-up did not start the reading; the largest read here when first
// asked for. A null image for another size.
QImage windowIconImage(int size);

// The window icon with all the pictures above. Each is taken from windowIconImage when the icon is
// first drawn at a size that needs it, so that a first frame showing the smaller ones never waits
// for the largest. Needs the application object.
QIcon makeWindowIcon();

}  // namespace tq::ui
