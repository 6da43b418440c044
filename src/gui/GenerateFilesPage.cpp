// The "Generate files" page. The generation is the production station's own
// (manufacturing/GenerateFiles); the label thread draws and prints the QR label and its
// events are posted to the window's thread, so the page never waits for the printer.
#include "gui/GenerateFilesPage.h"

#include <fmt/core.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

#include "data/DataSetId.h"
#include "data/settings/KyRen.h"
#include "gui/PageContext.h"
#include "manufacturing/GenerateFiles.h"
#include "manufacturing/GenerateUpload.h"
#include "manufacturing/LabelThread.h"
#include "shell/DataSets.h"
#include "shell/LinkEngine.h"
#include "shell/Session.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

// Converts std::string to QString for widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }
// Trims before converting, so every path, name and serial the page stores or sends has no
// surrounding whitespace.
std::string s(const QString& t) { return t.trimmed().toStdString(); }

// Digits, one ".", digits: a firmware version the QR label takes.
bool labelFirmware(const QString& v) {
    // Compiled once; e.g. "12.3" matches, while "12", "1.2.3" and "v1.2" do not.
    static const QRegularExpression re("^[0-9]+\\.[0-9]+$");
    return re.match(v).hasMatch();
}

class GenerateFilesPage final : public QWidget {
public:
    // Widgets are built first, then restore() fills them from the settings and reloadLists() fills
    // the combo boxes, and only then is keep() connected, so these start-up changes are not
    // written back as edits.
    explicit GenerateFilesPage(PageContext& ctx) : ctx_(ctx) {
        auto* l = new QVBoxLayout(this);
        auto* sources = new QGroupBox(" Information sources ");
        auto* sf = new QFormLayout(sources);
        info_ = pathRow(sf, "Info file path", "genInfo");
        base_ = pathRow(sf, "Save base path", "genBase");
        l->addWidget(sources);

        auto* details = new QGroupBox(" Details ");
        auto* df = new QFormLayout(details);
        df->addRow("Who is creating these files", who_ = new QComboBox);
        who_->setObjectName("genWho");
        df->addRow("Input site name ", site_ = edit("genSite"));
        df->addRow("New serial number ", serial_ = edit("genSerial"));
        df->addRow("Old serial number ", oldSerial_ = edit("genOldSerial"));
        oldSerial_->setPlaceholderText("(blank to generate new files)");
        df->addRow("Input new model", model_ = new QComboBox);
        model_->setObjectName("genModel");
        df->addRow("Input number of Call Points", callPoints_ = new QSpinBox);
        callPoints_->setObjectName("genCallPoints");
        // Call points run from 0 up to KrCallPoints::kCapacity.
        callPoints_->setRange(0, int(KrCallPoints::kCapacity));
        df->addRow("Firmware version number ", firmware_ = edit("genFirmware"));
        // These constructor defaults are overwritten by restore().
        save_ = box(df, "Save files to '../base/serial/serial*.txt'", "genSave", true);
        history_ = box(df, "Create/Update history file '../base/serial/Details/serial*.txt'", "genHistory", true);
        upload_ = box(df, "Upload files to connected unit", "genUpload", false);
        stay_ = box(df, "Stay logged in to unit after uploading", "genStayLoggedIn", false);
        generate_ = new QPushButton("Generate -->");
        generate_->setObjectName("genGenerate");
        df->addRow(generate_);
        // The details on the left, the QR label and the results beside them: the page fits
        // a 1366x768 screen without scrolling.
        auto* columns = new QHBoxLayout;
        auto* right = new QVBoxLayout;
        columns->addWidget(details, 0, Qt::AlignTop);
        columns->addLayout(right, 1);
        l->addLayout(columns, 1);

        qrGroup_ = new QGroupBox(" QR label ");
        qrGroup_->setObjectName("genQrGroup");
        auto* ql = new QHBoxLayout(qrGroup_);
        auto* qc = new QVBoxLayout;
        print_ = new QCheckBox("Print");
        print_->setObjectName("genPrint");
        qty_ = new QSpinBox;
        qty_->setObjectName("genQty");
        // At least one copy; restore() also lifts a stored quantity below 1 up to 1.
        qty_->setRange(1, 1000);
        autoPrint_ = new QCheckBox("Auto print QR label");
        autoPrint_->setObjectName("genAutoPrint");
        printQr_ = new QPushButton("Print QR");
        printQr_->setObjectName("genPrintQr");
        printer_ = new QLabel;
        printer_->setObjectName("genPrinterName");
        online_ = new QLabel("offline");
        online_->setObjectName("genPrinterOnline");
        for (QWidget* w : {static_cast<QWidget*>(print_), static_cast<QWidget*>(qty_), static_cast<QWidget*>(autoPrint_),
                           static_cast<QWidget*>(printQr_),
                           static_cast<QWidget*>(printer_), static_cast<QWidget*>(online_)})
            qc->addWidget(w);
        ql->addLayout(qc);
        preview_ = new QLabel;
        preview_->setObjectName("genQrPreview");
        preview_->setMinimumSize(200, 120);
        ql->addWidget(preview_, 1);
        right->addWidget(qrGroup_);

        auto* results = new QGroupBox(" Results ");
        auto* rl = new QVBoxLayout(results);
        memo_ = new QPlainTextEdit;
        memo_->setObjectName("genResults");
        memo_->setReadOnly(true);
        rl->addWidget(memo_);
        right->addWidget(results, 1);

        previewTimer_.setSingleShot(true);
        previewTimer_.setInterval(5000);
        // postQr itself returns at once if QR printing has become unavailable before the timer
        // fires.
        connect(&previewTimer_, &QTimer::timeout, this, [this] { postQr(manf::PRINTCMD_PREVIEW); });
        // Changing the info path reloads operators, models and the label configuration; the other
        // fields only recheck what is enabled.
        connect(info_, &QLineEdit::editingFinished, this, [this] { reloadLists(); });
        connect(base_, &QLineEdit::editingFinished, this, [this] { refresh(); });
        for (QLineEdit* e : {serial_, oldSerial_, firmware_}) connect(e, &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(model_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
        connect(print_, &QCheckBox::toggled, this, [this] { refresh(); });
        connect(generate_, &QPushButton::clicked, this, [this] { generate(); });
        connect(printQr_, &QPushButton::clicked, this, [this] { postQr(manf::PRINTCMD_PRINT); });
        // The hub's transfer result becomes the flags the upload sequence reads through
        // uploadPort().
        connect(&ctx.hub, &PageHub::transfersEnded, this, [this](bool ok) {
            uploadRunning_ = false;
            uploadOk_ = ok;
        });
        // The upload sequence advances one step a second, and the timer stops itself once the
        // sequence is no longer running.
        sequenceTimer_.setInterval(1000);
        connect(&sequenceTimer_, &QTimer::timeout, this, [this] {
            upload_seq_.tick();
            if (!upload_seq_.running()) sequenceTimer_.stop();
        });
        // On closing, the sequence stops ticking and the label thread object is released; labels()
        // would create a new one if a QR command came afterwards.
        connect(&ctx.hub, &PageHub::closing, this, [this] {
            sequenceTimer_.stop();
            labels_.reset();
        });
        restore();
        reloadLists();
        // The stored model index is applied only when it falls within the freshly loaded list.
        if (ctx_.settings.nKRgenLastModelIndex >= 0 && ctx_.settings.nKRgenLastModelIndex < model_->count())
            model_->setCurrentIndex(ctx_.settings.nKRgenLastModelIndex);
        // What the engineer enters is kept in the settings as it changes (saved with them).
        for (QLineEdit* e : {info_, base_, site_, serial_, firmware_})
            connect(e, &QLineEdit::textChanged, this, [this] { keep(); });
        for (QCheckBox* b : {save_, history_, upload_, stay_, print_, autoPrint_})
            connect(b, &QCheckBox::toggled, this, [this] { keep(); });
        for (QSpinBox* b : {callPoints_, qty_}) connect(b, &QSpinBox::valueChanged, this, [this] { keep(); });
        connect(model_, &QComboBox::currentIndexChanged, this, [this] { keep(); });
    }

private:
    // Copies the stored settings into the fields; the quantity is clamped to at least 1.
    void restore() {
        const data::TKyRen& k = ctx_.settings;
        info_->setText(q(k.sKRgenInfoPath));
        base_->setText(q(k.sKRgenBasePath));
        site_->setText(q(k.sKRgenLastSiteName));
        serial_->setText(q(k.sKRgenLastSerialNum));
        firmware_->setText(q(k.sKRgenLastFirmwareVersion));
        callPoints_->setValue(k.nKRgenLastCallPoints);
        save_->setChecked(k.bKRgenLastSaveFiles);
        history_->setChecked(k.bKRgenLastJournal);
        upload_->setChecked(k.bKRgenLastUpload);
        stay_->setChecked(k.bKRgenLastStayLoggedIn);
        print_->setChecked(k.bKRgenPrintEnabled);
        qty_->setValue(std::max(1, k.nKRgenPrintQuantity));
        autoPrint_->setChecked(k.bKRgenAutoPrint);
    }
    // Rewrites every kept field on each change, trimmed through s(); the operator choice and the
    // old serial are not kept.
    void keep() {
        data::TKyRen& k = ctx_.settings;
        k.sKRgenInfoPath = s(info_->text());
        k.sKRgenBasePath = s(base_->text());
        k.sKRgenLastSiteName = s(site_->text());
        k.nKRgenLastModelIndex = model_->currentIndex();
        k.sKRgenLastSerialNum = s(serial_->text());
        k.sKRgenLastFirmwareVersion = s(firmware_->text());
        k.nKRgenLastCallPoints = callPoints_->value();
        k.bKRgenLastSaveFiles = save_->isChecked();
        k.bKRgenLastJournal = history_->isChecked();
        k.bKRgenLastUpload = upload_->isChecked();
        k.bKRgenLastStayLoggedIn = stay_->isChecked();
        k.bKRgenPrintEnabled = print_->isChecked();
        k.nKRgenPrintQuantity = qty_->value();
        k.bKRgenAutoPrint = autoPrint_->isChecked();
    }

    QLineEdit* edit(const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        return e;
    }
    QCheckBox* box(QFormLayout* f, const char* text, const char* name, bool on) {
        auto* b = new QCheckBox(text);
        b->setObjectName(name);
        b->setChecked(on);
        f->addRow(b);
        return b;
    }
    // A chosen folder sets the text and emits editingFinished by hand, because setText does not
    // emit it. This way a browsed info path reloads the lists and a browsed base path rechecks the
    // boxes, just as typing does. A cancelled dialog leaves the field unchanged.
    QLineEdit* pathRow(QFormLayout* f, const char* label, const char* name) {
        auto* row = new QHBoxLayout;
        auto* e = edit(name);
        e->setPlaceholderText("Please set path...");
        auto* browse = new QPushButton("...");
        connect(browse, &QPushButton::clicked, this, [this, e] {
            const QString d = QFileDialog::getExistingDirectory(this, "Choose a folder", e->text());
            if (d.isEmpty()) return;
            e->setText(d);
            emit e->editingFinished();
        });
        row->addWidget(e, 1);
        row->addWidget(browse);
        f->addRow(label, row);
        return e;
    }

    // Operators, models and the label configuration all come from the info folder. The model keeps
    // its index if it still fits, otherwise it falls back to the first model, or to -1 when there
    // are none; e.g. index 4 with 3 models becomes 0.
    void reloadLists() {
        const std::string info = s(info_->text());
        who_->clear();
        for (const auto& o : manf::readOperators(info)) who_->addItem(q(o));
        const int last = model_->currentIndex();
        model_->clear();
        for (const auto& m : manf::modelFolders(info)) model_->addItem(q(m));
        model_->setCurrentIndex(last >= 0 && last < model_->count() ? last : (model_->count() ? 0 : -1));
        labelConfig_ = manf::readInfoLabels(info);
        refresh();
    }

    // QR actions need the Print box ticked and a label configuration the info folder supports.
    bool qrAvailable() const { return print_->isChecked() && manf::qrLabelAvailable(labelConfig_); }

    // Save and history need an existing base folder. Generation needs a chosen model or an old
    // serial to copy from, plus a new serial of at least six characters after trimming, so " 12345
    // " fails. Print QR also needs a firmware version shaped like 1.2.
    void refresh() {
        const bool baseOk = std::filesystem::is_directory(s(base_->text()));
        save_->setEnabled(baseOk);
        history_->setEnabled(baseOk);
        const bool canGenerate = (model_->currentIndex() >= 0 || !oldSerial_->text().trimmed().isEmpty()) &&
                                 serial_->text().trimmed().size() >= 6;
        const bool wasEnabled = generate_->isEnabled();
        generate_->setEnabled(canGenerate);
        printQr_->setEnabled(canGenerate && qrAvailable() && labelFirmware(firmware_->text().trimmed()));
        // The preview timer starts when generation becomes possible or has no run pending; a
        // running timer is not restarted, so a burst of typing gives one preview 5 s after it
        // began.
        if (canGenerate && qrAvailable() && (!wasEnabled || !previewTimer_.isActive())) previewTimer_.start();
    }

    // Creates the label thread on the first QR command. Its events come from another thread, so
    // each one is queued to the application object and runs only if the page still exists
    // (QPointer), touching widgets on the GUI thread.
    manf::LabelThread& labels() {
        if (labels_) return *labels_;
        QPointer<GenerateFilesPage> self(this);
        auto post = [self](std::function<void(GenerateFilesPage&)> f) {
            QMetaObject::invokeMethod(qApp, [self, f] { if (self) f(*self); }, Qt::QueuedConnection);
        };
        manf::LabelEvents ev;
        ev.printerName = [post](const std::string& n) { post([n](GenerateFilesPage& p) { p.printer_->setText(q(n)); }); };
        ev.online = [post](bool on) { post([on](GenerateFilesPage& p) { p.online_->setText(on ? "online" : "offline"); }); };
        ev.preview = [post](manf::LabelKind, const std::string& png) {
            post([png](GenerateFilesPage& p) { p.preview_->setPixmap(png.empty() ? QPixmap() : QPixmap(q(png))); });
        };
        // Only the sequence number last returned for a print is reported; results for previews or
        // earlier prints are not written to the memo.
        ev.result = [post, self](std::uint64_t seq, manf::TprintResult r) {
            post([seq, r](GenerateFilesPage& p) {
                if (seq == p.printSeq_)
                    p.memo_->appendPlainText(QString("Label: ") + manf::printResultText(r));
            });
        };
        labels_ = std::make_unique<manf::LabelThread>(manf::cupsLabelPrinters(), ev);
        return *labels_;
    }

    // An empty serial or firmware is sent to the label as a single space, while the QR text gets
    // the raw values and today's date as dd/MM/yyyy. Previews ask for one copy; prints use the
    // quantity box.
    void postQr(manf::TprintCommand cmd) {
        if (!qrAvailable()) return;
        manf::LabelJob j;
        j.config = labelConfig_;
        const std::string serial = s(serial_->text()), fw = s(firmware_->text());
        j.serial = serial.empty() ? " " : serial;
        j.fwVersion = fw.empty() ? " " : fw;
        j.qrText = manf::SubstituteQRparameters(s(model_->currentText()), serial, fw,
                                                s(QDate::currentDate().toString("dd/MM/yyyy")), "");
        j.dpi = 212;
        j.qrQty = cmd == manf::PRINTCMD_PRINT ? qty_->value() : 1;
        const auto seq = labels().post(cmd, j);
        if (cmd == manf::PRINTCMD_PRINT) printSeq_ = seq;
    }

    // Callbacks the upload sequence uses to reach the window. The session counts as ready when it
    // is logged in, idle in the PC menu and has no busy transfer. Firmware reads as
    // version.revision (3 and 12 give "3.12"), or as empty when the version is negative.
    manf::GenerateUploadPort uploadPort() {
        manf::GenerateUploadPort p;
        p.login = [this](const std::string& serial) { ctx_.frame.loginWithSerial(serial); };
        p.loggedInIdle = [this] {
            return ctx_.jobs.session().loggedIn() && !ctx_.jobs.transfers().busy() &&
                   ctx_.jobs.session().engine().idleInPcMenu();
        };
        p.firmware = [this] {
            const KrFirmware fw = ctx_.jobs.session().engine().firmware();
            return fw.version < 0 ? std::string() : fmt::format("{}.{}", fw.version, fw.revision);
        };
        p.printQr = [this] {
            // Printing from the sequence obeys the same enablement as the Print QR button and
            // reports whether it posted.
            if (!printQr_->isEnabled()) return false;
            postQr(manf::PRINTCMD_PRINT);
            return true;
        };
        p.startUploadAll = [this] {
            // transfer returns whether the upload started; uploadOk_ stays false until the hub's
            // transfersEnded reports success.
            uploadRunning_ = ctx_.jobs.transfer([](shell::Orchestrator& o) { return o.uploadAll(); },
                                                [this] { uploadRunning_ = false; });
            uploadOk_ = false;
            return uploadRunning_;
        };
        p.uploadRunning = [this] { return uploadRunning_; };
        p.uploadOk = [this] { return uploadOk_; };
        p.logout = [this] { ctx_.jobs.logout(); };
        p.memo = [this](const std::string& text) { memo_->appendPlainText(q(text)); };
        p.firmwareField = [this](const std::string& fw) { firmware_->setText(q(fw)); };
        return p;
    }

    // A running upload sequence ends first: the unit is logged out (unless the engineer
    // asked to stay logged in) before anything else starts.
    void stopSequence() {
        // The extra tick after stop lets the sequence act on the stop straight away rather than on
        // the next timer tick.
        sequenceTimer_.stop();
        if (!upload_seq_.running()) return;
        upload_seq_.stop();
        upload_seq_.tick();
    }

    void generate() {
        // Upload is checked first: a connection method other than J1 asks for confirmation. No
        // opens the connection-methods page, and any answer but Yes cancels.
        stopSequence();
        if (upload_->isChecked()) {
            const int method = ctx_.frame.connectionMethod();
            if (!manf::isJ1Method(method)) {
                const auto a = ctx_.dialogs.ask(manf::j1WarningText(), "Confirm J1 upload", true);
                if (a == shell::IShellUi::Answer::No) ctx_.frame.showPage(shell::TOPIC_CONNECT, shell::kConnectMethodsPage);
                if (a != shell::IShellUi::Answer::Yes) return;
            }
        }
        memo_->clear();
        manf::GenerateRequest r;
        r.infoFolder = s(info_->text());
        r.baseFolder = s(base_->text());
        r.serial = s(serial_->text());
        r.oldSerial = s(oldSerial_->text());
        r.model = s(model_->currentText());
        r.site = s(site_->text());
        r.callPoints = callPoints_->value();
        r.who = s(who_->currentText());
        // A save or history box disabled for lack of a base folder counts as unticked, whatever
        // its check state.
        r.save = save_->isEnabled() && save_->isChecked();
        r.history = history_->isEnabled() && history_->isChecked();
        const manf::GenerateOutcome o =
            manf::generateFiles(ctx_.store, ctx_.settings, r, s(QDateTime::currentDateTime().toString("hh:mm dd/MM/yyyy")));
        // Every data set is announced as changed before the outcome is read, so this happens even
        // when nothing was generated.
        for (TransferSet set : shell::kAllSetsOrder) emit ctx_.hub.dataSetChanged(int(set));
        // An error gives one memo line and ends the run with no print or upload.
        if (!o.error.empty()) return memo_->appendPlainText(q("Nothing generated: " + o.error));
        for (const auto& m : o.memo) memo_->appendPlainText(q(m));
        for (const auto& p : o.problems) memo_->appendPlainText(q("ERROR: " + p));
        // The unit's QR label, when the engineer asked for it to be printed at once.
        if (autoPrint_->isChecked() && printQr_->isEnabled() && (o.made || o.copied) && !upload_->isChecked())
            postQr(manf::PRINTCMD_PRINT);
        // The upload sequence starts only when Upload is ticked and files were made or copied. It
        // gets the new serial and the stay-logged-in choice, ticks once at once, then once a
        // second.
        if (!upload_->isChecked() || !(o.made || o.copied)) return;
        // Auto print happens in the sequence, once the unit is logged in.
        upload_seq_.start(r.serial, false, stay_->isChecked());
        upload_seq_.tick();
        sequenceTimer_.start();
    }

    PageContext& ctx_;
    QLineEdit *info_, *base_, *site_, *serial_, *oldSerial_, *firmware_;
    QComboBox *who_, *model_;
    QSpinBox *callPoints_, *qty_;
    QCheckBox *save_, *history_, *upload_, *stay_, *print_, *autoPrint_;
    QPushButton *generate_, *printQr_;
    QGroupBox* qrGroup_;
    QLabel *printer_, *online_, *preview_;
    QPlainTextEdit* memo_;
    QTimer previewTimer_;
    manf::LabelConfig labelConfig_;
    std::unique_ptr<manf::LabelThread> labels_;
    // Sequence number of the last print request; 0 until one is posted.
    std::uint64_t printSeq_ = 0;
    QTimer sequenceTimer_;
    // Built during member initialization from uploadPort(); its callbacks only capture this, and
    // they touch widgets only when the sequence runs, after the constructor has created them.
    manf::GenerateUpload upload_seq_{uploadPort()};
    // Set by startUploadAll and cleared by the transfer's completion or the hub's transfersEnded;
    // uploadOk_ takes the hub's result.
    bool uploadRunning_ = false, uploadOk_ = false;
};

}  // namespace

QWidget* makeGenerateFilesPage(PageContext& context) { return new GenerateFilesPage(context); }

}  // namespace kr::gui
