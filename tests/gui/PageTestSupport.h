#pragma once
// What the page tests share: kyren-sim on a pseudo-terminal, a window logged in to it, and
// answering the window's next question box.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/Process.h"
#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"

namespace kr::test {

// The window tests' own time limit, and so the deadline of the kyren-sim they start.
inline constexpr std::chrono::seconds kWindowTestLimit{300};

// kyren-sim on a pseudo-terminal with passcode 1234 and `args`, started through the tests'
// one process helper; ptyOf() is empty when it did not start.
// A controller that takes the passcode 1234, or (`byPasscode` false) its login prefix and
// serial number, as a unit logged in by its serial number does.
inline std::unique_ptr<SimProcess> startSim(const QStringList& args = {}, bool byPasscode = true) {
    std::vector<std::string> argv;
    if (byPasscode) argv = {"--passcode", "1234"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    return std::make_unique<SimProcess>(kSimProgram, std::move(argv),
                                        ProcessOptions().withDeadline(kWindowTestLimit));
}
inline QString ptyOf(const SimProcess& sim) { return QString::fromStdString(sim.path()); }

// Points the program's settings and documents at a test's own folder, with no dialog boxes
// left waiting for a user; with `settings`, the settings file starts with that text.
inline void useTestHome(const QString& home, const std::string& settings = {}) {
    qputenv("XDG_CONFIG_HOME", home.toUtf8());
    qputenv("HOME", home.toUtf8());
    qputenv("KYRENLINK_NO_DIALOGS", "1");
    if (settings.empty()) return;
    QDir().mkpath(home + "/Brevanta");
    std::ofstream((home + "/Brevanta/kyRENlink.ini").toStdString()) << settings;
}

class SimWindow {
public:
    // Starts kyren-sim with `args` (beside the pty and the passcode) and a clean settings home.
    bool start(const QStringList& args, const std::string& settings = "[Topic]\nCurrentTopic=1\n",
               bool byPasscode = true) {
        if (!home_.isValid()) return false;
        useTestHome(home_.path(), settings);
        sim_ = startSim(args, byPasscode);
        pty_ = ptyOf(*sim_);
        return pty_.startsWith("/dev/");
    }
    ~SimWindow() {
        if (window_) {
            window_->close();
            for (int i = 0; i < 250 && window_->isVisible(); ++i) QTest::qWait(100);
            window_.reset();
        }
        sim_.reset();
    }
    // A window on the simulator's pty, connected and logged in.
    gui::MainWindow* loggedIn() {
        gui::RunOptions run;
        run.port = pty_.toStdString();
        run.passcode = "1234";
        window_ = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                                    std::move(run));
        window_->show();
        window_->connectAndLogin();
        return window_.get();
    }
    QString home() const { return home_.path(); }
    QString pty() const { return pty_; }  // the simulator's terminal (a window made by the test)

private:
    QTemporaryDir home_;
    std::unique_ptr<SimProcess> sim_;
    QString pty_;
    std::unique_ptr<gui::MainWindow> window_;
};

// Clicks `button` on the next question box, once it is shown.
inline void answerNextBox(QMessageBox::StandardButton button, int triesLeft = 200) {
    QTimer::singleShot(50, [button, triesLeft] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(button)->click();
            return;
        }
        if (triesLeft > 0) answerNextBox(button, triesLeft - 1);
    });
}

}  // namespace kr::test
