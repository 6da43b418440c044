/*
 * Picks the files that the File menu's entries open and save, and where their dialogs start.
 * knownSerial finds the controller's serial number, and startFolder turns it into a folder under
 * the base folders when no file is shown yet. askOpenFile may first offer the quick-file window
 * for that folder before it falls back to the toolkit's dialog. askSaveFile builds its dialog from
 * shell::saveAsPlan, which gives the filters, the folder and the proposed name.
 */
#include "gui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "gui/PageContext.h"
#include "gui/QuickFileDialog.h"
#include "shell/BaseFolders.h"
#include "shell/FileSets.h"

namespace kr::gui {

// The store's serial number wins when it is non-empty. Otherwise the login serial is chosen by the
// interface method from the two serials in the settings.
std::string knownSerial(PageContext& w) {
    if (!w.store.SerialNumber().empty()) return w.store.SerialNumber();
    const data::TKyRen& k = w.settings;
    return shell::loginSerialForMethod(k.nKRcommIFace, k.sKRcommSerialNo, k.sKRcommDialSerialNo);
}

// For example, "/a/b/c.txt" gives "/a/b". With no file and base folders turned off, the result is
// empty, so the toolkit chooses the start folder.
QString startFolder(PageContext& w, const QString& currentFile) {
    if (!currentFile.isEmpty()) return QFileInfo(currentFile).absolutePath();
    const data::TKyRen& k = w.settings;
    if (!k.bKRcommCfgFileBasePathUse) return {};
    return QString::fromStdString(shell::BasePathFromSerNum(w.settingsState.basePaths, knownSerial(w)).string());
}

QString askOpenFile(PageContext& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter) {
    // A page with no file yet, for a controller whose folder is under the base folders,
    // first offers the files of that folder; "Use full file selector..." goes on to the
    // toolkit's dialog.
    const data::TKyRen& k = w.settings;
    const std::string serial = knownSerial(w);
    // The quick window appears only when all four conditions hold. A non-empty base path means the
    // serial number resolves to a folder.
    if (currentFile.isEmpty() && k.bKRcommCfgFileBasePathUse && !serial.empty() &&
        !shell::BasePathFromSerNum(w.settingsState.basePaths, serial).empty()) {
        QuickFileDialog quick(title.toStdString(), k, w.settingsState.basePaths, serial, w.frame.currentTopic(),
                              w.frame.currentPage(), parent);
        // There are three outcomes. Accepted returns the picked path, kFullSelector falls through
        // to the full dialog, and any other result returns empty without showing it.
        const int r = quick.exec();
        if (r == QDialog::Accepted) return QString::fromStdString(quick.selected().string());
        if (r != QuickFileDialog::kFullSelector) return {};
    }
    return QFileDialog::getOpenFileName(parent, title, startFolder(w, currentFile), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString askSaveFile(PageContext& w, QWidget* parent, const QString& title, const QString& currentFile,
                    std::optional<DataSetId> member) {
    const shell::SaveAsPlan plan = shell::saveAsPlan(w.settings, w.settingsState.basePaths, knownSerial(w),
                                                     currentFile.toStdString(), member);
    QFileDialog d(parent, title);
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setViewMode(QFileDialog::Detail);
    QStringList filters;
    for (const std::string& f : plan.filters) filters << QString::fromStdString(f);
    d.setNameFilters(filters);
    // The plan's first filter starts selected.
    d.selectNameFilter(filters.front());
    if (!plan.folder.empty()) d.setDirectory(QString::fromStdString(plan.folder.string()));
    if (!plan.name.empty()) d.selectFile(QString::fromStdString(plan.name));
    // Wide enough for long names beside their sizes and dates, within the screen.
    QSize size(960, 600);
    // The size is capped at 90% of the screen the parent is on, or the primary screen. For
    // example, a 1024×600 area bounds 960×600 to 922×540.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    d.resize(size);
    // Both a cancel and an acceptance with no file return empty.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().front();
}

}  // namespace kr::gui
