#pragma once
// Where the main window opens: the stored placement, brought onto the screen it opens on.
// A placement larger than the screen's available area is shrunk to it; one that lies
// (partly) off the area, as a remembered placement from a larger monitor or a projector
// does, is moved back onto it; the first start (no placement of its own yet) is centred.
#include <QMargins>
#include <QRect>

namespace kr::gui {

QRect placeOnScreen(const QRect& stored, const QRect& available, bool firstStart);

// The window's own area once the window manager's frame (title bar and borders, `frame`
// around `client`) is known: moved, and shrunk where it must be, so that the frame too is
// on `available` (the title bar stays reachable on a small screen).
QRect fitWithFrame(const QRect& client, const QMargins& frame, const QRect& available);

}  // namespace kr::gui
