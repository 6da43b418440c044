/*
 * Connects the File and Settings menus to the shell's whole-set file work. Open All first settles
 * the pages it replaces, then offers the quick base-folder dialog when base paths are in use, and
 * falls back to a full file dialog opened in the folder the quick dialog left. `openAllFrom` opens
 * the set, notifies each opened data set and points the journal page at the set's base. Save All
 * suggests the serial's base folder and asks about existing files in a message box. It records the
 * written files as a "save" visit in the site archive and shows the report.
 */
#include "gui/SiteFileActions.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "gui/FileDialogs.h"
#include "gui/JournalPage.h"
#include "gui/MainWindow.h"
#include "gui/QuickFileDialog.h"
#include "gui/SettingsDialogs.h"
#include "shell/SiteArchive.h"
#include "shell/BaseFolders.h"
#include "shell/SiteFiles.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Three outcomes of the quick dialog: accepted with a selection opens at once, `kFullSelector`
// falls through to the full dialog starting in its folder, and anything else ends here. Without
// base paths the full dialog starts with an empty path.
void openAllDialog(MainWindow& w) {
    // The sets Open All replaces are asked about first, as a single Open asks.
    static constexpr DataSetId kReplaced[] = {DataSetId::CallPoints, DataSetId::IncomingNumbers,
                                                    DataSetId::EntryCodes, DataSetId::TimePeriods};
    // When `settlePages` returns false, nothing is opened.
    if (!w.settlePages(kReplaced)) return;
    const data::TKyRen& k = w.settingsRecord();
    const auto& bases = w.settingsState().basePaths;
    fs::path start;
    if (k.bKRcommCfgFileBasePathUse && !bases.empty()) {
        QuickFileDialog d("Open all", k, bases, knownSerial(w.pageContext()), -1, -1, &w);
        const int r = d.exec();
        if (r == QDialog::Accepted && !d.selected().empty()) {
            openAllFrom(w, d.selected());
            return;
        }
        if (r != QuickFileDialog::kFullSelector) return;
        start = d.folder();
    }
    const QString f = QFileDialog::getOpenFileName(&w, "Open all", q(start.string()),
                                                   "Text files (*.txt);;All files (*)", nullptr,
                                                   QFileDialog::DontUseNativeDialog);
    if (!f.isEmpty()) openAllFrom(w, f.toStdString());
}

// The suggested path is the serial's base folder plus the serial as file name, each only when its
// setting is on. For serial "123" the filter leads with "123 files (123*.txt)".
void saveAllDialog(MainWindow& w) {
    const data::TKyRen& k = w.settingsRecord();
    const std::string serial = knownSerial(w.pageContext());
    fs::path dir = k.bKRcommCfgFileBasePathUse ? shell::BasePathFromSerNum(w.settingsState().basePaths, serial) : fs::path();
    const std::string suggested = k.bKRcommCfgFileSaveLoginAsBase ? serial : std::string();
    const QString filter = serial.empty() ? QString("Text files (*.txt);;All files (*)")
                                          : q(serial + " files (" + serial + "*.txt);;Text files (*.txt);;All files (*)");
    const QString f = QFileDialog::getSaveFileName(&w, "Save all", q((dir / suggested).string()), filter, nullptr,
                                                   QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (!f.isEmpty()) saveAllTo(w, f.toStdString());
}

}  // namespace

// An unmatched pick shows `kOpenAllNoMatch` and returns false. Files that could not be read are
// listed but do not stop the sets that did open. The result is true when any set opened or the
// connection file was read.
bool openAllFrom(MainWindow& w, const fs::path& picked) {
    data::TKyRen& k = w.settingsRecord();
    const shell::OpenAllResult r = shell::openAllFiles(w.data(), picked, k);
    if (!r.matched) {
        w.message(shell::kOpenAllNoMatch);
        return false;
    }
    // Each opened set is passed as its integer value, one notification per set.
    for (TransferSet s : r.opened) w.notifyDataSetChanged(static_cast<int>(s));
    if (!r.problems.empty()) {
        std::string text = "Some files of the set could not be read:";
        for (const std::string& p : r.problems) text += "\n" + p;
        w.message(text);
    }
    if (auto* page = w.findChild<JournalPage*>())
        page->openSerial(r.base, shell::MultiBasePathsFromSerNum(w.settingsState().basePaths, r.base));
    w.status("Opened the file set " + r.base);
    return !r.opened.empty() || r.connectionRead;
}

