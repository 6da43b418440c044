#pragma once
// Where the main window opens: the stored placement, brought onto the screen it opens on.
// A placement larger than the screen's available area is shrunk to it; one that lies
// (partly) off the area, as a remembered placement from a larger monitor or a projector
// does, is moved back onto it; the first start (no placement of its own yet) is centred.
#include <QRect>

namespace kr::gui {

QRect placeOnScreen(const QRect& stored, const QRect& available, bool firstStart);

}  // namespace kr::gui
