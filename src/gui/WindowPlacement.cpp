#include "gui/WindowPlacement.h"

#include <algorithm>

namespace kr::gui {

QRect placeOnScreen(const QRect& stored, const QRect& available, bool firstStart) {
    if (available.isEmpty()) return stored;
    QRect r(stored.topLeft(), QSize(std::min(stored.width(), available.width()), std::min(stored.height(), available.height())));
    if (firstStart) {
        r.moveCenter(available.center());
        return r;
    }
    // Moved, not shrunk further: the whole window on the area, as near its stored place as fits.
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
    return r;
}

}  // namespace kr::gui
