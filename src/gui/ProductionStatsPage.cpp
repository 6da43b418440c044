/*
 * Reads production log folders on a background std::thread and draws three charts, each with a
 * label of figures beside it. request() takes the folder paths and the filter from the widgets,
 * copies the per-folder cache and starts the worker. work() reuses each folder whose signature has
 * not changed, reads the others, adds up the line and problem counts and builds the report. The
 * result is queued back to the GUI thread, where shown() stores the cache, refills the product
 * list and redraws. The flags busy_, again_ and rereadAgain_ allow one read at a time and turn
 * requests made during a read into a single follow-up; a timer and showEvent start incremental
 * reads while the page is visible.
 */
#include "gui/ProductionStatsPage.h"

#include <QChart>
#include <QChartView>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedBarSeries>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "gui/PageContext.h"
#include "manufacturing/Product.h"
#include "manufacturing/ProductionStats.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kRecheckMs = 5000;  // how often the folders are looked at for new lines
// How many of the most frequent failure steps get a bar.
constexpr int kFailuresShown = 8;
// Number of equal-width bins in the time-per-board histogram.
constexpr int kHistogramBins = 12;

// One log folder as last read: what it looked like then, and its runs.
struct FolderRead {
    // The logFolderSignature value taken when the folder was read; work() compares it with a fresh
    // signature to decide whether the parsed logs can be reused.
    std::string signature;
    // Shared so that a folder reused from the cache is carried into the new result without parsing
    // it again.
    std::shared_ptr<const manf::ProductionLogs> logs;
};
using FolderCache = std::map<std::string, FolderRead>;

// What the worker hands back to the page.
struct StatsResult {
    // Holds only the folders found by this read, so a folder that is no longer found drops out of
    // the next cache.
    FolderCache cache;
    manf::ProductionReport report;
    std::set<std::string> products;
    // Earliest and latest run start over all runs, ignoring the date and product filter; they mean
    // something only when any is true.
    manf::LogTime first = 0, last = 0;
    bool any = false;
    // Totals over every folder: lines read, and the sum of each folder's problemCounts.
    std::uint64_t lines = 0, problems = 0;
    // At most five problem texts, in the map's folder order.
    std::vector<std::string> firstProblems;
};

// The log folders of the products under the root (each product's LogFolder).
std::vector<std::string> productLogFolders(const std::string& root) {
    std::vector<std::string> out;
    // An empty root gives no folders, and the page then asks for a folder.
    if (root.empty()) return out;
    for (const std::string& p : manf::FillManfProductList(root, "").products) {
        manf::Tmanufacturing m;
        manf::LoadManfProduct(root, p, -1, m);
        // Products with no log path are skipped, and a path shared by several products is listed
        // once, in the order first seen.
        if (!m.sLogPath.empty() && std::find(out.begin(), out.end(), m.sLogPath) == out.end()) out.push_back(m.sLogPath);
    }
    return out;
}

QChartView* chartView(const char* name, bool dark) {
    auto* chart = new QChart;
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* v = new QChartView(chart);
    v->setObjectName(name);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(140);
    v->setMinimumWidth(480);
    return v;
}

// removeAxis gives the axis back to the caller without deleting it, so each axis is deleted here;
// otherwise every redraw would leak the previous axes.
void clearChart(QChart* c) {
    c->removeAllSeries();
    for (QAbstractAxis* a : c->axes()) {
        c->removeAxis(a);
        delete a;
    }
}

// Builds a selectable, word-wrapped label for the figures shown beside a chart.
QLabel* numbers(const char* name) {
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    l->setMinimumWidth(260);
    l->setWordWrap(true);
    return l;
}

// A count axis from 0 in four whole steps.
void countAxis(QValueAxis* a, double top) {
    // Rounds the top up to a multiple of four, with four as the minimum. For example, top 9 gives
    // 12 with ticks at 0, 3, 6, 9 and 12; top 0 gives 0 to 4; top 13 gives 16.
    const double t = std::max(4.0, std::ceil(top / 4) * 4);
    a->setRange(0, t);
    a->setTickCount(5);
    a->setLabelFormat("%.0f");
}

// A negative value means no figure and is shown as "-". For example, 0.875 becomes "87.5 %".
std::string pct(double y) { return y < 0 ? "-" : fmt::format("{:.1f} %", y * 100); }

