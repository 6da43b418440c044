#pragma once
// The Periods topic's "Vimcor Clock" page: the list of GSM clock units in a grid (a tick,
// number, access pin, the unit's clock before and after its setting, and the last result),
// Start/Stop of a run that sets each ticked unit in turn with the row being set highlighted,
// "Enable all", "Clear before and after", and the list's file (New, Open, Save, Save As,
// Import, Export, all in the comma-separated form kyrenctl clock-units reads). The run and
// the list are the shell's (shell/ClockUnits.h); the run waits for the engine, so it runs
// on a worker thread and hands each start and result to the window's thread.
#include <QString>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

#include "gui/FilePage.h"
#include "shell/ClockUnits.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kr::gui {

struct PageContext;

class ClockUnitsPage final : public QWidget, public FilePage {
    Q_OBJECT
public:
    explicit ClockUnitsPage(PageContext& context);
    ~ClockUnitsPage() override;

    // The list as the grid shows it (all 100 rows), and the grid from a list.
    std::vector<shell::ClockUnitRow> rows() const;
    void showRows(const std::vector<shell::ClockUnitRow>& rows);
    // Without dialogs: read or write the list's file (false after saying why).
    bool openPath(const QString& path);
    bool savePath(const QString& path);
    bool running() const { return worker_.joinable(); }

    bool canNew() const override { return !running(); }
    bool canOpen() const override { return !running(); }
    bool canSave() const override { return true; }
    bool canImport() const override { return !running(); }
    bool canExport() const override { return true; }
    bool fileNew() override;
    bool fileOpen() override;
    bool fileSave() override;
    bool fileSaveAs() override;
    bool fileImport() override;
    bool fileExport() override;
    bool fileModified() const override { return modified_; }
    bool saveBefore() override;
    QString currentFile() const override { return file_; }

private:
    void start();
    void stop();
    void finished(std::size_t set, std::size_t count);
    void unitStarting(const shell::ClockUnitOutcome& o, std::size_t nth, std::size_t count);
    void unitDone(const shell::ClockUnitOutcome& o);
    void paintRow(int row, const QColor& colour);
    void setButtons();
    void shutdown();
    QString askPath(bool save, const QString& title, const QString& filter);
    bool adoptFile(const QString& path);
    void say(const QString& text);

    PageContext& ctx_;
    QTableWidget* grid_;
    QLabel* status_;
    QPushButton *start_, *stop_, *enableAll_, *clear_;
    QString file_;
    bool modified_ = false;
    bool loading_ = false;
    std::thread worker_;
    std::atomic<bool> closing_{false};    // the window closes: end the run at once
    std::atomic<bool> stopAsked_{false};  // Stop: end it after the unit being set
};

QWidget* makeClockUnitsPage(PageContext& context);

}  // namespace kr::gui
