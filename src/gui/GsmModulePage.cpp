// The GSM module page. Every operation runs on a PageWork worker, as the shell's module
// operations wait for the engine: it enters the pass-through when the engine is not in it,
// does its work and leaves again, except a terminal line, after which the module stays
// reachable until "Leave module". What the module says reaches the terminal through the
// part's tap on the link thread and is posted to the window's thread. The commands the
// engineer picks from are kept in the settings' command file (saved when the window
// closes), and the camera's picture quality is a setting.
#include "gui/GsmModulePage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "gui/PageContext.h"
#include "gui/PageWork.h"
#include "shell/Session.h"
#include "shell/GsmModule.h"
#include "shell/GsmModuleCommands.h"

namespace kr::gui {

namespace {

// Converts text by way of fromStdString. Used for commands, listing entries, paths and job
// messages.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Three panes in a splitter, the terminal with its command list, the module files and the camera,
// sit above one shared progress bar and status line. Every module operation goes through run().
class GsmModulePage final : public QWidget {
public:
    // tap_ already exists here because its default initializer runs before the body. The engine
    // tap itself is installed only at the end, once terminal_ and work_ exist for it to reach.
    explicit GsmModulePage(PageContext& ctx) : ctx_(ctx), work_(new PageWork(ctx, this)) {
        tap_->page = this;
        auto* l = new QVBoxLayout(this);
        auto* split = new QSplitter;

        // The module terminal.
        auto* term = new QWidget;
        auto* tl = new QVBoxLayout(term);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->addWidget(new QLabel("Module terminal"));
        terminal_ = new QPlainTextEdit;
        terminal_->setObjectName("gsmTerminal");
        terminal_->setReadOnly(true);
        // Lines beyond 5000 are dropped from the top, so a long session cannot grow the terminal
        // without bound.
        terminal_->setMaximumBlockCount(5000);
        tl->addWidget(terminal_, 1);
        auto* lineRow = new QHBoxLayout;
        line_ = new QLineEdit;
        line_->setObjectName("gsmLine");
        line_->setPlaceholderText("AT command (~N pauses N ms, \\ sends CR)");
        // Enter in the line and the Send button take the same path.
        connect(line_, &QLineEdit::returnPressed, this, [this] { sendLine(); });
        send_ = pageButton(this, "gsmSend", "Send", [this] { sendLine(); });
        leave_ = pageButton(this, "gsmLeave", "Leave module", [this] { leaveModule(); });
        lineRow->addWidget(line_, 1);
        lineRow->addWidget(send_);
        lineRow->addWidget(leave_);
        tl->addLayout(lineRow);
        // The command list: a click puts the command on the line to finish and send.
        commands_ = new QListWidget;
        commands_->setObjectName("gsmCommands");
        commands_->setMaximumHeight(120);
        // The list is read once here and written back only by saveCommands().
        for (const std::string& c : shell::loadModuleCommands(ctx.settings.sKRcommModuleCmndSaveFile))
            commands_->addItem(q(c));
        connect(commands_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            line_->setText(item->text());
            line_->setFocus();
        });
        auto* cmdRow = new QHBoxLayout;
        auto* add = new QPushButton("Add to list");
        add->setObjectName("gsmCommandAdd");
        connect(add, &QPushButton::clicked, this, [this] {
            const QString t = line_->text().trimmed();
            // The text is trimmed, and empty or exactly equal text is skipped, so the button never
            // adds a second copy of a command.
            if (!t.isEmpty() && commands_->findItems(t, Qt::MatchExactly).isEmpty()) commands_->addItem(t);
        });
        auto* del = new QPushButton("Remove from list");
        del->setObjectName("gsmCommandRemove");
        // Deletes the current item, which also takes it out of the list. With no current item,
        // delete on a null pointer does nothing.
        connect(del, &QPushButton::clicked, this, [this] { delete commands_->currentItem(); });
        cmdRow->addWidget(new QLabel("Commands:"));
        cmdRow->addStretch(1);
        cmdRow->addWidget(add);
        cmdRow->addWidget(del);
        tl->addLayout(cmdRow);
        tl->addWidget(commands_);
        // The list is saved when the hub announces closing, not on each change.
        connect(&ctx.hub, &PageHub::closing, this, [this] { saveCommands(); });
        split->addWidget(term);

