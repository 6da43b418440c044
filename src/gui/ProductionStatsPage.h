#pragma once
// The Engineering topic's "Production statistics" page: the stations' production logs as
// charts (boards per hour or day, passed and failed, with the yield; failures by step;
// time per board) with their figures beside them, for a date range and a product. The logs
// are read on a worker thread and read again when a station writes to them.
class QWidget;

namespace kr::gui {

struct PageContext;
QWidget* makeProductionStatsPage(PageContext& context);

}  // namespace kr::gui
