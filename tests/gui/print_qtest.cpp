// Printing a grid: the table the printer gets, the File menu's print entries following the
// page shown, a PDF printed from the call points, and the preview window placed by the
// settings, which keep where the user left it.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "QtTestMain.h"
#include "PageTestSupport.h"
#include "data/settings/SettingsFiles.h"
#include "gui/FilePage.h"
#include "gui/GridPrint.h"
#include "gui/MainWindow.h"
#include "shell/Topics.h"

using namespace kr;

// Tests the print path of a grid page. The temporary folder given to test::useTestHome in
// initTestCase lives as long as the object, so it outlasts every test that loads settings.
class PrintTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // A window opening the example call points.
    std::unique_ptr<gui::MainWindow> callPointsWindow() {
        // The window opens the example call points from the source tree, so the phone topic gets a
        // page with rows to print.
        gui::RunOptions run;
        run.file = KR_SOURCE_DIR "/share/kyren-sim/callpoints.txt";
        // Each call loads the settings again and builds a new window, so a change one test makes
        // to its window's record is not seen by a later test's window.
        auto w = std::make_unique<gui::MainWindow>(data::loadUserSettings(data::SettingsContext::fromEnvironment()),
                                                   std::move(run));
        // Shown, so that its pages can be made current and the preview can become the active modal
        // widget that the preview test looks for.
        w->show();
        return w;
    }
    static QAction* action(gui::MainWindow& w, const char* name) { return w.findChild<QAction*>(name); }
    // True only when the current page is a file page whose print model has at least one row. The
    // tests poll it with QTRY_VERIFY because the rows need not be there as soon as the window is
    // shown.
    static bool callPointsShown(gui::MainWindow& w) {
        const gui::FilePage* p = w.currentFilePage();
        return p && p->printModel() && p->printModel()->rowCount() > 0;
    }

private slots:
    void initTestCase() {
        // An invalid temporary folder would hand useTestHome a path that does not exist, so the
        // whole class stops here instead.
        QVERIFY(home_.isValid());
        test::useTestHome(home_.path());
    }

    void tableHoldsHeadingsCellsAndTicks() {
        QStandardItemModel m(1, 3);
        // The third column holds a checkable item under a heading of "1". A checked cell is
        // expected to print as "X", not as its empty text.
        m.setHorizontalHeaderLabels({"Name", "Phone number", "1"});
        // The text carries <, > and &, so the check below proves that cell text is escaped: "Flat
        // <1> & co" must come out as "Flat &lt;1&gt; &amp; co".
        m.setItem(0, 0, new QStandardItem("Flat <1> & co"));
        m.setItem(0, 1, new QStandardItem("0123"));
        auto* tick = new QStandardItem;
        tick->setCheckable(true);
        tick->setCheckState(Qt::Checked);
        m.setItem(0, 2, tick);
        // The title is escaped the same way: "a&b.txt" appears in the heading as "a&amp;b.txt".
        const QString h = gui::gridHtml(m, "Call Points - a&b.txt");
        QVERIFY(h.contains("<h3>Call Points - a&amp;b.txt</h3>"));
        QVERIFY(h.contains("<th>Phone number</th>"));
        QVERIFY2(h.contains("<td>Flat &lt;1&gt; &amp; co</td><td>0123</td><td>X</td>"), qPrintable(h));
    }

    void menuFollowsThePageAndPrintsThePdf() {
        auto w = callPointsWindow();
        QTRY_COMPARE(w->currentTopic(), int(shell::TOPIC_PHONE));
        QTRY_VERIFY(callPointsShown(*w));
        // The actions are checked only after refreshFileMenu. Each change of page below is
        // followed by another refresh before its checks.
        w->refreshFileMenu();
        for (const char* a : {"filePrintLayout", "filePrinterSetup", "filePrintPreview", "filePrint"})
            QVERIFY2(action(*w, a)->isEnabled(), a);
        QCOMPARE(action(*w, "filePrint")->shortcut(), QKeySequence("Ctrl+P"));
        // The Connect topic's methods page has no grid, so all four print entries must turn off
        // there.
        w->showTopic(shell::TOPIC_CONNECT, shell::kConnectMethodsPage);
        w->refreshFileMenu();
        for (const char* a : {"filePrintLayout", "filePrinterSetup", "filePrintPreview", "filePrint"})
            QVERIFY2(!action(*w, a)->isEnabled(), a);

        // What Print sends, as a PDF.
        w->showTopic(shell::TOPIC_PHONE, 0);
        auto* page = w->currentFilePage();
        QVERIFY(page && page->printModel() && page->printModel()->rowCount() > 0);
        QTemporaryDir out;
        // Print goes to a PDF file in a temporary folder instead of to a device. The file must
        // start with "%PDF-" and be larger than 2000 bytes to show that something was drawn.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("cp.pdf"));
        gui::GridPrinter().printTo(printer, *page->printModel(), "Call Points");
        QFile pdf(out.filePath("cp.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QVERIFY(pdf.size() > 2000);
        w->close();
    }

    void previewTakesAndKeepsItsPlace() {
        auto w = callPointsWindow();
        QTRY_COMPARE(w->currentTopic(), int(shell::TOPIC_PHONE));
        QTRY_VERIFY(callPointsShown(*w));
        // A reference into the window's record. The place set here is where the preview must open,
        // and the same fields are read back once it closes.
        data::TKyRen& k = w->settingsRecord();
        // The comma operator chains four assignments in one statement: left 40, top 30, width 700,
        // height 500.
        k.nKRcommPrintPrevLeft = 40, k.nKRcommPrintPrevTop = 30, k.nKRcommPrintPrevWidth = 700,
        k.nKRcommPrintPrevHeight = 500;
        QRect seen;
        // Once the preview is up: note where it opened, move it, close it.
        std::function<void(int)> whenShown = [&](int triesLeft) {
            auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) {
                // triesLeft is captured by value, because the next attempt runs after this call
                // has returned.
                if (triesLeft > 0) QTimer::singleShot(100, [&, triesLeft] { whenShown(triesLeft - 1); });
                return;
            }
            seen = d->geometry();
            d->setGeometry(60, 50, 800, 560);
            // Closing with reject still has to store the new place: the record must then hold 60,
            // 50, 800, 560.
            d->reject();
        };
        QTimer::singleShot(100, [&] { whenShown(300); });
        w->refreshFileMenu();
        QVERIFY(action(*w, "filePrintPreview")->isEnabled());
        // Returns only after whenShown has rejected the dialog, so the compares that follow see
        // the final values.
        action(*w, "filePrintPreview")->trigger();
        QCOMPARE(seen, QRect(40, 30, 700, 500));
        QCOMPARE(k.nKRcommPrintPrevLeft, 60);
        QCOMPARE(k.nKRcommPrintPrevTop, 50);
        QCOMPARE(k.nKRcommPrintPrevWidth, 800);
        QCOMPARE(k.nKRcommPrintPrevHeight, 560);
        w->close();
    }
};

KR_QTEST_MAIN(PrintTest)
#include "print_qtest.moc"
