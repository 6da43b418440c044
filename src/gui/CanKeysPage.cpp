/*
 * Builds the engineering page for a Buttons/Keys module on the CAN bus: reading and writing its
 * key codes, touch parameters, piezo gains and indicator LEDs, watching key presses, and
 * programming codes from a key-code file. Each action builds a request aimed at the bus's chosen
 * module (pick), hands a CanModules job to start(), and fills the views from the outcome in the
 * completion callback on the window's thread. The module selector is rebuilt from the bus's device
 * table each time the page is shown, and views that belong to another module are cleared. A
 * key-code read chains to a touch read or an LED read, depending on the layout. Touch spin-box
 * edits set bit marks and restart a single-shot timer, so a burst of edits goes out as one write.
 */
#include "gui/CanKeysPage.h"

#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/core.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

#include "gui/PageContext.h"
#include "shell/CanModules.h"
#include "shell/KeyCodeGallery.h"
#include "shell/Session.h"
#include "shell/SettingsConv.h"

namespace kr::gui {

namespace {

using namespace kr::shell;

// fromStdString reads the std::string as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The blink time settings of the indicator LEDs, in LED order (can::kLedNames).
constexpr std::array<int data::TKyRen::*, can::kLedCount> kBlinkFields = {
    &data::TKyRen::nKRcommEngIndCallingBlinkRate, &data::TKyRen::nKRcommEngIndDoorOpenBlinkRate,
    &data::TKyRen::nKRcommEngIndAudioOnBlinkRate, &data::TKyRen::nKRcommEngIndEngagedBlinkRate};
// Object names of the blink-time edits; index i pairs with kBlinkFields[i] and can::kLedNames[i].
constexpr std::array<const char*, can::kLedCount> kBlinkNames = {"blinkCalling", "blinkDoorOpen", "blinkAudioOn",
                                                                  "blinkEngaged"};

// The key name with CR LF turned into a plain newline so a table cell shows it on two lines;
// markKey finds cells by comparing against this same text, so both must go through this function.
QString cellText(const can::TKeyCode& k) {
    return q(can::KCgetKeyName(k.cKCopcode, k.cKCopnum, true)).replace("\r\n", "\n");
}

class CanKeysPage final : public QWidget {
public:
    // Members are built in declaration order, and bus_ is declared before jobs_, so jobs_ is
    // constructed from an already bound bus reference.
    explicit CanKeysPage(PageContext& ctx) : ctx_(ctx), bus_(ctx.jobs.session().canBus()), jobs_(bus_) {
        setObjectName("canKeysPage");
        auto* v = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        module_ = new QComboBox;
        module_->setObjectName("canKeysModule");
        module_->setMinimumWidth(420);
        // activated fires only on the user's choice, not on setCurrentIndex in refreshModules; the
        // combo index maps through items_ to a bus item number, and the bounds check drops -1 or a
        // stale index.
        connect(module_, &QComboBox::activated, this, [this](int i) {
            if (i >= 0 && i < static_cast<int>(items_.size())) bus_.choose(items_[static_cast<std::size_t>(i)]);
        });
        top->addWidget(module_, 1);
        top->addWidget(button("canKeysRead", "Read", [this] { readAll(); }));
        top->addWidget(button("canKeysLoad", "Select button file to program...", [this] { loadFile(); }));
        top->addWidget(button("canKeysWatch", "Show key presses (10 s)", [this] { watch(); }));
        top->addWidget(button("canKeysBeep", "Beep", [this] { beep(); }));
        v->addLayout(top);
        // What the buttons did shows under them, where the user is looking.
        status_ = new QLabel;
        status_->setObjectName("canKeysStatus");
        status_->setWordWrap(true);
        v->addWidget(status_);

        auto* keys = new QHBoxLayout;
        // The matrix table gets no columns here; showKeys sizes and labels it from the module's
        // layout.
        inputs_ = table("canKeysInputs", {"Input", "Key"});
        matrix_ = table("canKeysMatrix", {});
        keys->addWidget(inputs_, 1);
        keys->addWidget(matrix_, 2);
        v->addLayout(keys, 1);

        auto* edit = new QHBoxLayout;
        edit->addWidget(new QLabel("Key name for the selected cell:"));
        name_ = new QLineEdit;
        name_->setObjectName("canKeysName");
        name_->setPlaceholderText("CALL 12, 5, CLEAR, GROUP 3, or NAME:opcode,number");
        edit->addWidget(name_, 1);
        edit->addWidget(button("canKeysWrite", "Write", [this] { writeSelected(); }));
        v->addLayout(edit);

        auto* touch = new QGroupBox("Touch");
        auto* th = new QHBoxLayout(touch);
        // Each tuple carries the address of a member pointer so the spin box is stored in place;
        // 0..65535 is only the range until showTouch narrows it to the layout's limits.
        for (auto [box, label, name] : {std::tuple{&sens_, "Sensitivity", "canKeysSensitivity"},
                                        std::tuple{&sep_, "Separation", "canKeysSeparation"},
                                        std::tuple{&deb_, "Debounce", "canKeysDebounce"}}) {
            *box = new QSpinBox;
            (*box)->setObjectName(name);
            (*box)->setRange(0, 65535);
            th->addWidget(new QLabel(label));
            th->addWidget(*box);
        }
        th->addWidget(button("canKeysWriteTouch", "Write touch", [this] { writeTouch(false); }));
        // A change made by the engineer is written 900 ms after the last one (values shown
        // from the module's replies are set with the signals blocked and send nothing).
        touchTimer_ = new QTimer(this);
        touchTimer_->setObjectName("canKeysTouchTimer");
        touchTimer_->setSingleShot(true);
        touchTimer_->setInterval(900);
        connect(touchTimer_, &QTimer::timeout, this, [this] { writeTouch(true); });
        // Each box owns one mark bit; the init-capture copies the binding into the lambda. Typing
        // 1, 2, 3 into sensitivity within 900 ms restarts the timer each time and sends one write
        // of 123.
        for (auto [box, bit] : {std::pair{sens_, kTouchSens}, std::pair{sep_, kTouchSep}, std::pair{deb_, kTouchDeb}})
            connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, bit = bit] {
                touchMarked_ |= bit;
                touchTimer_->start();
            });
        // The piezo gains, one row per matrix row; a gain the engineer types is written.
        gains_ = new QTableWidget(0, 0);
        gains_->setObjectName("canKeysGains");
        gains_->setMaximumHeight(160);
        // cellChanged also fires on setItem, so showTouch and clearViews block this table's
        // signals; only a gain the user types reaches writeGain.
        connect(gains_, &QTableWidget::cellChanged, this, [this](int row, int col) { writeGain(row, col); });
        th->addWidget(gains_, 1);
        v->addWidget(touch);

