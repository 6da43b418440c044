// The Flash Memory page. The table widget holds what the user types; a run copies it into
// a TKrFlash, runs it on a PageWork worker (the runner waits for the engine) and shows the
// rows' results, progress and colours as they come, on the window's thread.
#include "gui/FlashPage.h"

#include <QBrush>
#include <QColor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <atomic>
#include <memory>

#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/Flash.h"
#include "shell/FlashRunner.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

// A shorthand for converting a standard string to QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A row's state as its cells' colours: pale tints under dark text on the light theme, deep
// ones under light text on the dark theme; a row with no state keeps the theme's own.
void paintCell(QTableWidgetItem* it, FlashColour c, bool dark) {
    // The tint stays invalid for any colour not listed, which selects the reset below.
    QColor tint;
    switch (c) {
        case FlashColour::Current: tint = dark ? QColor(96, 84, 16) : QColor(255, 255, 170); break;
        case FlashColour::Green: tint = dark ? QColor(24, 88, 32) : QColor(170, 255, 170); break;
        case FlashColour::Red: tint = dark ? QColor(112, 32, 32) : QColor(255, 170, 170); break;
        default: break;
    }
    if (!tint.isValid()) {
        // Empty values clear any earlier tint, so a row that lost its state returns to the theme's
        // palette.
        it->setData(Qt::BackgroundRole, {});
        it->setData(Qt::ForegroundRole, {});
        return;
    }
    it->setBackground(QBrush(tint));
    it->setForeground(QBrush(dark ? QColor(240, 240, 240) : QColor(Qt::black)));
}

// table_ is the page's table of record. takeTable copies the grid into it before any action that
// uses it, and showTable redraws the grid after every change to it.
class FlashPage final : public QWidget {
public:
    explicit FlashPage(PageContext& ctx) : ctx_(ctx), work_(new PageWork(ctx, this)) {
        auto* l = new QVBoxLayout(this);
        auto* fileRow = new QHBoxLayout;
        fileRow->addWidget(new QLabel("Table file:"));
        file_ = new QLineEdit(q(ctx.settings.sKRcommFlashCmdFile));
        file_->setObjectName("flashTableFile");
        // Return in the file field loads that file directly, without a dialog.
        connect(file_, &QLineEdit::returnPressed, this, [this] { loadFrom(file_->text()); });
        fileRow->addWidget(file_, 1);
        fileRow->addWidget(pageButton(this, "flashLoad", "Load...", [this] { load(); }));
        fileRow->addWidget(pageButton(this, "flashSave", "Save...", [this] { save(); }));
        l->addLayout(fileRow);

        auto* sRow = new QHBoxLayout;
        sRow->addWidget(new QLabel("S-file folder:"));
        sdir_ = new QLineEdit(q(ctx.settings.sKRcommFlashSpath));
        sdir_->setObjectName("flashSfileFolder");
        connect(sdir_, &QLineEdit::textChanged, this,
                [this](const QString& t) { ctx_.settings.sKRcommFlashSpath = t.toStdString(); });
        sRow->addWidget(sdir_, 1);
        sRow->addWidget(pageButton(this, "flashSfiles", "Generate S files", [this] { sfiles(); }));
        l->addLayout(sRow);

        auto* runRow = new QHBoxLayout;
        write_ = pageButton(this, "flashWrite", "Transfer from PC to Device", [this] { run(FlashSequencer::Mode::Write); });
        read_ = pageButton(this, "flashRead", "Transfer from Device to PC", [this] { run(FlashSequencer::Mode::Read); });
        // Stop cancels the session's jobs. It is enabled only while a run started here is under
        // way.
        stop_ = pageButton(this, "flashStop", "Stop", [this] { ctx_.jobs.session().jobs().cancel(); });
        stop_->setEnabled(false);
        for (QPushButton* b : {write_, read_, stop_}) runRow->addWidget(b);
        runRow->addStretch(1);
        l->addLayout(runRow);

        // Grid row i is labelled i + kFlashFirstRow; showProgress undoes that mapping.
        grid_ = new QTableWidget(kFlashRows, kFlashColumns);
        grid_->setObjectName("flashTable");
        QStringList headings;
        for (const char* h : kFlashHeadings) headings << q(h).replace("\r\n", "\n");
        grid_->setHorizontalHeaderLabels(headings);
        QStringList rows;
        for (int r = kFlashFirstRow; r <= kFlashLastRow; ++r) rows << QString::number(r);
        grid_->setVerticalHeaderLabels(rows);
        grid_->setColumnHidden(15, true);
        grid_->verticalHeader()->setDefaultSectionSize(22);
        grid_->horizontalHeader()->setStretchLastSection(true);
        l->addWidget(grid_, 1);
        status_ = new QLabel;
        status_->setObjectName("flashStatus");
        l->addWidget(status_);

        // The settings' table file is loaded quietly at build. A failure leaves the default table
        // and an empty status, with no message.
        if (!file_->text().isEmpty()) {
            std::string error;
            if (table_.load(file_->text().toStdString(), error)) status_->setText(q("Loaded " + table_.FsFcFileName));
        }
        showTable();
        // The transfer buttons follow the availability PageWork reports. Stop is switched by run
        // and its finish callback.
        work_->follow([this](bool on) {
            write_->setEnabled(on);
            read_->setEnabled(on);
        });
    }

private:
    // The grid into the table (cells the user typed).
    void takeTable() {
        // Columns 0–2 are read as check states and columns 3–10 as trimmed text. Columns above 10
        // are not read back.
        for (int i = 0; i < kFlashRows; ++i) {
            FlashRow& r = table_.rows[static_cast<std::size_t>(i)];
            auto text = [&](int c) {
                const QTableWidgetItem* it = grid_->item(i, c);
                // A cell with no item reads as empty text or as unchecked.
                return it ? it->text().trimmed().toStdString() : std::string();
            };
            auto box = [&](int c) {
                const QTableWidgetItem* it = grid_->item(i, c);
                return it && it->checkState() == Qt::Checked;
            };
            r.enable = box(0);
            r.erase = box(1);
            r.sfile = box(2);
            r.lcdpSize = text(3);
            r.slaveAddr = text(4);
            r.startSect = text(5);
            r.endSect = text(6);
            r.startAddr = text(7);
            r.byteCount = text(8);
            r.fileName = text(9);
            r.packetSize = text(10);
        }
        // The file name is taken too, which IsFcFileNameValid checks before a run.
        table_.FsFcFileName = file_->text().toStdString();
    }

