/*
 * Builds the GSM network scan page. Two buttons start a scan, either on the PC's modem or on the
 * logged-in Device's module, and each scan runs as a shell job handed to the context's job runner.
 * When the job's done callback arrives on the window's thread, finished copies the kept cells into
 * the page and into NetScanChart. The chart draws one bar per cell, scaled to its receive level,
 * and reports clicks through onSelect; a click fills the details grid from netScanGridValues for
 * that cell. The J1 button follows the hub's transferControlsEnabled signal only while no scan
 * runs, and running_ blocks a second start.
 */
#include "gui/NetScanPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <vector>

#include "gui/PageContext.h"
#include "shell/NetScan.h"
#include "shell/NetScanRun.h"
#include "shell/Session.h"

namespace kr::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A receive level runs from 0 to 63; the bars are drawn on that scale.
constexpr int kMaxReceiveLevel = 63;

// The bars: one per cell, the operator's name beneath, a click selects one. The bars' count
// and the selected bar are properties ("bars", "selectedBar") for tests and tools.
class NetScanChart final : public QWidget {
public:
    // Both properties start at their empty values (no bars, nothing selected), so a tool reading
    // them before the first scan sees a defined state.
    NetScanChart() {
        setObjectName("netScanChart");
        setMinimumHeight(220);
        setProperty("bars", 0);
        setProperty("selectedBar", -1);
    }
    void setTitle(const QString& t) {
        title_ = t;
        setProperty("title", t);
        update();
    }
    // Replacing the cells always drops the selection, because an old index could name a different
    // cell or fall past the end of the new list.
    void setCells(const std::vector<shell::TGSMnetScan>& cells) {
        cells_ = cells;
        selected_ = -1;
        setProperty("bars", static_cast<int>(cells_.size()));
        setProperty("selectedBar", -1);
        update();
    }
    // The bar a point falls on, -1 for none.
    int barAt(QPoint p) const {
        // Each bar's hit area is stretched upward by the full height of the bar area, so a click
        // above a short bar still selects it. For example, a 10-pixel bar in a 150-pixel area is
        // hit anywhere within 160 pixels above its bottom edge. Bars are tested in order and the
        // first match wins.
        for (int i = 0; i < static_cast<int>(cells_.size()); ++i)
            if (barRect(i).adjusted(0, -barArea().height(), 0, 0).contains(p)) return i;
        return -1;
    }
    // Each cell gets an equal slot of the area's width, and its bar is two thirds of the slot
    // wide, starting a sixth in. Example: an area 600 wide and 150 high with 4 cells gives slot
    // 150, bar x = left + i*150 + 25 and width 100; level 21 gives 150*21/63 = 50 pixels high. n
    // is at least 1, so an empty list cannot divide by zero. i must be a valid index into cells_.
    QRect barRect(int i) const {
        const QRect area = barArea();
        const int n = std::max<int>(1, static_cast<int>(cells_.size()));
        const int slot = area.width() / n;
        const int level = std::clamp(cells_[static_cast<std::size_t>(i)].nReceiveLevel, 0, kMaxReceiveLevel);
        const int h = std::max(2, area.height() * level / kMaxReceiveLevel);
        return {area.left() + i * slot + slot / 6, area.bottom() - h, std::max(2, slot * 2 / 3), h};
    }
    // Called with the bar's index after a click has selected it; when it is left empty, the click
    // still highlights the bar.
    std::function<void(int)> onSelect;

protected:
    // Draws the title in the top text line, the baseline of the bar area, then each bar in
    // highlight or mid colour. Each bar's level is drawn above it and its operator name below the
    // baseline, elided to the bar's width plus 40 pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        const QFontMetrics fm(font());
        p.setPen(palette().text().color());
        p.drawText(QRect(0, 4, width(), fm.height()), Qt::AlignHCenter, title_);
        const QRect area = barArea();
        p.drawLine(area.bottomLeft(), area.bottomRight());
        for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
            const QRect r = barRect(i);
            p.fillRect(r, i == selected_ ? palette().highlight() : palette().mid());
            const auto& c = cells_[static_cast<std::size_t>(i)];
            p.drawText(QRect(r.left() - 20, r.top() - fm.height(), r.width() + 40, fm.height()), Qt::AlignHCenter,
                       QString::number(c.nReceiveLevel));
            p.drawText(QRect(r.left() - 20, area.bottom() + 2, r.width() + 40, fm.height()),
                       Qt::AlignHCenter | Qt::TextSingleLine, fm.elidedText(q(c.sOperatorName), Qt::ElideRight, r.width() + 40));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int i = barAt(e->position().toPoint());
        // A click outside every bar leaves the current selection unchanged.
        if (i < 0) return;
        selected_ = i;
        setProperty("selectedBar", i);
        update();
        if (onSelect) onSelect(i);
    }