        auto* leds = new QGroupBox("Indicator LEDs");
        auto* lh = new QHBoxLayout(leds);
        led_ = new QSpinBox;
        led_->setObjectName("canKeysLed");
        // LEDs are numbered from 1 here; setLed subtracts 1 to find the LED's blink edit.
        led_->setRange(1, can::kLedCount);
        ledMode_ = new QComboBox;
        ledMode_->setObjectName("canKeysLedMode");
        ledMode_->addItems({"on", "off", "blink"});
        lh->addWidget(new QLabel("LED"));
        lh->addWidget(led_);
        lh->addWidget(ledMode_);
        lh->addWidget(button("canKeysSetLed", "Set", [this] { setLed(); }));
        ledState_ = new QLabel;
        ledState_->setObjectName("canKeysLedState");
        lh->addWidget(ledState_, 1);
        v->addWidget(leds);
        // Each LED's blink time is a setting; a time outside 20..32000 goes as 35.
        auto* blinks = new QHBoxLayout;
        blinks->addWidget(new QLabel("Blink time:"));
        for (std::size_t i = 0; i < blink_.size(); ++i) {
            // field is a reference into ctx.settings captured by the lambda, so each keystroke
            // writes the converted time straight into the settings; this relies on the settings
            // living as long as the page.
            int& field = ctx.settings.*kBlinkFields[i];
            blink_[i] = new QLineEdit(QString::number(field));
            blink_[i]->setObjectName(kBlinkNames[i]);
            blink_[i]->setMaxLength(6);
            blink_[i]->setMaximumWidth(70);
            connect(blink_[i], &QLineEdit::textChanged, this,
                    [&field](const QString& t) { field = shell::GetIndLEDBlinkTime(t.toStdString()); });
            blinks->addWidget(new QLabel(can::kLedNames[i]));
            blinks->addWidget(blink_[i]);
        }
        blinks->addStretch(1);
        v->addLayout(blinks);
    }

protected:
    // Refreshing on every show makes a module chosen meanwhile on the CANbus List page appear
    // here.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        refreshModules();
    }