class ProductionStatsPage final : public QWidget {
public:
    explicit ProductionStatsPage(PageContext& ctx) : ctx_(ctx) {
        // Theme value 1 selects the dark chart theme; any other value selects the light one.
        const bool dark = ctx_.settings.nCurrentAppTheme == 1;
        folders_ = new QLineEdit;
        folders_->setObjectName("statsFolders");
        folders_->setPlaceholderText("Log folders, separated by ;");
        folders_->setToolTip("The production log folders to read (or folders above them); by default the log "
                             "folders of the products under the manufacturing folder");
        auto* choose = new QPushButton("Add folder...");
        choose->setObjectName("statsChoose");
        // The default range is the last seven days including today.
        from_ = new QDateEdit(QDate::currentDate().addDays(-6));
        from_->setObjectName("statsFrom");
        to_ = new QDateEdit(QDate::currentDate());
        to_->setObjectName("statsTo");
        for (QDateEdit* d : {from_, to_}) {
            d->setCalendarPopup(true);
            d->setDisplayFormat("yyyy-MM-dd");
        }
        product_ = new QComboBox;
        product_->setObjectName("statsProduct");
        // Index 0 always means no product filter; filter() adds a product only when the index is
        // above 0.
        product_->addItem("All products");
        product_->setMinimumContentsLength(16);
        auto* whole = new QPushButton("Whole period");
        whole->setObjectName("statsWhole");
        auto* refresh = new QPushButton("Read again");
        refresh->setObjectName("statsRefresh");
        status_ = new QLabel;
        status_->setObjectName("statsStatus");
        status_->setWordWrap(true);

        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel("Logs:"));
        top->addWidget(folders_, 1);
        top->addWidget(choose);
        auto* filter = new QHBoxLayout;
        filter->addWidget(new QLabel("From"));
        filter->addWidget(from_);
        filter->addWidget(new QLabel("to"));
        filter->addWidget(to_);
        filter->addWidget(whole);
        filter->addSpacing(12);
        filter->addWidget(new QLabel("Product"));
        filter->addWidget(product_);
        filter->addStretch(1);
        filter->addWidget(refresh);

        boards_ = chartView("statsBoardsChart", dark);
        failures_ = chartView("statsFailuresChart", dark);
        times_ = chartView("statsTimeChart", dark);
        boardsNumbers_ = numbers("statsBoardsNumbers");
        failuresNumbers_ = numbers("statsFailuresNumbers");
        timesNumbers_ = numbers("statsTimeNumbers");
        auto* grid = new QGridLayout;
        grid->addWidget(boards_, 0, 0);
        grid->addWidget(boardsNumbers_, 0, 1);
        grid->addWidget(failures_, 1, 0);
        grid->addWidget(failuresNumbers_, 1, 1);
        grid->addWidget(times_, 2, 0);
        grid->addWidget(timesNumbers_, 2, 1);
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(1, 1);

        auto* v = new QVBoxLayout(this);
        v->addLayout(top);
        v->addLayout(filter);
        v->addWidget(status_);
        v->addLayout(grid, 1);

        folders_->setText(q(defaultFolders()));
        connect(choose, &QPushButton::clicked, this, [this] {
            const QString d = QFileDialog::getExistingDirectory(this, "Production log folder");
            if (d.isEmpty()) return;
            // Appends the chosen folder to the list, with a semicolon between folders.
            folders_->setText(folders_->text().isEmpty() ? d : folders_->text() + ";" + d);
            // A full read, because the set of folders has changed.
            request(true);
        });
        connect(folders_, &QLineEdit::editingFinished, this, [this] { request(true); });
        connect(refresh, &QPushButton::clicked, this, [this] { request(true); });
        connect(whole, &QPushButton::clicked, this, [this] { wholePeriod(); });
        // A change of date only filters again: the cache is kept, so folders that have not changed
        // are not parsed again.
        for (QDateEdit* d : {from_, to_}) connect(d, &QDateEdit::dateChanged, this, [this] { request(false); });
        connect(product_, &QComboBox::currentIndexChanged, this, [this] {
            // While fillProducts rebuilds the list, the index changes it causes must not start
            // reads.
            if (!filling_) request(false);
        });
        // New lines from the stations: the folders are looked at while the page is shown,
        // and only those that changed are read again.
        auto* timer = new QTimer(this);
        timer->setObjectName("statsRecheck");
        timer->setInterval(kRecheckMs);
        connect(timer, &QTimer::timeout, this, [this] {
            // A hidden page does not poll; the next showEvent catches up.
            if (isVisible()) request(false);
        });
        timer->start();
        // The "reads" property counts the results delivered to shown().
        setProperty("reads", 0);
    }

    ~ProductionStatsPage() override {
        // The worker thread uses this page, so it must finish before the members are destroyed.
        if (worker_.joinable()) worker_.join();
    }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // The default is filled in again on each show if the field is empty, for example when the
        // manufacturing folder was set after the page was built.
        if (folders_->text().isEmpty()) folders_->setText(q(defaultFolders()));
        request(false);
    }