private:
    // Reserves two text lines plus 8 pixels at the top for the title and level labels, one line
    // plus 6 at the bottom for operator names, and 10 pixels on each side.
    QRect barArea() const {
        const int line = QFontMetrics(font()).height();
        return rect().adjusted(10, 2 * line + 8, -10, -(line + 6));
    }
    QString title_;
    std::vector<shell::TGSMnetScan> cells_;
    int selected_ = -1;
};

class NetScanPage final : public QWidget {
public:
    explicit NetScanPage(PageContext& ctx) : ctx_(ctx) {
        auto* pc = new QPushButton("Start network scan on PC SIM800 Modem");
        pc->setObjectName("netScanPcModem");
        pc->setToolTip("Scan with the SIM800 GSM modem of the GSM modem connection method (not while connected)");
        j1_ = new QPushButton("Start network scan on J1 connected Device");
        j1_->setObjectName("netScanJ1");
        j1_->setToolTip("Scan with the GSM module of the Device logged in over the J1 lead");
        j1_->setEnabled(false);
        buttons_ = {pc, j1_};
        connect(pc, &QPushButton::clicked, this, [this] { start(false); });
        connect(j1_, &QPushButton::clicked, this, [this] { start(true); });
        // loggedInIdle_ is recorded even while a scan runs, so finished can put the J1 button back
        // to what the hub last reported.
        connect(&ctx_.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            loggedInIdle_ = on;
            if (!running_) j1_->setEnabled(on);
        });

        chart_ = new NetScanChart;
        chart_->onSelect = [this](int i) { showCell(i); };
        hint_ = new QLabel("Click a bar to see its cell's details");
        hint_->setObjectName("netScanHint");
        hint_->hide();
        // One row per caption: column 0 holds the caption and column 1 the clicked cell's value.
        // Every item exists from the start, so start and showCell can set text without null
        // checks.
        grid_ = new QTableWidget(static_cast<int>(std::size(shell::kNetScanCaptions)), 2);
        grid_->setObjectName("netScanDetails");
        grid_->horizontalHeader()->hide();
        grid_->verticalHeader()->hide();
        grid_->setColumnWidth(0, 140);
        grid_->setColumnWidth(1, 96);
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int r = 0; r < grid_->rowCount(); ++r) {
            grid_->setItem(r, 0, new QTableWidgetItem(shell::kNetScanCaptions[r]));
            grid_->setItem(r, 1, new QTableWidgetItem);
        }
        // Fixed to the two column widths plus a small margin, so the chart's stretch takes all the
        // remaining width.
        grid_->setFixedWidth(140 + 96 + 4);
        status_ = new QLabel("No scan yet: scan with the PC's GSM modem (while not connected), or with the Device's "
                             "GSM module once logged in over the J1 lead");
        status_->setObjectName("netScanStatus");
        status_->setWordWrap(true);

        auto* top = new QHBoxLayout;
        top->addWidget(pc);
        top->addWidget(j1_);
        top->addStretch();
        auto* middle = new QHBoxLayout;
        middle->addWidget(chart_, 1);
        middle->addWidget(grid_);
        auto* l = new QVBoxLayout(this);
        l->addLayout(top);
        l->addLayout(middle, 1);
        l->addWidget(hint_);
        l->addWidget(status_);
    }

