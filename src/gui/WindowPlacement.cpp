/*
 * Fits a window rectangle to a screen's available area. The size is capped to the area, then the
 * rectangle is either centred or slid the least distance that keeps it wholly inside. fitWithFrame
 * does the same against the area less the frame margins.
 */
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

QRect fitWithFrame(const QRect& client, const QMargins& frame, const QRect& available) {
    if (available.isEmpty()) return client;
    const QRect inner = available.marginsRemoved(frame);
    QRect r(client.topLeft(), client.size().boundedTo(inner.size()));
    r.moveLeft(std::clamp(r.left(), inner.left(), inner.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), inner.top(), inner.bottom() - r.height() + 1));
    return r;
}

}  // namespace kr::gui