        // The module's files.
        auto* files = new QWidget;
        auto* fl = new QVBoxLayout(files);
        fl->setContentsMargins(0, 0, 0, 0);
        auto* dirRow = new QHBoxLayout;
        dirRow->addWidget(new QLabel("Module folder:"));
        // "C:" is the folder that removeFile() treats as the root, where a name needs no folder
        // prefix.
        dir_ = new QLineEdit("C:");
        dir_->setObjectName("gsmDir");
        list_ = pageButton(this, "gsmList", "List", [this] { list(); });
        dirRow->addWidget(dir_, 1);
        dirRow->addWidget(list_);
        fl->addLayout(dirRow);
        listing_ = new QListWidget;
        listing_->setObjectName("gsmListing");
        fl->addWidget(listing_, 1);
        auto* fileRow = new QHBoxLayout;
        remove_ = pageButton(this, "gsmDelete", "Delete...", [this] { removeFile(); });
        upload_ = pageButton(this, "gsmUpload", "Upload picture/wav...", [this] { upload(false); });
        firmware_ = pageButton(this, "gsmFirmware", "Module firmware...", [this] { upload(true); });
        for (QPushButton* b : {upload_, firmware_, remove_}) fileRow->addWidget(b);
        fl->addLayout(fileRow);
        split->addWidget(files);

        // The camera.
        auto* cam = new QWidget;
        auto* cl = new QVBoxLayout(cam);
        cl->setContentsMargins(0, 0, 0, 0);
        auto* camRow = new QHBoxLayout;
        quality_ = new QSlider(Qt::Horizontal);
        quality_->setObjectName("gsmQuality");
        quality_->setRange(10, 100);
        quality_->setPageStep(10);
        // A stored value outside 10 to 100, for example 150, is shown as 100. The setting keeps
        // 150 until the slider moves, because the change handler is connected after this call.
        quality_->setValue(std::clamp(ctx.settings.nKRcommModulePictureQual, 10, 100));
        auto* qualityShown = new QLabel(QString::number(quality_->value()));
        // Sized for "100" so the label does not change width as the value changes.
        qualityShown->setMinimumWidth(qualityShown->fontMetrics().horizontalAdvance("100"));
        connect(quality_, &QSlider::valueChanged, this, [this, qualityShown](int v) {
            ctx_.settings.nKRcommModulePictureQual = v;
            qualityShown->setNum(v);
        });
        picture_ = pageButton(this, "gsmPicture", "Take picture", [this] { takePicture(); });
        camRow->addWidget(new QLabel("Quality:"));
        camRow->addWidget(quality_, 1);
        camRow->addWidget(qualityShown);
        camRow->addWidget(picture_);
        cl->addLayout(camRow);
        image_ = new QLabel("No picture");
        image_->setObjectName("gsmImage");
        image_->setAlignment(Qt::AlignCenter);
        image_->setMinimumSize(320, 240);
        cl->addWidget(image_, 1);
        split->addWidget(cam);
        l->addWidget(split, 1);

        progress_ = new QProgressBar;
        progress_->setObjectName("gsmProgress");
        // A 0 to 1 range at 0 shows an empty bar before any job.
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_ = new QLabel;
        status_->setObjectName("gsmStatus");
        l->addWidget(progress_);
        l->addWidget(status_);

        // The engine may outlive the page (or go first, at shutdown): the tap reaches the page
        // only through a guard the page clears when it goes.
        shell::setGsmTerminalTap(ctx.jobs.session(), [tap = tap_](std::uint8_t c) {
            std::lock_guard lk(tap->m);
            // The lock covers both the check and the post, so the destructor's clearing cannot
            // fall between them. Each byte is posted separately.
            if (tap->page) tap->page->work_->post([page = tap->page, c] { page->showChar(c); });
        });
        // These controls follow the worker's busy state. The command list and its Add and Remove
        // buttons stay usable during a job.
        work_->follow([this](bool on) {
            for (QWidget* c : std::initializer_list<QWidget*>{line_, send_, leave_, dir_, list_, remove_, upload_,
                                                              firmware_, quality_, picture_})
                c->setEnabled(on);
        });
    }

    // Once this returns, the tap sees a null page and drops what the module sends.
    ~GsmModulePage() override {
        std::lock_guard lk(tap_->m);
        tap_->page = nullptr;
    }

private:
    // The list goes back to its file; a list that cannot be written is not worth a word.
    void saveCommands() {
        std::vector<std::string> list;
        // The list is saved in its shown order, including any changes made with Add and Remove.
        for (int i = 0; i < commands_->count(); ++i) list.push_back(commands_->item(i)->text().toStdString());
        shell::saveModuleCommands(ctx_.settings.sKRcommModuleCmndSaveFile, list);
    }

