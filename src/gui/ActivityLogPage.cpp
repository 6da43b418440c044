// The activity log page. The download is the orchestrator's, which also reads the log into
// the store; the page shows the store's log when the set changes, so a finished download is
// seen whichever control started it, and hears of the download's end from the orchestrator.
// When the settings ask for it, a downloaded log is saved at once under its automatic name;
// a save that fails says so and the log stays marked unsaved; and the controller is logged
// out afterwards when they ask for that. The range to fetch (each end an index or a date)
// and the completion options are the settings' own: a change on the page is a change of
// the settings at once.
#include "gui/ActivityLogPage.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <filesystem>

#include "gui/PageContext.h"
#include "data/settings/SettingsContext.h"
#include "shell/ActivityLogForm.h"
#include "shell/CaptureFiles.h"
#include "shell/DataSets.h"

namespace kr::gui {

namespace {

// Converts a stored date-time to the picker's date, keeping only year, month and day. A value that
// fails isSaneDateTime shows as today, so the picker always gets a valid date.
QDate dateOf(data::TDateTime t) {
    if (!data::isSaneDateTime(t)) return QDate::currentDate();
    const data::CivilDateTime c = data::dateTimeToCivil(t);
    return QDate(c.year, c.month, c.day);
}

// Converts the picker's date back using only year, month and day, so any time of day held in the
// settings is replaced by what civilToDateTime gives for a bare date.
data::TDateTime dateTimeOf(const QDate& d) { return data::civilToDateTime({d.year(), d.month(), d.day()}); }

// One end of the range: the index edit, and the date picker with its tick.
struct BoundControls {
    QLineEdit* index = nullptr;
    QCheckBox* byDate = nullptr;
    QDateEdit* date = nullptr;
};

// Holds a reference to the context, so the context must outlive the page. Every widget is parented
// through the page's layouts.
class ActivityLogPage final : public QWidget {
public:
    explicit ActivityLogPage(PageContext& ctx) : ctx_(ctx) {
        auto* l = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        summary_ = new QPushButton("Download summary log");
        summary_->setObjectName("logSummary");
        detailed_ = new QPushButton("Download detailed log");
        detailed_->setObjectName("logDetailed");
        // The two buttons differ only in the set passed to download.
        connect(summary_, &QPushButton::clicked, this, [this] { download(TransferSet::SummaryLog); });
        connect(detailed_, &QPushButton::clicked, this, [this] { download(TransferSet::DetailedLog); });
        row->addWidget(summary_);
        row->addWidget(detailed_);
        row->addStretch(1);
        l->addLayout(row);
        l->addWidget(rangeGroup());
        view_ = new QPlainTextEdit;
        view_->setObjectName("logView");
        view_->setReadOnly(true);
        view_->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont f("Monospace");
        f.setStyleHint(QFont::TypeWriter);
        view_->setFont(f);
        l->addWidget(view_, 1);

        auto* fileRow = new QHBoxLayout;
        fileRow->addWidget(new QLabel("File:"));
        // Starts with the store's recorded name for the log. Both save and autoSave write a
        // successful path back here and into the store.
        file_ = new QLineEdit(QString::fromStdString(ctx.store.fileName(DataSetId::ActivityLog)));
        file_->setObjectName("logFile");
        auto* browse = new QPushButton("Browse...");
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString f = QFileDialog::getSaveFileName(this, "Activity log", file_->text(),
                                                           "Text files (*.txt);;All files (*)");
            if (!f.isEmpty()) file_->setText(f);
        });
        save_ = new QPushButton("Save");
        save_->setObjectName("logSave");
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        fileRow->addWidget(file_, 1);
        fileRow->addWidget(browse);
        fileRow->addWidget(save_);
        l->addLayout(fileRow);
        progress_ = new QProgressBar;
        progress_->setObjectName("logProgress");
        // A 0..1 range with value 0 is the idle, empty bar. download switches to 0..0 (busy), and
        // finished fills it with value 1 on success.
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_ = new QLabel;
        status_->setObjectName("logStatus");
        l->addWidget(progress_);
        l->addWidget(status_);