private:
    // The page is the connection's context object, so the slot is disconnected when the page is
    // destroyed.
    template <class F>
    QPushButton* button(const char* name, const char* caption, F f) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, f);
        return b;
    }

    // Cells are read-only (codes are changed through the name field and Write); rows are 36 px
    // high to fit the two-line names from cellText.
    QTableWidget* table(const char* name, const QStringList& headers) {
        auto* t = new QTableWidget(0, static_cast<int>(headers.size()));
        t->setObjectName(name);
        t->setHorizontalHeaderLabels(headers);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->verticalHeader()->setDefaultSectionSize(36);
        return t;
    }

    // The selector: the list's Buttons/Keys modules, the chosen one selected.
    void refreshModules() {
        // While any session job runs the selector keeps its old list; it is rebuilt at the next
        // show.
        if (ctx_.jobs.session().jobs().running()) return;
        const CanDeviceTable t = bus_.table();
        items_ = t.buttonsKeys.items;
        module_->clear();
        for (const std::string& e : t.buttonsKeys.entries) module_->addItem(q(e));
        // at stays -1 when the chosen item is not a Buttons/Keys module, which leaves the combo
        // with no selection.
        const int chosen = bus_.chosen();
        int at = -1;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == chosen) at = static_cast<int>(i);
        module_->setCurrentIndex(at);
        if (items_.empty()) module_->setPlaceholderText(q(t.buttonsKeys.prompt));
        // The views are kept only when they show the chosen module; e.g. shown_ 3 and chosen 5
        // clears them.
        if (chosen != shown_) clearViews();
    }

    // The gains table is emptied under a signal blocker so no writeGain is triggered.
    void clearViews() {
        shown_ = -1;
        inputs_->setRowCount(0);
        matrix_->setRowCount(0);
        matrix_->setColumnCount(0);
        {
            const QSignalBlocker block(gains_);
            gains_->setRowCount(0);
            gains_->setColumnCount(0);
        }
        ledState_->clear();
    }

    // Every request on this page targets the bus's currently chosen item with stayInPass set.
    CanModuleTarget pick() const {
        CanModuleTarget p;
        p.item = bus_.chosen();
        p.stayInPass = true;
        return p;
    }

    // Runs a job of this page; `done` on the window's thread when it went well.
    bool start(Job job, const QString& what, std::function<void()> done) {
        // With no module chosen nothing is run and the caller gets false.
        if (bus_.chosen() < 0) {
            status_->setText("Choose a Buttons/Keys module in the CANbus List first.");
            return false;
        }
        status_->setText(what);
        // The callbacks can arrive after the page is gone; QPointer turns null then and they do
        // nothing.
        QPointer<CanKeysPage> self(this);
        const bool started = ctx_.jobs.run(
            std::move(job),
            [self](const JobProgress& p) {
                if (self) self->status_->setText(q(p.message));
            },
            [self, done = std::move(done)](const JobOutcome& out) {
                if (!self) return;
                // On failure only the error is shown and done is not called.
                if (!out.ok()) {
                    self->status_->setText(q(out.error));
                    return;
                }
                done();
                std::string warn;
                // All warnings go into one newline-separated dialog, shown after done has updated
                // the views.
                for (const std::string& w : out.warnings) warn += (warn.empty() ? "" : "\n") + w;
                if (!warn.empty()) self->ctx_.dialogs.message(warn);
            });
        // run reports false when it does not take the job, e.g. while another operation is busy.
        if (!started) status_->setText("Another operation is running.");
        return started;
    }

    // Records which item the codes belong to, keeps the inputs for writeSelected and the layout
    // for writeSelected and writeTouch.
    void showKeys(const CanKeysOutcome& o) {
        shown_ = o.item;
        const ModuleLayout& l = o.layout;
        inputKeys_ = o.codes.inputs;
        inputs_->setRowCount(static_cast<int>(inputKeys_.size()));
        for (std::size_t i = 0; i < inputKeys_.size(); ++i) {
            inputs_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::number(inputKeys_[i].input)));
            inputs_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(cellText(inputKeys_[i].code)));
        }
        // A layout with its buttons in the matrix gets an empty matrix; otherwise e.g. nStartRow 2
        // and nRows 5 gives 4 rows labelled Row 2 to Row 5, and max keeps a bad layout from a
        // negative count.
        const int rows = l.bBtnsInMatrix ? 0 : std::max(0, l.nRows - l.nStartRow + 1);
        matrix_->setRowCount(rows);
        matrix_->setColumnCount(l.bBtnsInMatrix ? 0 : l.nCols);
        QStringList labels, cols;
        for (int r = 0; r < rows; ++r) labels << QString("Row %1").arg(l.nStartRow + r);
        for (int c = 0; c < matrix_->columnCount(); ++c) cols << QString::number(c + 1);
        matrix_->setVerticalHeaderLabels(labels);
        matrix_->setHorizontalHeaderLabels(cols);
        for (const CanKey& k : o.codes.matrix)
            matrix_->setItem(k.row - (l.nStartRow - 1), k.col, new QTableWidgetItem(cellText(k.code)));
        layout_ = l;
    }

    // The outcome is shared with the done callback, so the object the job fills is still there
    // when the callback reads it.
    void readAll() {
        auto out = std::make_shared<CanKeysOutcome>();
        CanKeysRequest r;
        r.module = pick();
        start(jobs_.keys(std::move(r), *out), "Reading the key codes...", [this, out] {
            showKeys(*out);
            status_->setText(q(fmt::format("Key codes of {} read", out->module)));
            // Only one follow-up read starts: touch parameters for a touch layout, otherwise the
            // LEDs if the layout has them.
            if (shell::hasTouch(out->layout)) readTouch();
            else if (out->layout.leds) readLeds();
        });
    }

    void readTouch() {
        auto out = std::make_shared<CanTouchOutcome>();
        CanTouchRequest r;
        r.module = pick();
        start(jobs_.touch(std::move(r), *out), "Reading the touch parameters...", [this, out] { showTouch(*out); });
    }

    void showTouch(const CanTouchOutcome& o) {
        const ModuleLayout& l = o.layout;
        // Ranges are set before the values so a value is not clamped by the previous module's
        // range.
        sens_->setRange(l.sensMin, l.sensMax);
        sep_->setRange(l.sepMin, l.sepMax);
        deb_->setRange(l.debMin, l.debMax);
        {
            // The read values are set with signals blocked, so no touch mark is set and the timer
            // does not write them back.
            const QSignalBlocker b1(sens_), b2(sep_), b3(deb_);
            sens_->setValue(o.touch.sensitivity);
            sep_->setValue(o.touch.separation);
            deb_->setValue(o.touch.debounce);
        }
        {
            const QSignalBlocker block(gains_);  // shown as read: nothing is written
            const auto& gains = o.touch.gains;
            gains_->setRowCount(static_cast<int>(gains.size()));
            // The column count comes from the first gain row.
            gains_->setColumnCount(gains.empty() ? 0 : static_cast<int>(gains.front().size()));
            QStringList rows, cols;
            for (int r = 0; r < gains_->rowCount(); ++r) rows << QString("Row %1").arg(r + 1);
            for (int c = 0; c < gains_->columnCount(); ++c) cols << QString::number(c + 1);
            gains_->setVerticalHeaderLabels(rows);
            gains_->setHorizontalHeaderLabels(cols);
            // Gains arrive as gain x 100; e.g. 150 is shown as 1.50.
            for (std::size_t r = 0; r < gains.size(); ++r)
                for (std::size_t c = 0; c < gains[r].size(); ++c)
                    gains_->setItem(static_cast<int>(r), static_cast<int>(c),
                                    new QTableWidgetItem(QString::number(gains[r][c] / 100.0, 'f', 2)));
        }
        status_->setText(q(fmt::format("Touch parameters of {} read", o.module)));
    }

    // Writes the touch parameters: all of them, or (markedOnly) those changed since the last
    // write. A write that cannot start now keeps its marks and is tried again.
    void writeTouch(bool markedOnly) {
        // For a full write all three bits are set; with touchMarked_ 5 (sensitivity and debounce)
        // only those two are sent.
        const int marked = markedOnly ? touchMarked_ : kTouchSens | kTouchSep | kTouchDeb;
        if (marked == 0) return;
        auto out = std::make_shared<CanTouchOutcome>();
        CanTouchRequest r;
        r.module = pick();
        if (marked & kTouchSens) r.sensitivity = sens_->value();
        // Separation is sent only when the last layout has a nonzero separation range.
        if ((marked & kTouchSep) && (layout_.sepMin || layout_.sepMax)) r.separation = sep_->value();
        if (marked & kTouchDeb) r.debounce = deb_->value();
        // With nothing to send it returns, leaving the marks as they are.
        if (!r.sensitivity && !r.separation && !r.debounce) return;
        // While a job runs, the timer is restarted and the write retried 900 ms later with the
        // marks kept.
        if (ctx_.jobs.session().jobs().running()) {
            touchTimer_->start();
            return;
        }
        // Marks are cleared before the job starts, so edits made while it runs set new marks for
        // the next write.
        touchMarked_ = 0;
        touchTimer_->stop();
        start(jobs_.touch(std::move(r), *out), "Writing the touch parameters...", [this, out] { showTouch(*out); });
    }

    // A gain typed into the table: 0 to 9.99, written as gain x 100 and read back.
    void writeGain(int row, int col) {
        const QTableWidgetItem* it = gains_->item(row, col);
        bool number = false;
        const double g = it ? it->text().trimmed().toDouble(&number) : 0;
        const long g100 = std::lround(g * 100);
        if (!number || g100 < 0 || g100 > 999) {
            status_->setText("A piezo gain is 0 to 9.99: nothing was written");
            return;
        }
        auto out = std::make_shared<CanTouchOutcome>();
        CanTouchRequest r;
        r.module = pick();
        r.gains.push_back({row + 1, col + 1, static_cast<int>(g100)});
        start(jobs_.touch(std::move(r), *out), "Writing the piezo gain...", [this, out] { showTouch(*out); });
    }

    // No set: the job only reads the LED states.
    void readLeds() { runLeds(std::nullopt); }

    void setLed() {
        CanLedsRequest::Set s;
        s.led = led_->value();
        // Combo index 0 is on, 1 is off, any other is blink.
        s.mode = ledMode_->currentIndex() == 0 ? LedMode::On : ledMode_->currentIndex() == 1 ? LedMode::Off : LedMode::Blink;
        // The blink period is taken from that LED's blink edit through the same conversion the
        // settings use.
        s.period = shell::GetIndLEDBlinkTime(blink_[static_cast<std::size_t>(s.led - 1)]->text().toStdString());
        runLeds(s);
    }

    // Shared by read and set; the result line lists each LED's mode and, when lit, "(lit)", joined
    // by "; ", and the status shows the job's last done message or "LEDs read".
    void runLeds(std::optional<CanLedsRequest::Set> set) {
        auto out = std::make_shared<CanLedsOutcome>();
        CanLedsRequest r;
        r.module = pick();
        r.set = set;
        start(jobs_.leds(std::move(r), *out), "Reading the LEDs...", [this, out] {
            QStringList s;
            for (std::size_t i = 0; i < out->leds.size(); ++i)
                s << QString("%1 %2 %3").arg(can::kLedNames[i], ledModeName(out->leds[i].mode), out->leds[i].lit ? "(lit)" : "");
            ledState_->setText(s.join("; "));
            status_->setText(out->done.empty() ? QString("LEDs read") : q(out->done.back()));
        });
    }

    // The job's last done message becomes the status.
    void beep() {
        auto out = std::make_shared<CanLedsOutcome>();
        CanLedsRequest r;
        r.module = pick();
        r.beep = true;
        start(jobs_.leds(std::move(r), *out), "Beep...", [this, out] { status_->setText(q(out->done.back())); });
    }

    // Writes the typed name to the selected input or matrix cell and shows the answer.
    void writeSelected() {
        std::string why;
        const auto code = parseKeyName(name_->text().trimmed().toStdString(), why);
        if (!code) {
            status_->setText(q(why));
            return;
        }
        CanKeysRequest r;
        r.module = pick();
        r.read = false;
        // A selected input wins over a selected matrix cell; the input's number comes from
        // inputKeys_ at the selected row.
        if (inputs_->currentRow() >= 0 && inputs_->selectionModel()->hasSelection()) {
            r.setInputs.push_back({inputKeys_.at(static_cast<std::size_t>(inputs_->currentRow())).input, *code});
        } else if (matrix_->currentRow() >= 0 && matrix_->selectionModel()->hasSelection()) {
            // The matrix row sent is the layout's start row plus the table row, and the column is
            // counted from 1.
            r.setMatrix.push_back({layout_.nStartRow + matrix_->currentRow(), matrix_->currentColumn() + 1, *code});
        } else {
            status_->setText("Select an input or a matrix key first.");
            return;
        }
        auto out = std::make_shared<CanKeysOutcome>();
        // The target cell is captured now because the selection can change while the job runs.
        const auto inputRow = inputs_->currentRow();
        const bool toInput = !r.setInputs.empty();
        const QPoint cell(matrix_->currentColumn(), matrix_->currentRow());
        // With read off the module is not read back; the cell shows the parsed code once the job
        // succeeds.
        start(jobs_.keys(std::move(r), *out), "Writing the key code...", [this, out, code = *code, inputRow, toInput, cell] {
            if (toInput)
                inputs_->setItem(inputRow, 1, new QTableWidgetItem(cellText(code)));
            else
                matrix_->setItem(cell.y(), cell.x(), new QTableWidgetItem(cellText(code)));
            status_->setText(q(out->done.empty() ? std::string("Written") : out->done.back()));
        });
    }

    // The gallery of the key-code files of a folder, three to a row; a click takes one.
    void loadFile() {
        QDialog d(this);
        d.setObjectName("canKeysGallery");
        d.setWindowTitle("Select button file to program");
        d.resize(870, 530);
        auto* v = new QVBoxLayout(&d);
        auto* top = new QHBoxLayout;
        auto* folder = new QLabel;
        folder->setObjectName("canKeysGalleryFolder");
        top->addWidget(folder, 1);
        auto* grid = new QTableWidget(0, kGalleryColumns);
        grid->setObjectName("canKeysGalleryGrid");
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->horizontalHeader()->setVisible(false);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        grid->verticalHeader()->setDefaultSectionSize(150);
        grid->setIconSize(QSize(120, 120));
        // fill reads the folder from the settings on each call, so it reflects a folder just
        // picked with Folder...; with no folder set the grid stays empty.
        auto fill = [this, grid, folder] {
            const std::string& path = ctx_.settings.sKRcommProgramButtonsPath;
            folder->setText(path.empty() ? QString("Please set path...") : q(path));
            grid->clearContents();
            grid->setRowCount(0);
            if (path.empty()) return;
            const std::string& pictures = ctx_.settings.sKRcommProgramButtonsPictureSub;
            for (const TButtonLayout& b :
                 keyCodeGallery(path, pictures.empty() ? std::string(shell::kDefaultButtonPictureSubPath) : pictures)) {
                // The grid position comes from each entry's nStartRow and nCol, and rows are added
                // as entries need them.
                if (grid->rowCount() <= b.nStartRow) grid->setRowCount(b.nStartRow + 1);
                auto* it = new QTableWidgetItem(q(b.sDescriptionText + "\n" +
                                                  std::filesystem::path(b.sLayoutFileName).filename().string()));
                // The full file path is kept in UserRole; the cell text shows only the description
                // and file name.
                it->setData(Qt::UserRole, q(b.sLayoutFileName));
                if (!b.sPictureFile.empty())
                    it->setIcon(QIcon(q(b.sPictureFile)));
                else
                    it->setText("No image\n" + it->text());
                grid->setItem(b.nStartRow, b.nCol, it);
            }
        };
        auto* browse = new QPushButton("Folder...");
        connect(browse, &QPushButton::clicked, &d, [this, &d, fill] {
            const QString f =
                QFileDialog::getExistingDirectory(&d, "Key-code file folder", q(ctx_.settings.sKRcommProgramButtonsPath));
            if (f.isEmpty()) return;
            // The folder is a setting: the gallery opens there next time too.
            ctx_.settings.sKRcommProgramButtonsPath = f.toStdString();
            fill();
        });
        top->addWidget(browse);
        v->addLayout(top);
        v->addWidget(grid, 1);
        QString chosen;
        connect(grid, &QTableWidget::cellClicked, &d, [grid, &chosen, &d](int r, int c) {
            // A click on an empty cell selects nothing and keeps the dialog open.
            if (QTableWidgetItem* it = grid->item(r, c)) {
                chosen = it->data(Qt::UserRole).toString();
                d.accept();
            }
        });
        fill();
        if (d.exec() == QDialog::Accepted && !chosen.isEmpty()) loadPath(chosen.toStdString());
    }

