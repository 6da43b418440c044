#include "gui/StripFit.h"

#include <QEvent>
#include <QLayout>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace kr::gui {

StripFit::StripFit(QWidget* panel, std::vector<QWidget*> droppable)
    : QObject(panel), panel_(panel), droppable_(std::move(droppable)) {
    panel_->installEventFilter(this);
}

bool StripFit::eventFilter(QObject* o, QEvent* e) {
    if (o == panel_ && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest)) fit();
    return QObject::eventFilter(o, e);
}

void StripFit::fit() {
    QLayout* l = panel_->layout();
    if (fitting_ || !l) return;
    fitting_ = true;
    // The width every shown field wants, as if none were left out.
    int spacing = l->spacing();  // -1: the style's spacing between controls
    if (spacing < 0)
        spacing = std::max(panel_->style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal), 6);
    const QMargins m = l->contentsMargins();
    int needed = m.left() + m.right();
    int items = 0;
    for (int i = 0; i < l->count(); ++i) {
        QWidget* w = l->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        needed += std::max(w->sizeHint().width(), w->minimumWidth());
        ++items;
    }
    needed += spacing * std::max(items - 1, 0) + spacing;  // and a little air at the end
    // Leave out the least needed fields until the rest fit.
    for (QWidget* w : droppable_) {
        const bool drop = needed > panel_->width() && !w->isHidden();
        if (drop) needed -= w->sizeHint().width() + spacing;
        const int max = drop ? 0 : QWIDGETSIZE_MAX;
        if (w->maximumWidth() != max) w->setMaximumWidth(max);
    }
    fitting_ = false;
}

}  // namespace kr::gui