    // A CR starts a new line; a LF after it adds nothing.
    void showChar(std::uint8_t c) {
        // A CR, a LF or a CR LF pair each give one line break. "OK\r\n" becomes "OK" and one
        // break, while "\r\r\n" gives two breaks.
        if (c == '\n' && lastCr_) {
            lastCr_ = false;
            return;
        }
        lastCr_ = (c == '\r');
        // Moving to the end first means a click elsewhere in the terminal never puts module output
        // in the middle of the text.
        terminal_->moveCursor(QTextCursor::End);
        // A byte becomes the character with that code, so bytes above 127 show as Latin-1
        // characters.
        terminal_->insertPlainText(c == '\r' || c == '\n' ? QString("\n") : QString(QChar(c)));
        terminal_->moveCursor(QTextCursor::End);
    }

    // Runs `op` as a job inside the pass-through; `stay` keeps the module reachable
    // afterwards. `done` then runs on the window's thread when it went well. `doing` heads
    // the progress line ("Uploading: 3 of 40").
    void run(const QString& what, bool stay, const char* doing, shell::GsmOperation op, std::function<void()> done = {}) {
        // The bar and status are reset before the start, so a refused start still shows the
        // attempt.
        progress_->setRange(0, 1);
        progress_->setValue(0);
        status_->setText(what + "...");
        const bool started = work_->run(
            shell::gsmJob(doing, std::move(op), stay),
            [this](const shell::JobProgress& p) {
                // A total of 0 still gives a 0 to 1 range, avoiding a 0 to 0 busy bar. done is
                // clamped, so 45 of 40 shows 40.
                progress_->setRange(0, std::max(p.total, 1));
                progress_->setValue(std::clamp(p.done, 0, std::max(p.total, 1)));
                status_->setText(q(p.message));
            },
            [this, what, done](const shell::JobOutcome& out) {
                // On failure the status and a dialog tell the user, and `done` is skipped.
                if (!out.ok()) {
                    status_->setText(what + " failed");
                    ctx_.dialogs.message(fmt::format("GSM module: {} failed: {}", what.toStdString(), out.error));
                    return;
                }
                // A finished job always shows a full bar, whatever the last progress said.
                progress_->setRange(0, 1);
                progress_->setValue(1);
                status_->setText(what + " done");
                if (done) done();
            });
        if (!started) ctx_.dialogs.message("The GSM module needs a logged-in controller with no transfer running.");
    }

    void sendLine() {
        // The text is taken when the line is sent. The line is cleared only after success, so a
        // refused line can be sent again.
        const std::string text = line_->text().toStdString();
        // stay is true so the pass-through stays open and the module's replies keep reaching the
        // terminal.
        run("Send", true, "Send", [text](shell::GsmModuleRunner& r, const shell::GsmWait&) {
            shell::GsmOutcome o;
            o.ok = r.sendLine(text);
            if (!o.ok) o.error = "the module terminal refused a character of the line";
            return o;
        }, [this] { line_->clear(); });
    }

    void leaveModule() {
        // Outside the pass-through there is nothing to leave. Inside it, the job's operation just
        // reports success, and stay=false makes the job leave.
        if (!ctx_.jobs.session().engine().inModemPass()) return;
        run("Leave", false, "Leave", [](shell::GsmModuleRunner&, const shell::GsmWait&) {
            return shell::GsmOutcome{true, 0, {}};
        });
    }

    void list() {
        // Shared by the operation, which fills it on the worker, and `done`, which reads it on the
        // window's thread after the job ends.
        auto listed = std::make_shared<shell::GsmListOutcome>();
        const std::string dir = dir_->text().trimmed().toStdString();
        run("List", false, "Listing", [listed, dir](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
            *listed = r.list(dir, w);
            // The listing result also serves as the operation's outcome, converted to a
            // GsmOutcome.
            return static_cast<shell::GsmOutcome>(*listed);
        }, [this, listed] {
            listing_->clear();
            // Folders get a trailing "/". removeFile() relies on it to refuse folders.
            for (const std::string& f : listed->folders) listing_->addItem(q(f + "/"));
            for (const std::string& f : listed->files) listing_->addItem(q(f));
        });
    }