bool saveAllTo(MainWindow& w, const fs::path& picked) {
    // A non-empty reason from `refusedSaveTarget` stops before any file is written.
    if (const std::string why = shell::refusedSaveTarget(picked); !why.empty()) {
        w.message("Nothing was saved in " + picked.parent_path().string() + ": " + why + ".");
        return false;
    }
    const shell::SaveAllResult r = shell::saveAllFiles(
        w.data(), picked, w.settingsRecord(), knownSerial(w.pageContext()), [&](const std::vector<shell::SaveAllFile>& existing) {
            QString text = shell::kSaveAllExisting;
            for (const auto& f : existing) text += "\n  " + q(f.path.string());
            QMessageBox box(QMessageBox::Question, "Save all", text, QMessageBox::NoButton, &w);
            QPushButton* all = box.addButton("OK", QMessageBox::AcceptRole);
            QPushButton* keep = box.addButton("Abort", QMessageBox::DestructiveRole);
            box.addButton(QMessageBox::Cancel);
            box.exec();
            if (box.clickedButton() == all) return shell::OverwriteAnswer::All;
            if (box.clickedButton() == keep) return shell::OverwriteAnswer::OnlyNew;
            return shell::OverwriteAnswer::Cancel;
        });
    // A cancelled save records no visit and shows no report.
    if (r.cancelled) return false;
    std::vector<fs::path> written;
    for (const shell::SaveAllFile& f : r.written) written.push_back(f.path);
    // All files written in this call form one archive visit; an archive warning is appended to the
    // report, and the written files stay as they are.
    shell::archive::VisitInfo visit;
    visit.what = "save";
    visit.set = "all sets";
    visit.serial = knownSerial(w.pageContext());
    const shell::archive::RecordResult a =
        shell::archive::recordVisit(w.settingsRecord(), w.settingsState().basePaths, written, visit);
    w.message((r.report().empty() ? "Nothing was saved." : r.report()) +
              (a.warning.empty() ? "" : "\n" + a.warning + "; the files are kept"));
    // True only when no file failed, even if the archive gave a warning.
    return r.failures.empty();
}

QAction* addOpenAllAction(MainWindow& w, QMenu* file) {
    QAction* openAll = file->addAction("Open All...", &w, [&w] { openAllDialog(w); });
    openAll->setObjectName("fileOpenAll");
    openAll->setShortcut(QKeySequence("Ctrl+Alt+O"));
    return openAll;
}

QAction* addSaveAllAction(MainWindow& w, QMenu* file) {
    QAction* saveAll = file->addAction("Save All...", &w, [&w] { saveAllDialog(w); });
    saveAll->setObjectName("fileSaveAll");
    saveAll->setShortcut(QKeySequence("Ctrl+Alt+S"));
    // Save All is offered while any of the set's data sets holds records.
    auto enable = [&w, saveAll] {
        // Enabled when any of the five sets has a maximum index above zero. The check runs as the
        // menu opens, on each data-set change and once now.
        const TKrData& d = w.data();
        saveAll->setEnabled(d.cp.MaxCpIndex() > 0 || d.ic.MaxIcIndex() > 0 || d.ec.MaxEcIndex() > 0 ||
                            d.tp.MaxTpIndex() > 0 || d.al.MaxAlIndex() > 0);
    };
    QObject::connect(file, &QMenu::aboutToShow, saveAll, enable);
    QObject::connect(&w, &MainWindow::dataSetChanged, saveAll, enable);
    enable();
    return saveAll;
}

void addSettingsDialogActions(MainWindow& w, QMenu* settings) {
    // `settingsApplied` runs only when the dialog reports a change.
    auto add = [&w, settings](const char* caption, SettingsDialogKind kind) {
        return settings->addAction(caption, &w, [&w, kind] {
            if (editSettings(kind, &w, w.settingsRecord(), w.settingsState().basePaths)) w.settingsApplied(kind);
        });
    };
    add("Configure modem...", SettingsDialogKind::Modem);
    add("Files and storage...", SettingsDialogKind::Files);
    // Visibility is read once, as the menu is built.
    add("Configure manufacturing...", SettingsDialogKind::Manufacturing)
        ->setVisible(w.settingsRecord().bKRcommTopicManufacturing);
    add("Print preview settings...", SettingsDialogKind::PrintPreview);
}

}  // namespace kr::gui
