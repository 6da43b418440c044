#include "gui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "gui/MainWindow.h"
#include "gui/QuickFileDialog.h"
#include "shell/BaseFolders.h"
#include "shell/FileSets.h"

namespace kr::gui {

std::string knownSerial(MainWindow& w) {
    if (!w.data().SerialNumber().empty()) return w.data().SerialNumber();
    const data::TKyRen& k = w.settingsRecord();
    return shell::loginSerialForMethod(k.nKRcommIFace, k.sKRcommSerialNo, k.sKRcommDialSerialNo);
}

QString startFolder(MainWindow& w, const QString& currentFile) {
    if (!currentFile.isEmpty()) return QFileInfo(currentFile).absolutePath();
    const data::TKyRen& k = w.settingsRecord();
    if (!k.bKRcommCfgFileBasePathUse) return {};
    return QString::fromStdString(shell::BasePathFromSerNum(w.settingsState().basePaths, knownSerial(w)).string());
}

QString askOpenFile(MainWindow& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter) {
    // A page with no file yet, for a controller whose folder is under the base folders,
    // first offers the files of that folder; "Use full file selector..." goes on to the
    // toolkit's dialog.
    const data::TKyRen& k = w.settingsRecord();
    const std::string serial = knownSerial(w);
    if (currentFile.isEmpty() && k.bKRcommCfgFileBasePathUse && !serial.empty() &&
        !shell::BasePathFromSerNum(w.settingsState().basePaths, serial).empty()) {
        QuickFileDialog quick(title.toStdString(), k, w.settingsState().basePaths, serial, w.currentTopic(),
                              w.currentPage(), parent);
        const int r = quick.exec();
        if (r == QDialog::Accepted) return QString::fromStdString(quick.selected().string());
        if (r != QuickFileDialog::kFullSelector) return {};
    }
    return QFileDialog::getOpenFileName(parent, title, startFolder(w, currentFile), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString askSaveFile(MainWindow& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, startFolder(w, currentFile), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

}  // namespace kr::gui
