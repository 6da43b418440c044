// The KRFS page. The operations run on a PageWork worker (they wait for the engine); the
// tables are filled on the window's thread from the outcome when the work is done.
#include "gui/KrfsPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "gui/KrfsFormatDialog.h"
#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/Session.h"
#include "shell/Krfs.h"

namespace kr::gui {

namespace {

// Converts a UTF-8 std::string for the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Writes day/month/year hour:minute, each part padded with zeros to two digits and the year to
// four.
std::string dateTime(const KrfsDateTime& t) {
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

// Builds a read-only table with one column per heading and no rows. Selection is one whole row,
// which upload() reads through currentRow().
QTableWidget* table(const char* name, const QStringList& headings) {
    auto* t = new QTableWidget(0, static_cast<int>(headings.size()));
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Fills a row left to right with new items that the table takes over. The row must already exist
// through setRowCount.
void setRow(QTableWidget* t, int row, const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c)
        t->setItem(row, static_cast<int>(c), new QTableWidgetItem(q(cells[c])));
}

// Keeps the controller's last listing (files_) and the PC folder's files (pcFiles_), so upload()
// and nextFreeNumber() work from what the tables show.
class KrfsPage final : public QWidget {
public:
    // work_ has the page as its Qt parent, so it is freed with the page.
    explicit KrfsPage(PageContext& ctx) : ctx_(ctx), work_(new PageWork(ctx, this)) {
        auto* l = new QVBoxLayout(this);
        auto* dirRow = new QHBoxLayout;
        dirRow->addWidget(new QLabel("PC folder:"));
        dir_ = new QLineEdit(q(ctx.settings.sKRcommKrfsPcDir));
        dir_->setObjectName("krfsPcDir");
        auto* choose = new QPushButton("Choose...");
        connect(choose, &QPushButton::clicked, this, [this] {
            const QString d = QFileDialog::getExistingDirectory(this, "PC folder", dir_->text());
            if (!d.isEmpty()) dir_->setText(d);
        });
        // Each edit of the folder goes straight into the settings record, so the next listing and
        // a later save see the same folder.
        connect(dir_, &QLineEdit::textChanged, this, [this](const QString& t) {
            ctx_.settings.sKRcommKrfsPcDir = t.toStdString();
        });
        dirRow->addWidget(dir_, 1);
        dirRow->addWidget(choose);
        l->addLayout(dirRow);

        auto* buttons = new QHBoxLayout;
        list_ = pageButton(this, "krfsList", "List files", [this] { list(); });
        upload_ = pageButton(this, "krfsUpload", "Upload...", [this] { upload(); });
        // The format dialog opens also while no controller is connected: its values are
        // kept, and the page then says why nothing was formatted.
        format_ = pageButton(this, "krfsFormat", "Format krfs partition...", [this] { format(); });
        // Format is added apart, after a gap, and the follow callback below enables it by a
        // different rule.
        for (QPushButton* b : {list_, upload_}) buttons->addWidget(b);
        buttons->addSpacing(20);
        buttons->addWidget(format_);
        buttons->addStretch(1);
        l->addLayout(buttons);

        auto* split = new QSplitter;
        controller_ = table("krfsController", {"No.", "Name", "Length", "CRC", "Date and time", "State"});
        pc_ = table("krfsPc", {"PC file", "No.", "Length", "CRC", "State"});
        auto* left = new QWidget;
        auto* ll = new QVBoxLayout(left);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->addWidget(new QLabel("Controller (partition 1)"));
        ll->addWidget(controller_);
        auto* right = new QWidget;
        auto* rl = new QVBoxLayout(right);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->addWidget(new QLabel("PC folder"));
        rl->addWidget(pc_);
        split->addWidget(left);
        split->addWidget(right);
        l->addWidget(split, 1);

        // The bar starts at 0 of 1, and run() puts it back there before each operation; progress
        // reports then widen the range.
        progress_ = new QProgressBar;
        progress_->setObjectName("krfsProgress");
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_ = new QLabel("Log in to a controller, then List files shows what its partition holds");
        status_->setObjectName("krfsStatus");
        l->addWidget(progress_);
        l->addWidget(status_);
        // List and Upload follow the flag passed in. Format is enabled whenever no work runs, so
        // its dialog also opens without a controller.
        work_->follow([this](bool on) {
            for (QPushButton* b : {list_, upload_}) b->setEnabled(on);
            format_->setEnabled(!work_->running());
        });
    }

private:
    // Runs one operation and then lists the controller's files again; false when it could
    // not be started. `doing` heads its progress ("Uploading page: 3 of 40").
    bool run(const char* what, const char* doing, shell::KrfsOperation op, const char* failedText = nullptr) {
        // Shared by the job and the done handler: the listing is written on the worker and read
        // later on the window's thread.
        auto listed = std::make_shared<shell::KrfsListOutcome>();
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_->setText(QString("%1...").arg(what));
        // A listing on its own is the operation; anything else is followed by one.
        shell::Job job = op ? shell::krfsJob(doing, op, listed.get())
                            : shell::krfsJob("Listing", [listed](shell::KrfsRunner& r, const shell::KrfsWait& w) {
                                  *listed = r.list(w);
                                  // The listing is copied into the shared outcome for the done
                                  // handler and also returned as the job's own outcome.
                                  return static_cast<shell::KrfsOutcome>(*listed);
                              });
        const bool started = work_->run(
            std::move(job),
            [this](const shell::JobProgress& p) {
                // A total of 0 or less becomes the range 0..1, and done is clamped into the range.
                // A report of 3 of 40 shows 3 on 0..40, while 5 of 0 shows a full bar on 0..1.
                progress_->setRange(0, std::max(p.total, 1));
                progress_->setValue(std::min(p.done, std::max(p.total, 1)));
                status_->setText(QString::fromStdString(p.message));
            },
            [this, listed, what, failedText, listing = !op](const shell::JobOutcome& result) {
                // The tables are refreshed whenever the listing step succeeded, even when the
                // operation failed, so they show what the controller holds afterwards.
                if (listed->ok) showListing(*listed);
                if (!result.ok()) {
                    status_->setText(QString("%1 failed").arg(what));
                    // Format passes its own failure text; every other operation gets a message
                    // naming the operation and the error.
                    ctx_.dialogs.message(failedText ? fmt::format("{}\n{}", failedText, result.error)
                                          : fmt::format("KRFS: {} failed: {}", what, result.error));
                    return;
                }
                progress_->setRange(0, 1);
                progress_->setValue(1);
                status_->setText(QString("%1 done").arg(what));
                // An empty list says what to do rather than only that the listing ended.
                if (listing && listed->ok && listed->files.empty())
                    status_->setText(QString("%1 done: the controller holds no files (Upload... puts one on it)").arg(what));
                // A successful operation whose follow-up listing failed still reports that failure
                // separately.
                if (!listed->ok) ctx_.dialogs.message("KRFS: listing failed: " + listed->error);
            });
        // When a failure text is given, the caller reports the refusal itself, as format() does.
        if (!started && !failedText) ctx_.dialogs.message("KRFS needs a logged-in controller with no transfer running.");
        return started;
    }

    // A null operation makes run() build the listing job alone.
    void list() { run("List", "Listing", nullptr); }

    // A selected PC row supplies the path and the name and number read from the folder. With no
    // selection, a chosen file is named after its file name and has no number yet.
    void upload() {
        std::string path, name;
        int number = -1;
        const int row = pc_->currentRow();
        if (row >= 0 && row < static_cast<int>(pcFiles_.size())) {
            path = pcFiles_[static_cast<std::size_t>(row)].path;
            name = pcFiles_[static_cast<std::size_t>(row)].textName;
            number = pcFiles_[static_cast<std::size_t>(row)].numName;
        } else {
            const QString f = QFileDialog::getOpenFileName(this, "Upload to the controller", dir_->text());
            if (f.isEmpty()) return;
            path = f.toStdString();
            name = std::filesystem::path(path).filename().string();
        }
        // A number below zero, from a file with no number or a chosen file, takes the next free
        // number.
        if (number < 0) number = nextFreeNumber();
        // The name is checked before the question, so nothing is asked about an upload that cannot
        // be named.
        if (!krfsTextNameAllowed(name)) {
            ctx_.dialogs.message("The name on the controller may not hold CR, LF, \";\" or \"~\": " + name);
            return;
        }
        if (ctx_.dialogs.ask(fmt::format("Upload {} to the controller as file {} \"{}\"?", path, number, name), "KRFS upload",
                   false) != shell::IShellUi::Answer::Yes)
            return;
        // The lambda copies path, name and number because it runs on the worker after this method
        // has returned.
        run("Upload", "Uploading page", [path, name, number](shell::KrfsRunner& r, const shell::KrfsWait& w) {
            return r.upload({.path = path, .numName = number, .textName = name}, w);
        });
    }

public:
    // The format dialog, then (connected) the confirmation and the format with its progress.
    void format() {
        // The dialog edits the settings record directly; its values are kept once OK is pressed,
        // even when nothing is formatted.
        data::TKyRen& k = ctx_.settings;
        if (!editKrfsFormat(this, k)) return;
        // The login check comes after the dialog, so the entered values survive while the message
        // explains why no format ran.
        if (!ctx_.jobs.session().loggedIn()) {
            ctx_.dialogs.message(kKrfsFormatNotConnected);
            return;
        }
        // The request is derived from the settings just edited; the confirmation repeats its
        // partition, name, page count and file count.
        const shell::KrfsFormatRequest req = krfsFormatRequest(k);
        if (ctx_.dialogs.ask(fmt::format("Format partition {} \"{}\" ({} pages, {} files)?\nEvery file in it will be erased.",
                               req.partition, req.name, req.pages, req.maxFiles),
                   "Format krfs partition", false) != shell::IShellUi::Answer::Yes)
            return;
        // Only a failure to start reaches this branch. A failure during the format is reported by
        // run()'s done handler with kKrfsFormatFailed.
        if (!run("Format", "Formatting page", [req](shell::KrfsRunner& r, const shell::KrfsWait& w) { return r.format(req, w); },
                 kKrfsFormatFailed)) {
            status_->setText("Format failed");
            ctx_.dialogs.message(kKrfsFormatNotStarted);
        }
    }

private:
    // Returns one past the highest numeric name in the last listing, and at least 1. Files 3 and 7
    // give 8; an empty listing, or only file 0, gives 1.
    int nextFreeNumber() const {
        int n = 0;
        for (const TkrfsFile& f : files_) n = std::max(n, f.nKrfsNumName + 1);
        return std::max(n, 1);
    }

    // Re-reads the PC folder on every listing and compares it with the controller's files. With an
    // empty folder field, no folder is read and pcFiles_ stays empty.
    void showListing(const shell::KrfsListOutcome& listed) {
        files_ = listed.files;
        pcFiles_.clear();
        std::vector<TkrfsFile> rows;
        std::string error;
        const std::string dir = dir_->text().toStdString();
        // A folder that cannot be read is reported, and the tables are still filled.
        if (!dir.empty() && !shell::readKrfsPcFolder(dir, pcFiles_, error)) ctx_.dialogs.message("KRFS: " + error);
        rows = shell::compareKrfsFiles(pcFiles_, files_);
        // A controller file is "same" or "differs" only when a compared row holds both sides with
        // its number and text name. Otherwise it reads "controller only", or blank when no PC
        // folder is set.
        auto stateOf = [&](int numName, const std::string& text) -> std::string {
            for (const TkrfsFile& r : rows)
                if (r.bKrfsValid && r.bPcValid && r.nKrfsNumName == numName && r.sKrfsTextName == text)
                    return r.tDiff == KRFSDIFF_EQUAL ? "same" : "differs";
            return dir.empty() ? "" : "controller only";
        };
        // The row count is set first, so setRow finds every row in place.
        controller_->setRowCount(static_cast<int>(files_.size()));
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const TkrfsFile& f = files_[i];
            // The CRC is shown as 0x plus four uppercase hex digits: 255 gives 0x00FF.
            setRow(controller_, static_cast<int>(i),
                   {std::to_string(f.nKrfsNumName), f.sKrfsTextName, std::to_string(f.nKrfsLength),
                    fmt::format("0x{:04X}", f.wKrfsCRC), dateTime(f.KrfsTime), stateOf(f.nKrfsNumName, f.sKrfsTextName)});
        }
        pc_->setRowCount(static_cast<int>(pcFiles_.size()));
        for (std::size_t i = 0; i < pcFiles_.size(); ++i) {
            const shell::KrfsPcFile& p = pcFiles_[i];
            // A PC file starts as "missing", and each compared row with the same path rewrites its
            // state, so the last match decides. A match with no controller side stays "missing".
            std::string state = "missing";
            for (const TkrfsFile& r : rows)
                if (r.bPcValid && r.sPcFilePathName == p.path)
                    state = r.tDiff == KRFSDIFF_EQUAL ? "same" : (r.bKrfsValid ? "differs" : "missing");
            setRow(pc_, static_cast<int>(i),
                   {std::filesystem::path(p.path).filename().string(), p.numName < 0 ? "" : std::to_string(p.numName),
                    std::to_string(p.length), fmt::format("0x{:04X}", p.crc), state});
        }
        // The truncation notice follows the tables, which show the part of the list that came
        // back.
        if (listed.truncated) ctx_.dialogs.message("KRFS: the controller holds more files than one list shows (list truncated)");
    }

    PageContext& ctx_;
    PageWork* work_;
    QLineEdit* dir_ = nullptr;
    QPushButton *list_ = nullptr, *upload_ = nullptr, *format_ = nullptr;
    QTableWidget *controller_ = nullptr, *pc_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<TkrfsFile> files_;
    std::vector<shell::KrfsPcFile> pcFiles_;
};

}  // namespace

// The page class is local to this file; callers get only a QWidget.
QWidget* makeKrfsPage(PageContext& context) { return new KrfsPage(context); }

// Does nothing when the widget is not a KrfsPage, such as a placeholder label.
void formatKrfsPartition(QWidget* page) {
    if (auto* p = dynamic_cast<KrfsPage*>(page)) p->format();
}

}  // namespace kr::gui