public:
    // Writes a key-code file's codes to the module, then reads them back.
    void loadPath(const std::string& path) {
        std::string why;
        std::vector<std::string> warnings;
        auto loaded = readKeyCodeFile(path, why, warnings);
        if (!loaded) {
            ctx_.dialogs.message(why);
            return;
        }
        if (!warnings.empty()) {
            std::string text;
            for (const std::string& w : warnings) text += (text.empty() ? "" : "\n") + w;
            ctx_.dialogs.message(text);
        }
        // Without a chosen module, or when the engine is not in a CAN pass, the file's codes are
        // only displayed.
        if (bus_.chosen() < 0 || !ctx_.jobs.session().engine().inCanPass()) {
            // No module open on the bus: the file's codes are only shown.
            const CanKeysOutcome file = keysOfFile(*loaded);
            showKeys(file);
            // shown_ is reset so these rows count as not read from a module; the next refresh with
            // a module chosen clears them.
            shown_ = -1;
            status_->setText(q(fmt::format("Key codes of {} shown; nothing written (no module open on the CAN bus)", file.module)));
            return;
        }
        auto out = std::make_shared<CanKeysOutcome>();
        CanKeysRequest r;
        r.module = pick();
        const can::TDeviceInfo& dv = bus_.module(bus_.chosen());
        // A file of another layout is written only after the user answers Yes, and the request
        // then carries loadOtherLayout.
        if (const std::string why = keyFileLayoutMismatch(*loaded, dv.cDVhwVer, canModuleName(dv)); !why.empty()) {
            if (ctx_.dialogs.ask(why + ".\n\nWrite the file's codes anyway?", "Key-code file of another layout", false) !=
                shell::IShellUi::Answer::Yes) {
                status_->setText("Nothing written: the key-code file is of another layout");
                return;
            }
            r.loadOtherLayout = true;
        }
        r.loaded = std::move(loaded);
        start(jobs_.keys(std::move(r), *out), "Writing the key-code file...", [this, out] {
            showKeys(*out);
            status_->setText(q(out->done.empty() ? std::string() : out->done.back()));
        });
    }

