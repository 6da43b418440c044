/*
 * Shows the archived visits of one controller's site and lets the user compare, restore and sync
 * them. `refresh` finds the site for the current serial number across the base folders, loads its
 * log into `shown_` and fills the table one row per visit, so table row r is always `shown_[r]`.
 * Selecting rows runs `compare`, which diffs one visit against the row below it, or two selected
 * visits against each other. `restore` and `sync` call the shell archive, report the outcome
 * through the page context's dialogs and then run `refresh` again, which rebuilds all the page's
 * state.
 */
#include "gui/SiteArchivePage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "gui/PageContext.h"
#include "shell/SiteArchive.h"

namespace kr::gui {

namespace {

namespace archive = shell::archive;

// Converts with `QString::fromStdString`, which reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

class SiteArchivePage final : public QWidget {
public:
    explicit SiteArchivePage(PageContext& ctx) : ctx_(ctx) {
        setObjectName("siteArchivePage");
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel("Serial number:"));
        serial_ = new QLineEdit;
        serial_->setObjectName("archiveSerial");
        serial_->setPlaceholderText("the controller logged in");
        top->addWidget(serial_);
        // The button and Return in the serial field both reload the page.
        auto* show = button("archiveShow", "Show visits", [this] { refresh(); });
        top->addWidget(show);
        top->addStretch();
        connect(serial_, &QLineEdit::returnPressed, this, [this] { refresh(); });

        visits_ = new QTableWidget(0, 5);
        visits_->setObjectName("archiveVisits");
        visits_->setHorizontalHeaderLabels({"Visit", "When", "What", "Who", "Changes"});
        visits_->setSelectionBehavior(QAbstractItemView::SelectRows);
        visits_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        visits_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        visits_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        visits_->verticalHeader()->hide();
        // Every selection change recomputes the diff and whether Restore is enabled.
        connect(visits_, &QTableWidget::itemSelectionChanged, this, [this] { compare(); });

        auto* actions = new QHBoxLayout;
        restore_ = button("archiveRestore", "Restore", [this] { restore(); });
        restore_->setToolTip("Put the selected visit's files back as the current files (recorded as a new visit)");
        sync_ = button("archiveSync", "Sync", [this] { sync(); });
        sync_->setToolTip("Fetch the base folder's remote, merge file by file and push");
        remote_ = new QLabel;
        remote_->setObjectName("archiveRemote");
        actions->addWidget(restore_);
        actions->addWidget(sync_);
        actions->addWidget(remote_, 1);

        diff_ = new QPlainTextEdit;
        diff_->setObjectName("archiveDiff");
        diff_->setReadOnly(true);
        diff_->setPlaceholderText("Select a visit to see what it changed, or two to compare them");