private:
    // The previous result is cleared before anything can fail, so even a refused start leaves an
    // empty chart and grid.
    void start(bool module) {
        if (running_) return;
        chart_->setCells({});
        hint_->hide();
        for (int r = 0; r < grid_->rowCount(); ++r) grid_->item(r, 1)->setText({});
        cells_.clear();
        // The job is built around *out, and the done callback holds this shared pointer, so the
        // outcome lives until the callback has read it.
        auto out = std::make_shared<shell::NetScanOutcome>();
        shell::Job job;
        if (module) {
            job = shell::moduleNetScanJob(*out);
        } else {
            // A non-empty reason from preparing the PC modem link means it cannot scan; the reason
            // is shown and nothing starts.
            if (const std::string why = shell::preparePcModemLink(ctx_.jobs.session(), ctx_.settings); !why.empty()) {
                status_->setText(q("The PC's modem cannot scan: " + why));
                return;
            }
            job = shell::pcModemNetScanJob(*out);
        }
        const QString title = module ? "GSM network scan results for J1 connected Device"
                                     : "GSM network scan results for Brevanta Modem";
        const bool started = ctx_.jobs.run(std::move(job), {}, [this, out, title](const shell::JobOutcome& o) {
            finished(o, *out, title);
        });
        // run refuses while another job runs. In that case running_ stays false and the buttons
        // keep their state.
        if (!started) {
            status_->setText("Busy: another operation is running");
            return;
        }
        running_ = true;
        // Both buttons are turned off only once the job has been accepted; finished turns them
        // back on.
        for (QPushButton* b : buttons_) b->setEnabled(false);
        chart_->setTitle("Scanning...");
        status_->setText("Scanning...");
    }

    // On failure the scan's own error is preferred, falling back to the job outcome's text. The PC
    // button comes back on in every case, while the J1 button follows loggedInIdle_.
    void finished(const shell::JobOutcome& o, const shell::NetScanOutcome& out, const QString& title) {
        running_ = false;
        buttons_[0]->setEnabled(true);
        j1_->setEnabled(loggedInIdle_);
        if (!o.ok() || !out.ok) {
            chart_->setTitle({});
            const std::string why = !out.error.empty() ? out.error : shell::jobOutcomeText(o);
            status_->setText(q("Problems occurred during network scan: " + why));
            ctx_.dialogs.message("Problems occurred during network scan");
            return;
        }
        cells_ = out.result.cells;
        chart_->setCells(cells_);
        chart_->setTitle(cells_.empty() ? QString("No results") : title);
        hint_->setVisible(!cells_.empty());
        // Three cases: more cells were heard than kMaxNetScans allows (the kept count, the extra
        // count and the limit are shown), no cells were heard, or the plain count.
        status_->setText(out.result.notKept > 0
                             ? q(fmt::format("{} cells shown; {} more were heard than the {} kept", cells_.size(),
                                             out.result.notKept, shell::kMaxNetScans))
                             : cells_.empty() ? QString("No cells heard: check the antenna and the SIM card, then scan again")
                                              : q(fmt::format("{} cells heard", cells_.size())));
    }

    void showCell(int i) {
        // An index outside the stored cells is ignored. Rows are filled only up to the shorter of
        // the grid and the value list, so any extra rows keep their cleared text.
        if (i < 0 || i >= static_cast<int>(cells_.size())) return;
        const std::vector<std::string> v = shell::netScanGridValues(cells_[static_cast<std::size_t>(i)]);
        for (int r = 0; r < grid_->rowCount() && r < static_cast<int>(v.size()); ++r)
            grid_->item(r, 1)->setText(q(v[static_cast<std::size_t>(r)]));
    }

    PageContext& ctx_;
    QPushButton* j1_;
    std::vector<QPushButton*> buttons_;
    NetScanChart* chart_;
    QLabel* hint_;
    QTableWidget* grid_;
    QLabel* status_;
    // A copy of the last successful result, kept on the page so showCell can index it
    // independently of the chart.
    std::vector<shell::TGSMnetScan> cells_;
    bool running_ = false;
    bool loggedInIdle_ = false;
};

}  // namespace

// The caller owns the returned widget; context is held by reference and must outlive the page.
QWidget* makeNetScanPage(PageContext& context) { return new NetScanPage(context); }

}  // namespace kr::gui
