// "Download Device and verify with PC" ends here: the compare program the settings name
// is started on the two files (an argument vector, no shell), or, without one, the
// record-level report kyrenctl prints is shown in a window of its own.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QVBoxLayout>

#include <fmt/core.h>

#include "gui/MainWindow.h"
#include "shell/Compare.h"
#include "shell/NewAll.h"

namespace kr::gui {

void MainWindow::launchCompare(TransferSet set, const std::string& local, const std::string& remote) {
    const shell::DataSetDesc& d = shell::dataSet(set);
    const shell::VerifyReport report = shell::verifyReport(
        d, data_, orch_->remote(), [&] {
            const std::string& f = data_.fileName(shell::dataSet(set).id);
            return f.empty() ? std::string("the PC's copy") : f;
        }());
    const std::string outcome = report.same() ? fmt::format("Verify: the controller holds the same {}", d.title)
                                              : fmt::format("Verify: {} difference{} in the {}", report.differences,
                                                            report.differences == 1 ? "" : "s", d.title);
    // The status strip shows it until the engine's next status; the connection log keeps it.
    status(outcome);
    appendLog(QString::fromStdString(outcome));
    if (const auto argv = shell::compareProgramArgv(k_, local, remote)) {
        QStringList args;
        for (std::size_t i = 1; i < argv->size(); ++i) args << QString::fromStdString((*argv)[i]);
        if (QProcess::startDetached(QString::fromStdString(argv->front()), args)) return;
        message("The compare program " + argv->front() + " could not be started; the differences follow.");
    }
    auto* box = new QDialog(this);
    box->setObjectName("verifyResult");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString::fromStdString(fmt::format("Verify {}", d.title)));
    auto* layout = new QVBoxLayout(box);
    auto* text = new QPlainTextEdit(QString::fromStdString(report.text));
    text->setObjectName("verifyReport");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
    box->resize(640, 320);
    box->show();
}

}  // namespace kr::gui
