// The Connect topic's "Site archive" page: a base folder's archive with two visits of a
// controller is listed for the serial number typed, and a visit selected shows the records
// it changed.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <filesystem>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "gui/SiteArchivePage.h"
#include "shell/SiteArchive.h"
#include "shell/Topics.h"

using namespace kr;
namespace fs = std::filesystem;

// Tests the site archive page. Each test builds its own temporary home with one base folder.
class SiteArchivePageTest : public QObject {
    Q_OBJECT

private slots:
    void listsVisitsAndShowsTheirChanges() {
        QTemporaryDir home;
        // The file lives in a folder named by the serial, under the one base folder that the
        // settings written next name as entry 1.
        const fs::path base = fs::path(home.path().toStdString()) / "sites", file = base / "102345" / "102345i.txt";
        fs::create_directories(file.parent_path());
        test::useTestHome(home.path(), "[Storage\\BasePaths]\n1=\"" + base.string() + "\"\n");
        const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
        // Tab-separated and ending in CRLF: a header line with the serial, then the column names.
        const std::string head = "KY-REN\tSER:102345\tERASE\tMain Street\r\nCLI\tNAME\tDELAY\tMATCH\tSMSAUTH\tALERT\tTIMES\r\n";
        // Writes the file twice and records a visit after each write. The archive then holds two
        // visits that differ only in the NAME of one number.
        for (const char* name : {"Owner", "Owner (flat 2)"}) {
            std::ofstream(file, std::ios::binary) << head << "+441234567890\t" << name << "\t10\t2\t3\t4\tALL\r\nEND\r\n";
            // Uses the same settings and base paths the window loads below, so the page looks in
            // this archive.
            shell::archive::recordVisit(loaded.state.kr, loaded.state.basePaths, {file},
                                        {"download", "incoming numbers", "J1 lead", "102345", "", 1});
        }

        gui::MainWindow w(data::loadUserSettings(data::SettingsContext::fromEnvironment()), gui::RunOptions{});
        w.show();
        w.showTopic(shell::TOPIC_CONNECT, gui::kConnectArchivePage);
        auto* serial = w.findChild<QLineEdit*>("archiveSerial");
        auto* visits = w.findChild<QTableWidget*>("archiveVisits");
        auto* diff = w.findChild<QPlainTextEdit*>("archiveDiff");
        auto* remote = w.findChild<QLabel*>("archiveRemote");
        QVERIFY(serial && visits && diff && remote);
        serial->setText("102345");
        // Return starts the lookup for the typed serial. Both recorded visits must be listed.
        QTest::keyClick(serial, Qt::Key_Return);
        QCOMPARE(visits->rowCount(), 2);
        QCOMPARE(visits->item(0, 2)->text(), QString("Download of incoming numbers from 102345"));
        QCOMPARE(visits->item(0, 4)->text(), QString("1"));
        QVERIFY2(remote->text().contains("no remote"), qPrintable(remote->text()));

        // Row 0 must be the later visit, since its change goes from the first name to the second.
        visits->selectRow(0);
        QVERIFY2(diff->toPlainText().contains("changed +441234567890: NAME: \"Owner\" -> \"Owner (flat 2)\""),
                 qPrintable(diff->toPlainText()));
        QVERIFY(w.findChild<QPushButton*>("archiveRestore")->isEnabled());
    }
};

KR_QTEST_MAIN(SiteArchivePageTest)
#include "sitearchive_qtest.moc"
