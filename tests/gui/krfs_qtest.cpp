// The KRFS page against kyren-sim: listing beside a PC folder, an upload whose first page
// the controller stores wrongly once (re-sent, the file still arrives whole), and a
// format through the "Format krfs partition" dialog, confirmed, that empties the partition
// and keeps the dialog's values.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "gui/KrfsFormatDialog.h"
#include "gui/KrfsPage.h"
#include "shell/Topics.h"

using namespace kr;

class KrfsPageTest : public QObject {
    Q_OBJECT

    static QString cell(QTableWidget* t, int row, int col) {
        return t->item(row, col) ? t->item(row, col)->text() : QString();
    }
    static int rowOf(QTableWidget* t, const QString& number) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (cell(t, r, 0) == number) return r;
        return -1;
    }

private slots:
    void listUploadFormat() {
        test::SimWindow sim;
        QVERIFY(sim.start({"--krfs-corrupt-page", "0", "--krfs-corrupt-times", "1", "--krfs-format-ms", "0"}));
        QTemporaryDir pc;
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i) bytes.append(static_cast<char>((i * 37 + i / 7) & 0xFF));
        QFile f(pc.path() + "/7_tone.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        gui::MainWindow* w = sim.loggedIn();
        w->showTopic(shell::TOPIC_ENGINEERING, 11);
        auto* list = w->findChild<QPushButton*>("krfsList");
        auto* status = w->findChild<QLabel*>("krfsStatus");
        auto* pcTable = w->findChild<QTableWidget*>("krfsPc");
        auto* ctl = w->findChild<QTableWidget*>("krfsController");
        QVERIFY(!list->isEnabled());  // not logged in yet
        QTRY_VERIFY_WITH_TIMEOUT(list->isEnabled(), 30000);
        w->findChild<QLineEdit*>("krfsPcDir")->setText(pc.path());

        QTest::mouseClick(list, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("List done"), 30000);
        QCOMPARE(pcTable->rowCount(), 1);
        QCOMPARE(cell(pcTable, 0, 4), QString("missing"));

        // Upload with confirmation: every control is off while it runs.
        pcTable->selectRow(0);
        test::answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(w->findChild<QPushButton*>("krfsUpload"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isEnabled(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Upload done"), 60000);
        QVERIFY(list->isEnabled());
        QCOMPARE(cell(pcTable, 0, 4), QString("same"));
        const int row = rowOf(ctl, "7");
        QVERIFY(row >= 0);
        QCOMPARE(cell(ctl, row, 1), QString("tone.bin"));
        QCOMPARE(cell(ctl, row, 2), QString("3000"));
        QCOMPARE(cell(ctl, row, 3), cell(pcTable, 0, 3));

        // Format through the dialog (an empty page count is the default 8000), confirmed:
        // the partition is empty afterwards and the dialog's values are kept.
        bool filled = false;
        QTimer::singleShot(100, [&filled] {
            auto* d = qobject_cast<gui::KrfsFormatDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            QCOMPARE(d->windowTitle(), QString("Format krfs partition"));
            d->findChild<QLineEdit*>("krfsFmtNumber")->setText("1");
            d->findChild<QLineEdit*>("krfsFmtName")->setText("Tones");
            d->findChild<QLineEdit*>("krfsFmtPages")->setText("");
            d->findChild<QLineEdit*>("krfsFmtFiles")->setText("256");
            filled = true;
            d->accept();
        });
        test::answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(w->findChild<QPushButton*>("krfsFormat"), Qt::LeftButton);
        QVERIFY(filled);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Format done"), 60000);
        QCOMPARE(ctl->rowCount(), 0);
        QCOMPARE(cell(pcTable, 0, 4), QString("missing"));
        const data::TKyRen& k = w->settingsRecord();
        QCOMPARE(k.sKRcommFmtKrfsPartName, std::string("Tones"));
        QCOMPARE(k.nKRcommFmtKrfsPartPages, 8000);
        QCOMPARE(k.nKRcommFmtKrfsPartDirEnts, 256);

        // From the menu's entry, the dialog cancelled formats nothing and keeps the values.
        bool shown = false;
        QTimer::singleShot(100, [&shown] {
            if (auto* d = qobject_cast<gui::KrfsFormatDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                d->reject();
            }
        });
        QAction* fromMenu = w->findChild<QAction*>("formatKrfsAction");
        QVERIFY(fromMenu);
        fromMenu->trigger();
        QVERIFY(shown);
        QCOMPARE(status->text(), QString("Format done"));
        QCOMPARE(w->settingsRecord().nKRcommFmtKrfsPartDirEnts, 256);

        // Listing the empty partition says what to do with it.
        QTest::mouseClick(list, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                                  QString("List done: the controller holds no files (Upload... puts one on it)"), 30000);
    }
};

KR_QTEST_MAIN(KrfsPageTest)
#include "krfs_qtest.moc"