private:
    // read is off, so the job only listens for listenTicks and reports key events.
    void watch() {
        auto out = std::make_shared<CanKeysOutcome>();
        CanKeysRequest r;
        r.module = pick();
        r.read = false;
        r.listenTicks = 1000;
        QPointer<CanKeysPage> self(this);
        // onKey is posted with a queued call to the page's thread and dropped if the page is gone
        // by then.
        r.onKey = [self](const CanKeyEvent& e) {
            QMetaObject::invokeMethod(
                self,
                [self, e] {
                    if (self) self->markKey(e);
                },
                Qt::QueuedConnection);
        };
        start(jobs_.keys(std::move(r), *out), "Press keys on the module...", [this] { status_->setText("Done"); });
    }

    // Marks the cell holding the pressed key's code; a release clears the mark.
    void markKey(const CanKeyEvent& e) {
        const QString code = cellText({e.opcode, e.number, ""});
        for (QTableWidget* t : {inputs_, matrix_})
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (QTableWidgetItem* it = t->item(r, c); it && it->text() == code)
                        it->setBackground(e.pressed ? QColor(255, 220, 120) : QColor());
        status_->setText(QString("Key %1: %2").arg(e.pressed ? "pressed" : "released", q(keyCodeText({e.opcode, e.number, ""}))));
    }

    PageContext& ctx_;
    CanBus& bus_;
    CanModules jobs_;
    // Bus item numbers, parallel to the selector's entries.
    std::vector<int> items_;
    // The inputs shown, row i of the inputs table being element i.
    std::vector<CanKey> inputKeys_;
    // The layout from the last showKeys, used for the matrix start row and the separation range.
    ModuleLayout layout_;
    // Bits of touchMarked_, one per touch spin box.
    static constexpr int kTouchSens = 1, kTouchSep = 2, kTouchDeb = 4;
    int touchMarked_ = 0;  // the touch parameters changed and not yet written
    QTimer* touchTimer_ = nullptr;
    // Bus item whose key codes are shown, or -1 when none or when they came from a file.
    int shown_ = -1;
    QComboBox *module_ = nullptr, *ledMode_ = nullptr;
    QTableWidget *inputs_ = nullptr, *matrix_ = nullptr;
    QLineEdit* name_ = nullptr;
    QSpinBox *sens_ = nullptr, *sep_ = nullptr, *deb_ = nullptr, *led_ = nullptr;
    // One blink-time edit per LED, in can::kLedNames order.
    std::array<QLineEdit*, can::kLedCount> blink_{};
    QTableWidget* gains_ = nullptr;
    QLabel *ledState_ = nullptr, *status_ = nullptr;
};

}  // namespace

// The page is created without a parent.
QWidget* makeCanKeysPage(PageContext& context) { return new CanKeysPage(context); }

}  // namespace kr::gui