    void takePicture() {
        // `done` holds a reference to the folder, so the picture file lives until `done` has
        // loaded it. The folder is removed when the last reference goes.
        auto dir = std::make_shared<QTemporaryDir>();
        if (!dir->isValid()) {
            ctx_.dialogs.message("GSM module: no temporary folder for the picture");
            return;
        }
        const std::string path = (dir->path() + "/picture.jpg").toStdString();
        // The quality is read on the window's thread before the job starts, not by the worker.
        const int quality = quality_->value();
        run("Picture", false, "Picture", [path, quality](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
            return r.picture(path, quality, w);
        }, [this, dir, path] {
            QImage img;
            if (!img.load(q(path), "JPG")) {
                image_->setText("The picture cannot be shown");
                return;
            }
            // The picture is scaled to the label's size at load time, keeping its aspect ratio. It
            // is not rescaled when the label resizes later.
            image_->setPixmap(QPixmap::fromImage(img).scaled(image_->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
            // The picture's full size is kept as a property, since the pixmap shown is scaled.
            image_->setProperty("imageSize", img.size());
        });
    }

    void upload(bool firmware) {
        const QString f = QFileDialog::getOpenFileName(this, firmware ? "Module firmware" : "Upload to the module");
        if (f.isEmpty()) return;
        const std::string path = f.toStdString();
        const std::string name = std::filesystem::path(path).filename().string();
        std::error_code ec;
        // The error_code overload reports a failure in ec instead of throwing.
        const auto size = std::filesystem::file_size(path, ec);
        // Files that cannot be read, are empty or are too large are refused before any job. The
        // message gives the first of these reasons that applies.
        if (ec || size == 0 || size > kModuleFileMax) {
            ctx_.dialogs.message(fmt::format("GSM module: {} {}", path,
                                   ec ? "cannot be read" : size == 0 ? "is empty" : "is larger than the module takes"));
            return;
        }
        // Only uploads pass a module file name. The firmware operation receives just the local
        // path.
        if (!firmware && !moduleNameAllowed(name)) {
            ctx_.dialogs.message("The module file name may not hold quotes or control characters: " + name);
            return;
        }
        if (firmware) {
            // The firmware update needs an explicit Yes.
            if (ctx_.dialogs.ask(fmt::format("Update the GSM module's firmware with {}?", path), "GSM module", false) !=
                shell::IShellUi::Answer::Yes)
                return;
            run("Firmware", false, "Firmware", [path](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
                return r.firmware(path, w);
            });
            return;
        }
        run("Upload", false, "Uploading", [path, name](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
            return r.upload(path, name, w);
        }, [this] { list(); });
    }

    // The selected listing entry (a file, not a folder) in the listed folder.
    void removeFile() {
        const QListWidgetItem* item = listing_->currentItem();
        // No selection, or a folder entry ending in "/", is refused.
        if (!item || item->text().endsWith('/')) {
            ctx_.dialogs.message("Select a module file in the listing first.");
            return;
        }
        const std::string dir = dir_->text().trimmed().toStdString();
        std::string name = item->text().toStdString();
        // For "C:" or an empty folder the bare name is used. A folder that already starts with
        // "C:" is kept as it is, and any other folder gets "C:/" in front. For example "pics" and
        // "a.jpg" become "C:/pics/a.jpg".
        if (dir != "C:" && !dir.empty()) name = (dir.rfind("C:", 0) == 0 ? dir : "C:/" + dir) + "/" + name;
        // The check covers the whole built name, folder included.
        if (!moduleNameAllowed(name)) {
            ctx_.dialogs.message("The module file name may not hold quotes or control characters: " + name);
            return;
        }
        if (ctx_.dialogs.ask(fmt::format("Delete {} from the GSM module?", name), "GSM module", false) !=
            shell::IShellUi::Answer::Yes)
            return;
        run("Delete", false, "Delete",
            [name](shell::GsmModuleRunner& r, const shell::GsmWait& w) { return r.remove(name, w); },
            [this] { list(); });
    }

    // Shared between the page and the engine's tap. The mutex guards `page` between the link
    // thread and the window's thread.
    struct TapGuard {
        std::mutex m;
        GsmModulePage* page = nullptr;
    };

    PageContext& ctx_;
    PageWork* work_;
    std::shared_ptr<TapGuard> tap_ = std::make_shared<TapGuard>();
    QPlainTextEdit* terminal_;
    QLineEdit *line_, *dir_;
    QPushButton *send_, *leave_, *list_, *remove_, *upload_, *firmware_, *picture_;
    QListWidget *listing_, *commands_;
    QSlider* quality_;
    QLabel *image_, *status_;
    QProgressBar* progress_;
    // Whether the last byte shown was a CR. Only showChar() reads and sets it.
    bool lastCr_ = false;
};

}  // namespace

// The page is created without a parent widget.
QWidget* makeGsmModulePage(PageContext& context) { return new GsmModulePage(context); }

}  // namespace kr::gui
