/*
 * Prints a table model by turning it into an HTML table that a QTextDocument lays out on the
 * printer. gridHtml writes one header cell per column and one cell per model cell. GridPrinter
 * keeps one high-resolution QPrinter across its layout, setup, preview and print dialogs, so
 * choices made in one carry into the next. Preview also restores its window geometry from the
 * settings and saves it back on close.
 */
#include "gui/GridPrint.h"

#include <QAbstractItemModel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

#include "data/settings/KyRen.h"
#include "shell/SettingsForms.h"

namespace kr::gui {

QString gridHtml(const QAbstractItemModel& model, const QString& title) {
    QString h = "<html><body><h3>" + title.toHtmlEscaped() + "</h3>";
    h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" style=\"font-size: 8pt\"><tr>";
    for (int c = 0; c < model.columnCount(); ++c)
        h += "<th>" + model.headerData(c, Qt::Horizontal).toString().toHtmlEscaped() + "</th>";
    h += "</tr>";
    for (int r = 0; r < model.rowCount(); ++r) {
        h += "<tr>";
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex i = model.index(r, c);
            QString text = model.data(i, Qt::DisplayRole).toString();
            const QVariant check = model.data(i, Qt::CheckStateRole);
            // A cell with a check state prints X when checked and nothing otherwise, replacing any
            // display text.
            if (check.isValid()) text = check.toInt() == Qt::Checked ? "X" : "";
            // Text is escaped before newlines become <br>, so the break tags survive while cell
            // text cannot add markup.
            h += "<td>" + text.toHtmlEscaped().replace("\n", "<br>") + "</td>";
        }
        h += "</tr>";
    }
    return h + "</table></body></html>";
}

GridPrinter::GridPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}
GridPrinter::~GridPrinter() = default;

bool GridPrinter::pageLayout(QWidget* parent) {
    QPageSetupDialog d(printer_.get(), parent);
    d.setWindowTitle("Print layout");
    return d.exec() == QDialog::Accepted;
}

bool GridPrinter::printerSetup(QWidget* parent) {
    QPrintDialog d(printer_.get(), parent);
    d.setWindowTitle("Printer setup");
    // The setup dialog also offers printing to a file.
    d.setOption(QAbstractPrintDialog::PrintToFile, true);
    return d.exec() == QDialog::Accepted;
}

void GridPrinter::printTo(QPrinter& printer, const QAbstractItemModel& model, const QString& title) const {
    QTextDocument doc;
    doc.setHtml(gridHtml(model, title));
    doc.print(&printer);
}

void GridPrinter::preview(QWidget* parent, const QAbstractItemModel& model, const QString& title,
                          data::TKyRen& settings) {
    QPrintPreviewDialog d(printer_.get(), parent);
    d.setWindowTitle("Print preview - " + title);
    // The preview paints on demand through printTo, using the preview's own printer; model and
    // title are captured by reference, which holds because exec() blocks until the dialog closes.
    QObject::connect(&d, &QPrintPreviewDialog::paintRequested, &d,
                     [this, &model, &title](QPrinter* p) { printTo(*p, model, title); });
    const shell::PrintPreviewGeometry g = shell::SettingsToPrintPreview(settings);
    // Stored geometry is applied only when width and height are positive, so an unset geometry
    // leaves the default placement.
    if (g.width > 0 && g.height > 0) d.setGeometry(g.left, g.top, g.width, g.height);
    // On close the dialog's final geometry is written back into the settings for the next preview.
    QObject::connect(&d, &QDialog::finished, &d, [&d, &settings] {
        const QRect r = d.geometry();
        shell::PrintPreviewToSettings({r.left(), r.top(), r.width(), r.height()}, settings);
    });
    d.exec();
}

bool GridPrinter::print(QWidget* parent, const QAbstractItemModel& model, const QString& title) {
    QPrintDialog d(printer_.get(), parent);
    d.setWindowTitle("Print");
    // A cancelled dialog prints nothing and returns false.
    if (d.exec() != QDialog::Accepted) return false;
    printTo(*printer_, model, title);
    return true;
}

}  // namespace kr::gui