private:
    std::string defaultFolders() const {
        std::string s;
        for (const std::string& f : productLogFolders(ctx_.settings.sKRmanufacturingRootFolderPath))
            s += (s.empty() ? "" : ";") + f;
        return s;
    }

    manf::ReportFilter filter() const {
        manf::ReportFilter f;
        const QDate a = from_->date(), b = to_->date();
        f.since = manf::logDay(a.year(), a.month(), a.day());
        // The end is one day after the start of the "to" date, so that whole date is included.
        f.until = manf::logDay(b.year(), b.month(), b.day()) + 86400;
        if (product_->currentIndex() > 0) f.product = product_->currentText().toStdString();
        return f;
    }

    // Reads (again) on the worker: `reread` reads every folder, else only those whose
    // files changed. A request while one runs is taken up when it ends.
    void request(bool reread) {
        if (busy_) {
            again_ = true;
            // The full-read flag is sticky: if any request made during a read wanted a full read,
            // the follow-up does one.
            rereadAgain_ = rereadAgain_ || reread;
            return;
        }
        std::vector<std::string> paths;
        for (const QString& p : folders_->text().split(';', Qt::SkipEmptyParts)) paths.push_back(p.trimmed().toStdString());
        // With no paths, only the status changes; busy_ stays false and nothing is read.
        if (paths.empty()) {
            status_->setText("No log folders: set the manufacturing folder in the settings, or add a folder.");
            return;
        }
        // busy_ is cleared only in shown(), after the previous thread has posted its result, so
        // this join only reclaims that thread. Assigning to a joinable std::thread would call
        // std::terminate.
        if (worker_.joinable()) worker_.join();
        busy_ = true;
        // The worker gets its own copy of the cache (or an empty one for a full read), so it never
        // touches cache_ while the GUI thread uses it.
        FolderCache cache = reread ? FolderCache{} : cache_;
        const manf::ReportFilter f = filter();
        const QDate a = from_->date(), b = to_->date();
        // From and to on the same day or one day apart (daysTo 0 or 1) gives hourly groups; two or
        // more days gives daily groups. A "to" date before "from" also gives hourly groups.
        const manf::ReportGroup group = a.daysTo(b) < 2 ? manf::ReportGroup::Hour : manf::ReportGroup::Day;
        worker_ = std::thread([this, paths, cache = std::move(cache), f, group]() mutable {
            // The result is built on the worker and wrapped in a shared_ptr so the queued lambda
            // can carry it to the GUI thread.
            auto res = std::make_shared<StatsResult>(work(paths, std::move(cache), f, group));
            // The queued call runs shown() on the page's own thread, the only thread that may
            // touch the widgets.
            QMetaObject::invokeMethod(this, [this, res] { shown(*res); }, Qt::QueuedConnection);
        });
    }

    static StatsResult work(const std::vector<std::string>& paths, FolderCache cache, const manf::ReportFilter& f,
                            manf::ReportGroup group) {
        StatsResult r;
        for (const std::string& folder : manf::findLogFolders(paths)) {
            const std::string sig = manf::logFolderSignature(folder);
            auto it = cache.find(folder);
            // The signature is unchanged, so the parsed logs are reused without reading the folder
            // again.
            if (it != cache.end() && it->second.signature == sig) {
                r.cache[folder] = it->second;
                continue;
            }
            // A new or changed folder is read on its own.
            r.cache[folder] = {sig, std::make_shared<const manf::ProductionLogs>(manf::readProductionLogs({folder}))};
        }
        // These pointers point into r.cache, which lives until the function returns, after
        // buildReport has used them.
        std::vector<const manf::ProductionLogs*> parts;
        for (const auto& [folder, read] : r.cache) {
            parts.push_back(read.logs.get());
            r.lines += read.logs->lines;
            for (const auto& run : read.logs->runs) {
                r.products.insert(run.product);
                // The first and last run starts are taken over every run read, because
                // wholePeriod() uses them to cover all of the data.
                if (!r.any || run.start < r.first) r.first = run.start;
                if (!r.any || run.start > r.last) r.last = run.start;
                r.any = true;
            }
            for (std::uint64_t c : read.logs->problemCounts) r.problems += c;
            for (const auto& p : read.logs->problems)
                if (r.firstProblems.size() < 5) r.firstProblems.push_back(p.str());
        }
        // Filtering by date and product, and grouping by hour or day, are applied only here;
        // everything above covers all runs.
        r.report = manf::buildReport(parts, f, group);
        return r;
    }

    void shown(const StatsResult& r) {
        // busy_ is cleared first so that requests made from here (wholePeriod or the pending
        // follow-up) start a new worker instead of being queued again.
        busy_ = false;
        cache_ = r.cache;
        setProperty("reads", property("reads").toInt() + 1);
        fillProducts(r.products);
        firstStart_ = r.first;
        lastStart_ = r.last;
        anyRun_ = r.any;
        // The first reading shows the whole period when the last week holds no run.
        if (!shownOnce_ && r.any && r.report.total.started + r.report.total.modelChanges == 0) {
            shownOnce_ = true;
            busy_ = false;
            wholePeriod();
            return;
        }
        shownOnce_ = true;
        // For example, "1 log folder, 230 lines."
        std::string s = fmt::format("{} log folder{}, {} lines.", r.cache.size(), r.cache.size() == 1 ? "" : "s", r.lines);
        if (r.problems) {
            s += fmt::format(" {} line{} or run{} could not be used, e.g. ", r.problems, r.problems == 1 ? "" : "s",
                             r.problems == 1 ? "" : "s");
            // Only the first problem goes into the status line; the tooltip lists every collected
            // problem text.
            s += r.firstProblems.empty() ? "" : r.firstProblems.front();
        }
        if (r.any && r.report.total.started + r.report.total.modelChanges == 0)
            s += " No run in the dates chosen: \"Whole period\" shows all of them.";
        status_->setText(q(s));
        status_->setToolTip(q(fmt::format("{}", fmt::join(r.firstProblems, "\n"))));
        drawBoards(r.report);
        drawFailures(r.report);
        drawTimes(r.report);
        // The flags are reset before request(), because that call may set them again.
        if (again_) {
            again_ = false;
            const bool reread = rereadAgain_;
            rereadAgain_ = false;
            request(reread);
        }
    }

    void fillProducts(const std::set<std::string>& products) {
        // The product shown before is selected again if it is still in the list; if it is gone,
        // the list falls back to "All products".
        const QString current = product_->currentText();
        filling_ = true;
        product_->clear();
        product_->addItem("All products");
        for (const std::string& p : products) product_->addItem(q(p));
        const int i = product_->findText(current);
        product_->setCurrentIndex(i < 0 ? 0 : i);
        filling_ = false;
    }

    void wholePeriod() {
        // Does nothing until a result with at least one run has arrived.
        if (!anyRun_) return;
        const std::string a = manf::logTimeText(firstStart_), b = manf::logTimeText(lastStart_);
        // from_ is blocked so that changing it does not start a read with the old "to" date. The
        // change to to_ may start a read; the explicit request below covers the case where to_ did
        // not change, and a second call made during a read becomes the follow-up.
        QSignalBlocker block(from_);
        from_->setDate(QDate::fromString(q(a.substr(0, 10)), "yyyy-MM-dd"));
        block.unblock();
        to_->setDate(QDate::fromString(q(b.substr(0, 10)), "yyyy-MM-dd"));
        request(false);
    }

    void drawBoards(const manf::ProductionReport& rep) {
        QChart* c = boards_->chart();
        clearChart(c);
        // The report's own group, not the dates now in the widgets, decides the labels.
        const bool hours = rep.group == manf::ReportGroup::Hour;
        c->setTitle(hours ? "Boards per hour" : "Boards per day");
        auto* passed = new QBarSet("Passed");
        auto* failed = new QBarSet("Failed");
        auto* stopped = new QBarSet("Stopped");
        passed->setColor(QColor(0x2e, 0xa0, 0x43));
        failed->setColor(QColor(0xd0, 0x30, 0x30));
        stopped->setColor(QColor(0x90, 0x90, 0x90));
        auto* yield = new QLineSeries;
        yield->setName("Yield %");
        QStringList cats;
        int i = 0;
        double top = 1;
        for (const manf::ReportFigures& g : rep.groups) {
            // Groups with no boards started are skipped, so the bar index i, which the yield
            // points also use, is not the group's position in rep.groups.
            if (g.started == 0) continue;
            *passed << static_cast<double>(g.passed);
            *failed << static_cast<double>(g.failed);
            *stopped << static_cast<double>(g.stopped);
            top = std::max(top, static_cast<double>(g.passed + g.failed + g.stopped));
            // A negative yield means no figure, so that group gets no point on the line.
            if (g.yield >= 0) yield->append(i, g.yield * 100);
            // Hourly labels take five characters of the key starting at position 11; daily labels
            // drop the key's first five characters.
            cats << q(hours ? g.key.substr(11, 5) : g.key.substr(5));
            ++i;
        }
        auto* bars = new QStackedBarSeries;
        bars->append(passed);
        bars->append(failed);
        bars->append(stopped);
        c->addSeries(bars);
        c->addSeries(yield);
        auto* x = new QBarCategoryAxis;
        x->append(cats);
        if (cats.size() > 16) x->setLabelsAngle(-90);
        // Too many to name: the axis says the span instead.
        if (cats.size() > 62) {
            x->setLabelsVisible(false);
            c->setTitle(q(fmt::format("Boards per day: {} days, {} to {}", cats.size(), rep.groups.front().key,
                                      rep.groups.back().key)));
        }
        auto* y = new QValueAxis;
        countAxis(y, top);
        y->setTitleText("boards");
        auto* y2 = new QValueAxis;
        // The yield line has its own fixed 0 to 100 percent axis on the right, while the bars use
        // the count axis.
        y2->setRange(0, 100);
        y2->setLabelFormat("%d %%");
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        c->addAxis(y2, Qt::AlignRight);
        bars->attachAxis(x);
        bars->attachAxis(y);
        yield->attachAxis(x);
        yield->attachAxis(y2);
        // Records the number of bars drawn and the passed and failed totals as properties of the
        // view.
        boards_->setProperty("groups", i);
        boards_->setProperty("passedShown", passed->sum());
        boards_->setProperty("failedShown", failed->sum());
        const manf::ReportFigures& t = rep.total;
        std::string s = fmt::format("<b>Boards started {}</b><br>passed {}<br>failed {}<br>stopped {}", t.started,
                                    t.passed, t.failed, t.stopped);
        if (t.damaged || t.unfinished) s += fmt::format("<br>damaged {}, unfinished {}", t.damaged, t.unfinished);
        s += fmt::format("<br><br><b>Yield {}</b> (passed runs / runs)<br>{:.1f} boards per working hour ({} h)",
                         pct(t.yield), t.perHour, t.workingHours);
        if (t.modelChanges) s += fmt::format("<br>model changes {} (passed {})", t.modelChanges, t.modelChangesPassed);
        boardsNumbers_->setText(q(s));
    }

    void drawFailures(const manf::ProductionReport& rep) {
        QChart* c = failures_->chart();
        clearChart(c);
        c->setTitle("Failures by step");
        const auto& f = rep.total.failures;
        // Up to kFailuresShown bars. f.front() is taken as the largest count for the axis below,
        // so f is used in order of most frequent first.
        const int n = std::min<int>(kFailuresShown, static_cast<int>(f.size()));
        auto* set = new QBarSet("Failures");
        set->setColor(QColor(0xd0, 0x30, 0x30));
        QStringList cats;
        // The most frequent at the top: a horizontal chart draws its first category lowest.
        for (int i = n - 1; i >= 0; --i) {
            const manf::FailureCount& fc = f[static_cast<std::size_t>(i)];
            // A "STOP: " prefix is dropped from the label, and a label over 44 characters is cut
            // to 42 and ends with "...".
            std::string label = fc.text.starts_with("STOP: ") ? fc.text.substr(6) : fc.text;
            if (label.size() > 44) label = label.substr(0, 42) + "...";
            // A code of 0 is shown as "-".
            cats << q(fmt::format("{} {}", fc.code ? std::to_string(fc.code) : "-", label));
            *set << static_cast<double>(fc.count);
        }
        auto* series = new QHorizontalBarSeries;
        series->append(set);
        c->addSeries(series);
        auto* y = new QBarCategoryAxis;
        y->append(cats);
        auto* x = new QValueAxis;
        // With no failures, the axis runs from 0 to 4.
        countAxis(x, n ? static_cast<double>(f.front().count) : 0);
        c->addAxis(y, Qt::AlignLeft);
        c->addAxis(x, Qt::AlignBottom);
        series->attachAxis(y);
        series->attachAxis(x);
        c->legend()->hide();
        failures_->setProperty("bars", n);
        std::string s = fmt::format("<b>Failed {}</b>", rep.total.failed);
        // Only stages with at least one failure are listed.
        for (int st = 0; st < manf::kRunStages; ++st)
            if (const auto k = rep.total.failuresByStage[static_cast<std::size_t>(st)])
                s += fmt::format("<br>{}: {}", manf::runStageName(static_cast<manf::RunStage>(st)), k);
        if (!f.empty()) {
            s += "<br><br>";
            // The figures list uses the full text and the raw code, with no cutting and no "-".
            for (int i = 0; i < n; ++i)
                s += fmt::format("{} × {} {}<br>", f[static_cast<std::size_t>(i)].count,
                                 f[static_cast<std::size_t>(i)].code, f[static_cast<std::size_t>(i)].text);
        }
        failuresNumbers_->setText(q(s));
    }

    void drawTimes(const manf::ProductionReport& rep) {
        QChart* c = times_->chart();
        clearChart(c);
        c->setTitle("Time per board (passed)");
        const std::vector<int>& v = rep.boardSeconds;
        auto* set = new QBarSet("Boards");
        set->setColor(QColor(0x30, 0x70, 0xc0));
        QStringList cats;
        if (!v.empty()) {
            // Bins from the fastest board to the 99th percentile; slower ones go in the last.
            const int lo = v.front();
            // If every time is equal, say 90, then hi is 91 and the width is 1, so every board
            // falls in bin 0.
            const int hi = std::max(lo + 1, v[std::min(v.size() - 1, v.size() * 99 / 100)] + 1);
            const int width = std::max(1, (hi - lo + kHistogramBins - 1) / kHistogramBins);
            std::vector<int> bins(kHistogramBins, 0);
            // Times beyond the 99th percentile would overflow the last bin's index, so the index
            // is clamped and they are counted in the last bin.
            for (int s : v) ++bins[static_cast<std::size_t>(std::min(kHistogramBins - 1, (s - lo) / width))];
            for (int b = 0; b < kHistogramBins; ++b) {
                *set << bins[static_cast<std::size_t>(b)];
                // Each label is the lower edge of its bin.
                cats << q(manf::durationText(lo + b * width));
            }
        }
        auto* series = new QBarSeries;
        series->append(set);
        series->setBarWidth(0.95);
        c->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(cats);
        x->setTitleText("m:ss");
        auto* y = new QValueAxis;
        double top = 1;
        // The axis top is the largest bin count, at least 1.
        for (int i = 0; i < set->count(); ++i) top = std::max(top, set->at(i));
        countAxis(y, top);
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        c->legend()->hide();
        times_->setProperty("boards", static_cast<int>(v.size()));
        const manf::ReportFigures& t = rep.total;
        std::string s = fmt::format("<b>Per board</b><br>median {}<br>90th percentile {}<br>({} passed)<br><br>"
                                    "<b>Per stage</b> (median / 90th)",
                                    manf::durationText(t.board.median), manf::durationText(t.board.p90), t.board.count);
        for (int st = 0; st < manf::kRunStages; ++st) {
            const manf::Quantiles& qs = t.stages[static_cast<std::size_t>(st)];
            // Stages with no timed runs are left out.
            if (qs.count)
                s += fmt::format("<br>{}: {} / {}", manf::runStageName(static_cast<manf::RunStage>(st)),
                                 manf::durationText(qs.median), manf::durationText(qs.p90));
        }
        timesNumbers_->setText(q(s));
    }

    PageContext& ctx_;
    QLineEdit* folders_;
    QDateEdit *from_, *to_;
    QComboBox* product_;
    QLabel* status_;
    QChartView *boards_, *failures_, *times_;
    QLabel *boardsNumbers_, *failuresNumbers_, *timesNumbers_;
    std::thread worker_;
    // busy_: a worker read is running until shown(); again_ and rereadAgain_: a request came
    // during that read and whether it wanted a full read; filling_: the product list is being
    // rebuilt; anyRun_ and shownOnce_: the last result had a run, and the first result has been
    // handled.
    bool busy_ = false, again_ = false, rereadAgain_ = false, filling_ = false, anyRun_ = false, shownOnce_ = false;
    // Earliest and latest run start from the last result, used by wholePeriod().
    manf::LogTime firstStart_ = 0, lastStart_ = 0;
    // The folder reads from the last result, used as the start of the next incremental read.
    FolderCache cache_;
};

}  // namespace

// The page is created without a parent; whoever adds it to a layout or tab takes ownership.
QWidget* makeProductionStatsPage(PageContext& context) { return new ProductionStatsPage(context); }

}  // namespace kr::gui