    // The table into the grid: every cell, the check boxes and the row colours.
    void showTable() {
        for (int i = 0; i < kFlashRows; ++i) {
            const FlashRow& r = table_.rows[static_cast<std::size_t>(i)];
            const FlashColour colour = table_.colour(i + kFlashFirstRow);
            for (int c = 0; c < kFlashColumns; ++c) {
                auto* it = new QTableWidgetItem;
                // The first three columns are check boxes: checked when the cell's text is "1",
                // and not editable as text. Columns above 10 are display only, and column 13 shows
                // progress as "N bytes".
                if (c <= 2) {
                    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                    it->setCheckState(r.cell(c) == "1" ? Qt::Checked : Qt::Unchecked);
                } else {
                    it->setText(q(c == 13 ? fmt::format("{} bytes", r.progress) : r.cell(c)));
                    if (c > 10) it->setFlags(Qt::ItemIsEnabled);
                }
                // Every cell gets a new item, coloured by the table's state for the row's label.
                paintCell(it, colour, darkTheme());
                grid_->setItem(i, c, it);
            }
        }
    }

    void load() {
        const QString f = QFileDialog::getOpenFileName(this, "Flash table", file_->text());
        if (!f.isEmpty()) loadFrom(f);
    }

    void loadFrom(const QString& f) {
        // The file is loaded into a local table, and table_ is replaced only on success, so a bad
        // file leaves the grid as it was.
        TKrFlash loaded;
        std::string error;
        if (!loaded.load(f.toStdString(), error)) {
            ctx_.dialogs.message("Flash table: " + error);
            return;
        }
        table_ = loaded;
        file_->setText(f);
        ctx_.settings.sKRcommFlashCmdFile = f.toStdString();
        showTable();
        status_->setText("Loaded " + f);
    }

