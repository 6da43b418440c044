#include "gui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "gui/MainWindow.h"
#include "shell/BaseFolders.h"

namespace kr::gui {

std::string knownSerial(MainWindow& w) {
    if (!w.data().SerialNumber().empty()) return w.data().SerialNumber();
    const data::TKyRen& k = w.settingsRecord();
    if (k.nKRcommIFace == data::COMMMETHOD_LINEMODEM || k.nKRcommIFace == data::COMMMETHOD_GSMMODEM)
        return k.sKRcommDialSerialNo;
    return k.sKRcommSerialNo;
}

QString startFolder(MainWindow& w, const QString& currentFile) {
    if (!currentFile.isEmpty()) return QFileInfo(currentFile).absolutePath();
    const data::TKyRen& k = w.settingsRecord();
    if (!k.bKRcommCfgFileBasePathUse) return {};
    return QString::fromStdString(shell::BasePathFromSerNum(w.settingsState().basePaths, knownSerial(w)).string());
}

QString askOpenFile(MainWindow& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, startFolder(w, currentFile), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString askSaveFile(MainWindow& w, QWidget* parent, const QString& title, const QString& currentFile,
                    const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, startFolder(w, currentFile), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

}  // namespace kr::gui