        auto* lay = new QVBoxLayout(this);
        lay->addLayout(top);
        lay->addWidget(visits_, 2);
        lay->addLayout(actions);
        lay->addWidget(diff_, 1);
        refresh();
    }

protected:
    // Reloading on each show keeps the table in step with the controller logged in since the page
    // was last seen.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        refresh();
    }

private:
    // The button gets its parent once it is added to a layout; `act` runs on each click.
    QPushButton* button(const char* name, const char* text, std::function<void()> act) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, std::move(act));
        return b;
    }

    // Precedence is the trimmed typed text, then the reported controller serial, then the login
    // serial; the result is empty only when all three are.
    std::string serial() const {
        const std::string typed = serial_->text().trimmed().toStdString();
        if (!typed.empty()) return typed;
        // The controller logged in (or last logged in), else the serial number the
        // connection logs in with.
        const std::string reported = ctx_.frame.controllerSerial();
        return reported.empty() ? ctx_.frame.loginSerial() : reported;
    }

    // Everything is cleared first so that no old row can index into a new `shown_`; a site counts
    // as found only when its base path is non-empty, and Sync is enabled only then.
    void refresh() {
        visits_->setRowCount(0);
        shown_.clear();
        diff_->clear();
        site_ = archive::locateSite(ctx_.settingsState.basePaths, serial());
        const bool found = !site_.base.empty();
        restore_->setEnabled(false);
        sync_->setEnabled(found);
        if (!found) {
            remote_->setText(serial().empty() ? "Type a serial number" : q("No base folder holds " + serial()));
            return;
        }
        // On failure the table stays empty and the error takes the remote label's place.
        const archive::Status s = archive::siteLog(ctx_.settings, site_, nullptr, shown_);
        if (!s.ok) {
            remote_->setText(q(s.error));
            return;
        }
        // Row order follows `shown_`; `compare` treats the next row down as the older visit.
        visits_->setRowCount(static_cast<int>(shown_.size()));
        for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
            const archive::Visit& v = shown_[static_cast<std::size_t>(r)];
            // The Who cell is "user@host", or the user alone when no host is recorded.
            const QStringList cells = {q(v.id), q(archive::formatWhen(v.when)), q(v.what),
                                       q(v.host.empty() ? v.user : v.user + "@" + v.host), QString::number(v.changes)};
            for (int c = 0; c < cells.size(); ++c) visits_->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
        showRemote();
    }

    // Produces one of three texts: no remote, behind (for example, 2 behind gives "2 visits behind
    // <remote>: Sync to take them"), or in step, with a "(3 to push)" tail when 3 visits are
    // ahead.
    void showRemote() {
        const archive::RemoteState st = archive::remoteState(site_.base);
        if (!st.hasRemote)
            remote_->setText(q(site_.base.string() + ": no remote"));
        else if (st.behind > 0)
            remote_->setText(q(fmt::format("{} visit{} behind {}: Sync to take them", st.behind,
                                           st.behind == 1 ? "" : "s", st.remote)));
        else
            remote_->setText(q(fmt::format("In step with {}{}", st.remote,
                                           st.ahead ? fmt::format(" ({} to push)", st.ahead) : "")));
    }

    // Sorted ascending, so `front()` is the topmost selected row and `back()` the lowest.
    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (const QModelIndex& i : visits_->selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // One visit: what it changed (against the visit before it); two: the older to the newer.
    void compare() {
        // Restore needs exactly one row; three or more selected rows only clear the diff.
        const std::vector<int> rows = selectedRows();
        restore_->setEnabled(rows.size() == 1);
        if (rows.empty() || rows.size() > 2) return diff_->clear();
        const archive::Visit& newer = shown_[static_cast<std::size_t>(rows.front())];
        std::string older;
        // With two rows the lower one is the older. With one row the row below it is the older,
        // and the last row has nothing below it to compare with.
        if (rows.size() == 2) older = shown_[static_cast<std::size_t>(rows.back())].fullId;
        else if (rows.front() + 1 < static_cast<int>(shown_.size())) older = shown_[static_cast<std::size_t>(rows.front() + 1)].fullId;
        else return diff_->setPlainText(q("The first visit of " + site_.serial + " in the archive"));
        archive::SiteDiff d;
        // The diff runs from `older` to `newer`; a failure puts the error text in the pane in
        // place of the diff.
        const archive::Status s = archive::siteDiff(ctx_.settings, site_, nullptr, older, newer.fullId, d);
        diff_->setPlainText(q(s.ok ? archive::diffText(d) : s.error));
    }

    // Acts only on a single selected visit, and only after a Yes; `restored` collects the files
    // put back, which the status line counts.
    void restore() {
        const std::vector<int> rows = selectedRows();
        if (rows.size() != 1) return;
        const archive::Visit& v = shown_[static_cast<std::size_t>(rows.front())];
        const std::string text = fmt::format("Put the files of visit {} ({}) back as the current files of {}? The "
                                             "present files stay in the archive; uploading is a step of its own.",
                                             v.id, archive::formatWhen(v.when), site_.serial);
        if (ctx_.dialogs.ask(text, "Restore visit", false) != shell::IShellUi::Answer::Yes) return;
        std::vector<std::string> restored;
        const archive::Status s = archive::restoreVisit(ctx_.settings, site_, nullptr, v.fullId, restored);
        ctx_.dialogs.status(s.ok ? fmt::format("Restored {} file{} of visit {}", restored.size(),
                                               restored.size() == 1 ? "" : "s", v.id)
                                 : "Restore failed: " + s.error);
        // Reloads the log so the table shows the archive as it now stands.
        refresh();
    }

    // Reached only while Sync is enabled, which `refresh` allows only for a found site. Conflicts
    // get a message listing them, a plain success gets a status line counting the updated files.
    void sync() {
        const archive::SyncResult r = archive::syncBase(ctx_.settings, site_.base, "");
        if (!r.ok)
            ctx_.dialogs.message("Sync failed: " + r.error);
        else if (!r.conflicts.empty()) {
            std::string text = "Both sides changed these files; yours are kept and the other side's are beside them "
                               "as .theirs:\n";
            for (const std::string& f : r.conflicts) text += "  " + f + "\n";
            ctx_.dialogs.message(text);
        } else {
            ctx_.dialogs.status(fmt::format("In step with {}: {} file{} updated", r.remote, r.updated.size(),
                                            r.updated.size() == 1 ? "" : "s"));
        }
        refresh();
    }

    PageContext& ctx_;
    QLineEdit* serial_;
    QTableWidget* visits_;
    QPushButton *restore_, *sync_;
    QLabel* remote_;
    QPlainTextEdit* diff_;
    // Both `site_` and `shown_` come from the last `refresh` and are read by `compare`, `restore`
    // and `showRemote`.
    archive::SiteLocation site_;
    std::vector<archive::Visit> shown_;
};

}  // namespace

// The returned widget has no parent; whoever places it takes ownership.
QWidget* makeSiteArchivePage(PageContext& context) { return new SiteArchivePage(context); }

}  // namespace kr::gui