        // The download buttons follow the hub. They start disabled until the hub first enables
        // them.
        connect(&ctx.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
            summary_->setEnabled(on);
            detailed_->setEnabled(on);
        });
        connect(&ctx.hub, &PageHub::progressChanged, this, [this](int pos, int min, int max) {
            // Progress from transfers this page did not start is ignored. max(max, min + 1) keeps
            // the range from collapsing into the busy indicator: pos 0, min 0, max 0 gives range
            // 0..1.
            if (!downloading_) return;
            progress_->setRange(min, std::max(max, min + 1));
            progress_->setValue(pos);
        });
        // Either log set refreshes the view, whichever control downloaded it.
        connect(&ctx.hub, &PageHub::dataSetChanged, this, [this](int set) {
            if (set == static_cast<int>(TransferSet::SummaryLog) || set == static_cast<int>(TransferSet::DetailedLog))
                showLog();
        });
        // Transfers that this page did not start also end here; only a download begun by this page
        // goes on to finished.
        connect(&ctx.hub, &PageHub::transfersEnded, this, [this] {
            if (downloading_) finished();
        });
        summary_->setEnabled(false);
        detailed_->setEnabled(false);
        // Shows a log already held in the store and sets the Save button to match.
        showLog();
    }

private:
    QGroupBox* rangeGroup() {
        auto* box = new QGroupBox("Log range and completion");
        auto* g = new QGridLayout(box);
        start_ = boundRow(g, 0, "Start", "logStart");
        end_ = boundRow(g, 1, "End", "logEnd");
        autoSave_ = new QCheckBox("Auto save when completed");
        autoSave_->setObjectName("logAutoSave");
        autoDisconnect_ = new QCheckBox("Disconnect when completed");
        autoDisconnect_->setObjectName("logAutoDisconnect");
        g->addWidget(autoSave_, 0, 4);
        g->addWidget(autoDisconnect_, 1, 4);
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(new QLabel("Auto save folder:"));
        folder_ = new QLineEdit;
        folder_->setObjectName("logSaveFolder");
        auto* browse = new QPushButton("Browse...");
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString d = QFileDialog::getExistingDirectory(this, "Auto save folder", folder_->text());
            if (!d.isEmpty()) folder_->setText(d);
        });
        folderRow->addWidget(folder_, 1);
        folderRow->addWidget(browse);
        g->addLayout(folderRow, 2, 0, 1, 5);
        g->setColumnStretch(3, 1);

        // The controls are filled before any change signal is connected, so filling them does not
        // write back to the settings.
        showSettings();
        for (QCheckBox* c : {autoSave_, autoDisconnect_}) connect(c, &QCheckBox::toggled, this, [this] { collect(); });
        connect(folder_, &QLineEdit::textChanged, this, [this] { collect(); });
        // Captures pointers to the member bounds, which live as long as the page and its
        // connections do.
        for (BoundControls* b : {&start_, &end_}) {
            connect(b->index, &QLineEdit::textChanged, this, [this] { collect(); });
            connect(b->date, &QDateEdit::dateChanged, this, [this] { collect(); });
            connect(b->byDate, &QCheckBox::toggled, this, [this, b](bool on) {
                // Back to the index: the edit shows the index it still holds.
                if (!on && b->index->text().isEmpty()) {
                    // The index held in the settings for this end, start or end depending on which
                    // bound was toggled.
                    const data::TKyRen& k = ctx_.settings;
                    b->index->setText(QString::number(b == &start_ ? k.nKRcommLogStartIdx : k.nKRcommLogEndIdx));
                }
                enableBound(*b);
                collect();
            });
        }
        return box;
    }

    // Builds one end's row in grid row `row`: a caption, an index edit of at most 9 characters,
    // the date tick and the picker. Object names are the name plus a suffix, for example
    // "logStartIndex".
    BoundControls boundRow(QGridLayout* g, int row, const char* caption, const QString& name) {
        BoundControls b;
        b.index = new QLineEdit;
        b.index->setObjectName(name + "Index");
        b.index->setMaxLength(9);
        b.index->setMaximumWidth(90);
        b.byDate = new QCheckBox("Date:");
        b.byDate->setObjectName(name + "ByDate");
        b.date = new QDateEdit;
        b.date->setObjectName(name + "Date");
        b.date->setDisplayFormat("dd/MM/yyyy");
        b.date->setCalendarPopup(true);
        g->addWidget(new QLabel(QString("%1 index:").arg(caption)), row, 0);
        g->addWidget(b.index, row, 1);
        g->addWidget(b.byDate, row, 2);
        g->addWidget(b.date, row, 3, Qt::AlignLeft);
        return b;
    }

    // Exactly one of the index edit and the date picker is enabled, chosen by the tick.
    static void enableBound(const BoundControls& b) {
        b.index->setEnabled(!b.byDate->isChecked());
        b.date->setEnabled(b.byDate->isChecked());
    }

    // Reads the settings through SettingsToActivityLog. loading_ stays raised while the widgets
    // are set, so their change signals reach collect and return without writing a half-filled form
    // back.
    void showSettings() {
        const shell::ActivityLogFields f = shell::SettingsToActivityLog(ctx_.settings);
        loading_ = true;
        for (auto [c, v] : {std::pair{&start_, &f.start}, {&end_, &f.end}}) {
            c->index->setText(QString::fromStdString(v->index));
            c->byDate->setChecked(v->byDate);
            c->date->setDate(dateOf(v->date));
            enableBound(*c);
        }
        autoSave_->setChecked(f.autoSave);
        autoDisconnect_->setChecked(f.autoDisconnect);
        folder_->setText(QString::fromStdString(f.saveFolder));
        loading_ = false;
    }

    // On any change, rebuilds the whole form from every control and writes it into the settings at
    // once. Index text is trimmed; the folder text is not.
    void collect() {
        if (loading_) return;
        shell::ActivityLogFields f;
        for (auto [c, v] : {std::pair{&start_, &f.start}, {&end_, &f.end}}) {
            v->index = c->index->text().trimmed().toStdString();
            v->byDate = c->byDate->isChecked();
            v->date = dateTimeOf(c->date->date());
        }
        f.autoSave = autoSave_->isChecked();
        f.autoDisconnect = autoDisconnect_->isChecked();
        f.saveFolder = folder_->text().toStdString();
        shell::ActivityLogToSettings(f, ctx_.settings);
    }

    // An unsaved log is only replaced after a Yes; any other answer keeps it. The range comes from
    // the settings, which collect keeps in step with the page.
    void download(TransferSet set) {
        if (ctx_.store.log.bLogNotSaved() &&
            ctx_.dialogs.ask("The activity log held has not been saved. Download a new one?", "Activity log", false) !=
                shell::IShellUi::Answer::Yes)
            return;
        shell::SetOptions o;
        o.logRange = shell::logRangeFromSettings(ctx_.settings);
        // Busy indicator until the hub's first progress count.
        progress_->setRange(0, 0);
        status_->setText("Downloading the activity log...");
        downloading_ = true;
        // Remembered for the automatic save name, which differs for the detailed log.
        detailedLog_ = set == TransferSet::DetailedLog;
        // Returns the page to its idle state. It is handed to jobs.transfer with the job, and it
        // is also run here when transfer returns false.
        const auto notDownloaded = [this] {
            downloading_ = false;
            progress_->setRange(0, 1);
            status_->setText("Not downloaded");
        };
        if (!ctx_.jobs.transfer([set, o](shell::Orchestrator& orch) { return orch.download(set, o); }, notDownloaded))
            notDownloaded();
    }

    // Success needs the orchestrator to report success with at least one result. If the last
    // result read a log and that read failed, success turns into failure with a message.
    // Auto-disconnect runs either way.
    void finished() {
        downloading_ = false;
        progress_->setRange(0, 1);
        shell::Orchestrator& o = ctx_.jobs.transfers();
        bool ok = o.succeeded() && !o.results().empty();
        if (ok) {
            // The orchestrator has read the log into the store: the title line (with the
            // controller's serial number) and the log's sections.
            const shell::TransferOutcome& out = o.results().back().second;
            if (out.logRead && !out.logRead->ok) {
                ok = false;
                ctx_.dialogs.message("The controller sent no activity log.\n" + out.logRead->message());
            }
        }
        // Value 1 fills the 0..1 bar; 0 leaves it empty.
        progress_->setValue(ok ? 1 : 0);
        status_->setText(ok ? QString("Downloaded: %1 lines").arg(ctx_.store.log.MaxLogIndex())
                            : QString::fromStdString("Download failed: " + o.lastError()));
        showLog();
        // The automatic save is tried only after a successful download.
        if (ok && ctx_.settings.bKRcommLogAutoSave) autoSave();
        // Finished or not, the call ends here when the settings ask for it.
        if (ctx_.settings.bKRcommLogAutoDisconnect) ctx_.jobs.logout();
    }

    // The automatic save: <log folder>/<serial>_<from>-<to><suffix>, the folder made when
    // missing.
    void autoSave() {
        // The path is built from the settings, the documents folder, the store's serial number and
        // which log was downloaded.
        const std::filesystem::path path = shell::activityLogAutoSavePath(
            ctx_.settings, data::GetDocumentsFolder(), ctx_.store.SerialNumber(), detailedLog_);
        // A failure to make the folder does not stop the write. ec only chooses which reason the
        // message gives if the write then fails.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const KrWriteResult r = ctx_.store.log.WriteLogToFile(path);
        if (!r.ok) {
            status_->setText("Downloaded, not saved");
            const std::string why = ec ? fmt::format("the folder {} cannot be made: {}", path.parent_path().string(),
                                                     ec.message())
                                       : r.error.text();
            ctx_.dialogs.message(fmt::format("The activity log was not saved automatically to {}:\n{}", path.string(), why));
            return;
        }
        // Only a successful write changes the store's file name and the file edit; on failure the
        // log keeps its old name.
        ctx_.store.setFileName(DataSetId::ActivityLog, path.string());
        file_->setText(QString::fromStdString(path.string()));
        status_->setText(QString::fromStdString(fmt::format("Downloaded and saved to {}: {} lines", path.string(), r.rows)));
    }

    // Replaces the view with the store's lines joined by newlines. Save is enabled only when there
    // is at least one line.
    void showLog() {
        QStringList text;
        for (const std::string& line : ctx_.store.log.lines()) text << QString::fromStdString(line);
        view_->setPlainText(text.join('\n'));
        save_->setEnabled(!text.isEmpty());
    }

    // Writes to the path in the file edit. An empty path asks for a name and writes nothing, and a
    // failed write leaves the store's file name as it was.
    void save() {
        const std::string path = file_->text().toStdString();
        if (path.empty()) {
            ctx_.dialogs.message("Name the activity log file to save.");
            return;
        }
        const KrWriteResult r = ctx_.store.log.WriteLogToFile(path);
        if (!r.ok) {
            status_->setText("Not saved");
            ctx_.dialogs.message("The activity log was not saved: " + r.error.text());
            return;
        }
        ctx_.store.setFileName(DataSetId::ActivityLog, path);
        status_->setText(QString::fromStdString(fmt::format("{} saved: {} lines", path, r.rows)));
    }

    PageContext& ctx_;
    QPushButton *summary_ = nullptr, *detailed_ = nullptr, *save_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
    QLineEdit* file_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    BoundControls start_, end_;
    QCheckBox *autoSave_ = nullptr, *autoDisconnect_ = nullptr;
    QLineEdit* folder_ = nullptr;
    // Set from download until finished or the not-downloaded path. It gates both the hub's
    // progress and its transfer-end signals.
    bool downloading_ = false;
    bool detailedLog_ = false;  // the download running or last done was the detailed log
    // Raised only inside showSettings, so collect ignores the signals caused by filling the
    // controls.
    bool loading_ = false;
};

}  // namespace

QWidget* makeActivityLogPage(PageContext& window) { return new ActivityLogPage(window); }

}  // namespace kr::gui
