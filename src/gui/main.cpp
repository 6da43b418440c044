// kyrenlink: the desktop program.
//
//   kyrenlink [-p PORT] [-c PASSCODE] [-b BAUD] [FILE]
//
// -p, -c and -b preset the J1 lead for this run (saved only when the user saves the
// settings); KYREN_PASSCODE gives the passcode as for kyrenctl. FILE is a data set file
// to open. "pipe NAME" (any parameter containing "pipe", e.g. --pipe, followed by the name)
// starts the production pipe server under NAME when the Manufacturing topic is on.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "data/settings/SerialLink.h"
#include "data/settings/SettingsFiles.h"
#include "gui/MainWindow.h"
#include "manufacturing/ManfPipe.h"

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ky-Ren Link");
    // No display name: the platform would add it to every title, and the window's own
    // title already names the program ("Ky-Ren Link - FILE").
    QApplication::setDesktopFileName("kyrenlink");
    QApplication::setStyle("Fusion");
    QApplication::setApplicationVersion("0.1.0");

    QCommandLineParser cl;
    cl.setApplicationDescription("Ky-Ren Link: configures Ky-Ren door-entry controllers.");
    cl.addHelpOption();
    QCommandLineOption port({"p", "port"}, "Serial port of the J1 lead for this run.", "PORT");
    QCommandLineOption passcode({"c", "passcode"}, "Login passcode for this run.", "PASSCODE");
    QCommandLineOption baud({"b", "baud"}, "Baud rate of the J1 lead for this run.", "BAUD");
    // Shown in the help only: the pipe parameter is taken out before the options are read.
    QCommandLineOption pipeHelp("pipe", "Start the production pipe server under NAME (Manufacturing topic).", "NAME");
    cl.addOptions({port, passcode, baud, pipeHelp});
    cl.addPositionalArgument("FILE", "A data set file to open.", "[FILE]");
    QStringList args = QCoreApplication::arguments();
    QString pipeName;
    for (int i = 1; i + 1 < args.size(); ++i) {
        static const QStringList valued = {"-p", "--port", "-c", "--passcode", "-b", "--baud"};
        if (args[i].contains("pipe") && !valued.contains(args[i - 1])) {
            pipeName = args[i + 1];
            args.remove(i, 2);
            break;
        }
    }
    cl.process(args);

    kr::gui::RunOptions run;
    if (cl.isSet(port)) {
        if (cl.value(port).isEmpty()) {
            std::fprintf(stderr, "kyrenlink: the serial port given is empty\n");
            return 2;
        }
        run.port = cl.value(port).toStdString();
    }
    if (cl.isSet(baud)) {
        const auto index = kr::data::baudIndexFromRate(cl.value(baud).toInt());
        if (!index) {
            std::fprintf(stderr,
                         "kyrenlink: baud rate %s is not supported (use 110, 300, 1200, 2400, 4800, 9600, 19200, "
                         "38400, 57600 or 115200)\n",
                         qPrintable(cl.value(baud)));
            return 2;
        }
        run.baudIndex = *index;
    }
    if (cl.isSet(passcode))
        run.passcode = cl.value(passcode).toStdString();
    else if (const char* env = std::getenv("KYREN_PASSCODE"); env && *env)
        run.passcode = env;
    if (!cl.positionalArguments().isEmpty()) run.file = cl.positionalArguments().first().toStdString();

    auto loaded = kr::data::loadUserSettings(kr::data::SettingsContext::fromEnvironment());
    if (!loaded.status.ok)
        std::fprintf(stderr, "kyrenlink: warning: settings not read, defaults used: %s\n", loaded.status.error.c_str());
    for (const auto& w : loaded.warnings) std::fprintf(stderr, "kyrenlink: warning: %s\n", w.c_str());
    const bool showSplash = loaded.state.kr.bKRcommShowSplash;

    std::unique_ptr<kr::manf::ManfPipe> pipe;  // outlives the window, which may show its state
    if (!pipeName.isEmpty() && !loaded.state.kr.bKRcommTopicManufacturing) {
        std::fprintf(stderr, "kyrenlink: warning: the Manufacturing topic is off, so no production pipe is started\n");
    } else if (!pipeName.isEmpty()) {
        pipe = std::make_unique<kr::manf::ManfPipe>(QApplication::applicationVersion().toStdString());
        if (std::string error; pipe->start(pipeName.toStdString(), error))
            kr::manf::setManfPipe(pipe.get());
        else
            std::fprintf(stderr, "kyrenlink: warning: the production pipe %s is not started: %s\n",
                         qPrintable(pipeName), error.c_str());
    }
    kr::gui::MainWindow window(std::move(loaded), std::move(run));

    // The splash, when wanted and its picture loads, stays at least 4 s from the start.
    QPixmap picture(QString::fromStdString(kr::data::installShareFolder()) + "/kyrenlink/Splash.jpg");
    if (showSplash && !picture.isNull()) {
        QSplashScreen splash(picture);
        splash.show();
        while (started.elapsed() < 4000) {
            app.processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        splash.finish(&window);
    }
    window.show();
    return app.exec();
}
