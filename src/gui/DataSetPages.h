#pragma once
// Builders of the data set pages (see PageRegistry.h).
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeCallPointsPage(PageContext& w);
QWidget* makeIncomingPage(PageContext& w);
QWidget* makeEntryCodesPage(PageContext& w);
QWidget* makeTimePeriodsPage(PageContext& w);
QWidget* makeMessagesPage(PageContext& w);
QWidget* makeClockPage(PageContext& w);

}  // namespace kr::gui
