#include "gui/PreferencesPages.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "gui/MainWindow.h"
#include "gui/SettingsDialogs.h"

namespace kr::gui {

namespace {

// One settings dialog shown inside a page instead of a window of its own. Its OK applies;
// after OK or Cancel the fields are filled again from the settings record, which then holds
// what was stored (a refused entry stays for correction instead).
class SettingsPane final : public QWidget {
public:
    SettingsPane(MainWindow& window, SettingsDialogKind kind, const char* note)
        : window_(window), kind_(kind), layout_(new QVBoxLayout(this)) {
        // One line: a wrapped label would make the page's height depend on its width.
        layout_->addWidget(new QLabel(note));
        layout_->addStretch(1);
        rebuild();
    }

private:
    void rebuild() {
        if (dialog_) dialog_->deleteLater();
        dialog_ = makeSettingsDialog(kind_, window_.settingsRecord(), window_.settingsState().basePaths).release();
        dialog_->setWindowFlags(Qt::Widget);
        dialog_->setSizeGripEnabled(false);
        layout_->insertWidget(1, dialog_, 0, Qt::AlignLeft | Qt::AlignTop);
        QDialog* d = dialog_;
        connect(d, &QDialog::accepted, this, [this, d] {
            if (!applySettingsDialog(kind_, *d, window_.settingsRecord(), window_.settingsState().basePaths, this)) {
                d->show();  // the entry was refused: keep it for correction
                return;
            }
            window_.settingsApplied(kind_);
            QTimer::singleShot(0, this, [this] { rebuild(); });
        });
        connect(d, &QDialog::rejected, this, [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
        d->show();
    }

    MainWindow& window_;
    SettingsDialogKind kind_;
    QVBoxLayout* layout_;
    QPointer<QDialog> dialog_;
};

}  // namespace

void addPreferencesPages(MainWindow& window, QTabWidget& tabs) {
    tabs.addTab(scrollingPage(new SettingsPane(window, SettingsDialogKind::App,
                                 "The program's look and start, and what the transfer buttons offer. OK keeps the changes.")),
                "Configure application");
    tabs.addTab(scrollingPage(new SettingsPane(window, SettingsDialogKind::Modem,
                                 "The PC's modem: tone and dial timing, answer delay, volume and the modem type.")),
                "Configure modem");
    tabs.addTab(scrollingPage(new SettingsPane(window, SettingsDialogKind::Files,
                                 "Where site files are kept, their names, the compare tool and journaling.")),
                "Configure files");
    const int man = tabs.addTab(scrollingPage(new SettingsPane(window, SettingsDialogKind::Manufacturing,
                                                 "The production station: GPS, time setting, the steps of a run and its sounds.")),
                                "Configure manufacturing");
    tabs.setTabVisible(man, window.settingsRecord().bKRcommTopicManufacturing);
}

}  // namespace kr::gui
