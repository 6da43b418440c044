#pragma once
// Printing a page's grid (File > Print layout..., Printer setup..., Print preview...,
// Print...): the grid's headings and cells as a table, paged by the printer's layout. The
// printer chosen and its page layout last for the run; the preview window opens where the
// settings' four print preview values put it and gives them back when it closes.
#include <QString>

#include <memory>

class QAbstractItemModel;
class QPrinter;
class QWidget;

namespace kr::data {
struct TKyRen;
}

namespace kr::gui {

// The grid as an HTML table: the title, one heading row, one row per grid row (a ticked
// cell as "X"), every text escaped.
QString gridHtml(const QAbstractItemModel& model, const QString& title);

class GridPrinter {
public:
    GridPrinter();
    ~GridPrinter();
    GridPrinter(const GridPrinter&) = delete;
    GridPrinter& operator=(const GridPrinter&) = delete;

    // Page size, orientation and margins; false when cancelled.
    bool pageLayout(QWidget* parent);
    // Which printer (and its options), without printing; false when cancelled.
    bool printerSetup(QWidget* parent);
    // The preview window, placed and sized by the settings, which take its place back.
    void preview(QWidget* parent, const QAbstractItemModel& model, const QString& title, data::TKyRen& settings);
    // Asks for the printer and prints; false when cancelled.
    bool print(QWidget* parent, const QAbstractItemModel& model, const QString& title);
    // Prints without asking (a printer already set up, or a file).
    void printTo(QPrinter& printer, const QAbstractItemModel& model, const QString& title) const;

    QPrinter& printer() { return *printer_; }

private:
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace kr::gui
