#pragma once
// Builders of the data set pages (see PageRegistry.h).
class QWidget;

namespace kr::gui {

class MainWindow;

QWidget* makeCallPointsPage(MainWindow& w);
QWidget* makeIncomingPage(MainWindow& w);
QWidget* makeEntryCodesPage(MainWindow& w);
QWidget* makeTimePeriodsPage(MainWindow& w);
QWidget* makeMessagesPage(MainWindow& w);
QWidget* makeClockPage(MainWindow& w);

}  // namespace kr::gui
