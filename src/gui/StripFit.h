#pragma once
// Keeps the status strip's fields from running into each other on a narrow window: while
// they do not all fit the strip's width, the least needed ones (in the order given) are
// left out, and they come back as soon as there is room.
#include <QObject>

#include <vector>

class QWidget;

namespace kr::gui {

class StripFit final : public QObject {
public:
    // Watches `panel` (and is owned by it); `droppable` are fields of its layout.
    StripFit(QWidget* panel, std::vector<QWidget*> droppable);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void fit();

    QWidget* panel_;
    std::vector<QWidget*> droppable_;
    bool fitting_ = false;
};

}  // namespace kr::gui