    void save() {
        const QString f = QFileDialog::getSaveFileName(this, "Flash table", file_->text());
        // A cancelled dialog returns before takeTable, so table_ is left as it was.
        if (f.isEmpty()) return;
        takeTable();
        std::string error;
        if (!table_.save(f.toStdString(), error)) {
            ctx_.dialogs.message("Flash table: " + error);
            return;
        }
        file_->setText(f);
        ctx_.settings.sKRcommFlashCmdFile = f.toStdString();
        status_->setText("Saved " + f);
    }

    void sfiles() {
        takeTable();
        std::string error;
        if (!table_.GenerateSfiles(sdir_->text().toStdString(), error)) ctx_.dialogs.message("S files: " + error);
        // The grid is redrawn whether or not generation succeeded, showing what the table holds
        // after the call.
        showTable();
        status_->setText("S files written");
    }

    void run(FlashSequencer::Mode mode) {
        takeTable();
        // The table file name must be valid because the row files are found in its folder.
        if (!table_.IsFcFileNameValid()) {
            ctx_.dialogs.message("Give the table file first: the row files lie in its folder.");
            return;
        }
        int erasing = 0;
        // The question is asked only for a write with ticked erase rows, and any answer but Yes
        // stops. For example, two ticked rows ask about "2 row(s)".
        for (const FlashRow& r : table_.rows) erasing += r.erase ? 1 : 0;
        if (mode == FlashSequencer::Mode::Write && erasing > 0 &&
            ctx_.dialogs.ask(fmt::format("Erase the sectors of {} row(s) on the controller and write the ticked rows?", erasing),
                   "Flash Memory", false) != shell::IShellUi::Answer::Yes)
            return;
        // The worker runs on a shared copy, not on table_. The finish callback keeps the copy
        // alive and then copies it back.
        auto running = std::make_shared<TKrFlash>(table_);
        const bool started = work_->run(
            shell::flashJob(*running, mode,
                            [this](int row, int pos, int max) {
                                // The progress callback runs on the worker; post moves the grid
                                // update onto the window's thread.
                                work_->post([this, row, pos, max] { showProgress(row, pos, max); });
                            }),
            {},
            [this, running](const shell::JobOutcome& out) {
                stop_->setEnabled(false);
                table_ = *running;
                // A full redraw after the run replaces the Current tint that showProgress painted
                // with the table's own row colours.
                showTable();
                status_->setText(out.ok() ? "Flash transfer done" : q("Flash transfer failed: " + out.error));
            });
        // When the run is refused, Stop stays disabled and the status is unchanged.
        if (!started) {
            ctx_.dialogs.message("Flash transfers need a logged-in controller with no transfer running.");
            return;
        }
        stop_->setEnabled(true);
        status_->setText("Flash transfer running...");
    }

    void showProgress(int row, int pos, int max) {
        // Rows outside the labelled range are ignored. For example, row kFlashFirstRow + 2 maps to
        // grid row 2.
        if (row < kFlashFirstRow || row > kFlashLastRow) return;
        const int i = row - kFlashFirstRow;
        for (int c = 0; c < kFlashColumns; ++c)
            if (QTableWidgetItem* it = grid_->item(i, c)) paintCell(it, FlashColour::Current, darkTheme());
        if (QTableWidgetItem* it = grid_->item(i, 13)) it->setText(QString("%1 bytes").arg(pos));
        // For example, this shows "Row 5: 1024 of 4096 bytes".
        status_->setText(QString("Row %1: %2 of %3 bytes").arg(row).arg(pos).arg(max));
    }

    // Only theme value 1 counts as dark.
    bool darkTheme() const { return ctx_.settings.nCurrentAppTheme == 1; }

    PageContext& ctx_;
    PageWork* work_;
    TKrFlash table_;
    QLineEdit *file_ = nullptr, *sdir_ = nullptr;
    QPushButton *write_ = nullptr, *read_ = nullptr, *stop_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace

QWidget* makeFlashPage(PageContext& context) { return new FlashPage(context); }

}  // namespace kr::gui
