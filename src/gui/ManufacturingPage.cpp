/*
 * Builds the manufacturing page: product and model selectors, the unit counter and total, serial
 * number editing, a GPS readout, label previews and printing, and the production run with its
 * START/STOP buttons, stage panels, bars and programmer output. Showing the page rereads the
 * product list and loads the chosen product into m_; refresh() paints the widgets from m_, and
 * each edit is written back through the manf functions and then logged. A run is checked on the
 * window's thread, executed by a ManfRun on runThread_, and its events come back through queued
 * calls; runEnded() joins the thread and reloads the product. Label work goes to a LabelThread
 * that is created lazily, and four timers drive the battery warning, the production link lamp, the
 * GPS fields and the attention reminder. endRun() must join the run thread before the page goes
 * away, so both the destructor and the hub's closing signal call it.
 */
#include "gui/ManufacturingPage.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QDateTime>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <future>
#include <thread>

#include "gui/PageContext.h"
#include "gui/StateColours.h"
#include "manufacturing/GenerateUpload.h"
#include "manufacturing/Gps.h"
#include "manufacturing/LabelThread.h"
#include "manufacturing/ManfPipe.h"
#include "manufacturing/ManfRun.h"
#include "manufacturing/Programmer.h"
#include "manufacturing/Product.h"
#include "manufacturing/ProductionLog.h"
#include "manufacturing/Reminder.h"
#include "manufacturing/RunLayout.h"
#include "manufacturing/SerialNumbers.h"
#include "shell/ConnMethod.h"
#include "shell/Session.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// When not red, the style sheet is emptied, so any earlier colouring is removed.
void colour(QLabel* l, bool red) { l->setStyleSheet(red ? stateColourStyle(StateColour::Bad, *l) : ""); }

// A step's picture: a red cross corner to corner, shown only while the step is left off.
QLabel* stepCross(const char* name, const char* step) {
    // The background is transparent, so only the cross is drawn over the panel.
    QPixmap p(22, 22);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 4 px wide, and the 2 px margin on each side keeps the stroke's half-width inside
    // the 22-pixel square.
    painter.setPen(QPen(QColor(0xd0, 0, 0), 4));
    painter.drawLine(2, 2, 20, 20);
    painter.drawLine(20, 2, 2, 20);
    painter.end();
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setPixmap(p);
    l->setToolTip(QString("The step \"%1\" is left off in the station's settings").arg(step));
    // It stays hidden until showLayout() or refresh() turns it on for a step that is left off.
    l->hide();
    return l;
}

class ManufacturingPage : public QWidget {
public:
    // Every widget is created here, but nothing is loaded until showEvent() calls fillProducts().
    explicit ManufacturingPage(PageContext& ctx) : ctx_(ctx) {
        product_ = new QComboBox;
        product_->setObjectName("manfProduct");
        product_->setMinimumContentsLength(24);
        model_ = new QComboBox;
        model_->setObjectName("manfModel");
        model_->setMinimumContentsLength(12);
        message_ = new QLabel;
        message_->setObjectName("manfMessage");
        auto* selectors = new QHBoxLayout;
        selectors->addWidget(new QLabel("Product:"));
        selectors->addWidget(product_, 2);
        selectors->addWidget(model_, 1);

        count_ = new QLabel("0");
        count_->setObjectName("manfCount");
        total_ = new QLineEdit;
        total_->setObjectName("manfTotal");
        // The top of 999999999 stays below the int maximum, so toInt() in totalDone() cannot
        // overflow.
        total_->setValidator(new QIntValidator(0, 999999999, total_));
        zero_ = new QPushButton("Zero counter");
        zero_->setObjectName("manfZero");
        auto* counter = new QHBoxLayout;
        counter->addWidget(new QLabel("Count:"));
        counter->addWidget(count_);
        counter->addWidget(new QLabel("Total:"));
        counter->addWidget(total_);
        counter->addWidget(zero_);
        counter->addStretch(1);

        serialGroup_ = new QGroupBox(" Serial number ");
        serialGroup_->setObjectName("manfSerialGroup");
        serial_ = new QLabel;
        serial_->setObjectName("manfSerial");
        serialEdit_ = new QLineEdit;
        serialEdit_->setObjectName("manfSerialEdit");
        // changeOrDone() swaps this edit with the serial_ label and back again.
        serialEdit_->hide();
        change_ = new QPushButton("Change");
        change_->setObjectName("manfSerialChange");
        auto* serialRow = new QHBoxLayout(serialGroup_);
        serialRow->addWidget(serial_, 1);
        serialRow->addWidget(serialEdit_, 1);
        serialRow->addWidget(change_);
        serialCross_ = stepCross("manfSerialStep", "Login and set Serial Number");
        serialRow->addWidget(serialCross_);

        auto* gpsGroup = new QGroupBox(" GPS time/date ");
        gpsGroup->setObjectName("manfGpsGroup");
        gpsTime_ = new QLabel("--:--:--");
        gpsTime_->setObjectName("manfGpsTime");
        gpsDate_ = new QLabel("--/--/----");
        gpsDate_->setObjectName("manfGpsDate");
        gpsSatellites_ = new QLabel("00");
        gpsSatellites_->setObjectName("manfGpsSatellites");
        auto* gpsForm = new QFormLayout(gpsGroup);
        gpsForm->addRow("Time:", gpsTime_);
        gpsForm->addRow("Date:", gpsDate_);
        gpsForm->addRow("Satellites:", gpsSatellites_);

        // These two calls must come before the column layout, because they create labels_ and
        // runSide_, which the layout adds next.
        buildLabelGroups();
        buildRunSide();

        auto* col = new QVBoxLayout(this);
        col->addLayout(selectors);
        col->addWidget(message_);
        col->addLayout(counter);
        col->addWidget(serialGroup_);
        col->addWidget(gpsGroup);
        col->addWidget(labels_);
        col->addWidget(runSide_);
        // The production pipe (started by the window's "pipe NAME" argument): its name, whether
        // it listens, and a lamp that lights while a client has just been served.
        pipeLabel_ = new QLabel;
        pipeLabel_->setObjectName("manfPipe");
        col->addWidget(pipeLabel_);
        // A station on battery power may stop half-way through a board: the warning blinks
        // while the page is shown and no run is under way.
        battery_ = new QLabel("ON BATTERY POWER - connect the station to the mains");
        battery_->setObjectName("manfBattery");
        battery_->setStyleSheet(stateColourStyle(StateColour::Bad, *battery_) + " font-weight: bold;");
        battery_->hide();
        col->addWidget(battery_);
        batteryTimer_.setInterval(1200);
        connect(&batteryTimer_, &QTimer::timeout, this, [this] {
            // A joinable runThread_ means a run is under way; the warning is suppressed during a
            // run.
            const bool warn = isVisible() && !runThread_.joinable() && manf::onBatteryPower();
            // While warn holds, each tick flips the visibility, so the label blinks with a 1.2 s
            // period. When warn is false, the label is hidden.
            battery_->setVisible(warn && !battery_->isVisible());
            // With nothing to warn about, the battery is polled only every 7 s.
            batteryTimer_.setInterval(warn ? 1200 : 7000);
        });
        batteryTimer_.start();
        // The 400 ms tick is half of the 800 ms lamp time in showPipe(), so a new connection
        // lights the lamp for about two ticks.
        pipeTimer_.setInterval(400);
        connect(&pipeTimer_, &QTimer::timeout, this, [this] { showPipe(); });
        pipeTimer_.start();
        showPipe();
        col->addStretch(1);

        connect(product_, &QComboBox::activated, this, [this](int i) { productChosen(i); });
        connect(model_, &QComboBox::activated, this, [this](int i) { modelChosen(i); });
        connect(zero_, &QPushButton::clicked, this, [this] { zeroCounter(); });
        connect(total_, &QLineEdit::textEdited, this, [this](const QString& t) {
            // m_ follows the digits as they are typed, but the file is written only in
            // totalDone(). That method compares with storedTotal_, not m_, so this early update
            // does not hide the change. An empty field leaves m_ untouched.
            if (!t.isEmpty()) m_.nQtyTotal = t.toInt();
        });
        connect(total_, &QLineEdit::editingFinished, this, [this] { totalDone(); });
        connect(change_, &QPushButton::clicked, this, [this] { changeOrDone(); });
        // Return in the edit does the same as pressing Done.
        connect(serialEdit_, &QLineEdit::returnPressed, this, [this] { changeOrDone(); });
        // textEdited fires only for user typing, not for setText(), so the rewrite in prefixRule()
        // does not call it again.
        connect(serialEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { prefixRule(t); });
        gpsTimer_.setInterval(500);
        // The GPS timer is not started here: startGps() starts it only when a GPS port is
        // configured.
        connect(&gpsTimer_, &QTimer::timeout, this, [this] { showGps(); });
    }

    // The run thread uses this page's members, so it has to be joined before they are destroyed.
    ~ManufacturingPage() override { endRun(); }

    void showPipe() {
        const manf::ManfPipe* pipe = manf::manfPipe();
        // Without the production link the page's own run is all there is: the note that the
        // link is not started is shown only while no run is on.
        pipeLabel_->setVisible(pipe || !running_);
        if (!pipe) {
            pipeLabel_->setText("Production link: not started");
            pipeLabel_->setStyleSheet({});
            return;
        }
        const std::uint64_t n = pipe->connectionCount();
        // A change in the connection count means a client was served since the last tick. For
        // example, a count going from 3 to 4 at time t lights the lamp until t+800 ms, and later
        // ticks with the count still at 4 do not extend it. The first call after start-up compares
        // with 0, so a pipe that already has connections lights once.
        const bool fresh = n != pipeConnections_;
        pipeConnections_ = n;
        if (fresh) pipeLitUntil_ = QDateTime::currentMSecsSinceEpoch() + 800;
        const bool lit = QDateTime::currentMSecsSinceEpoch() < pipeLitUntil_;
        pipeLabel_->setText(QString("Production link \u25CF %1 %2 (%3 requests)")
                                .arg(q(pipe->name()), pipe->listening() ? "listening" : "not listening")
                                .arg(pipe->requestCount()));
        // The lamp colour wins while it is lit; otherwise the listening state decides between good
        // and bad.
        pipeLabel_->setStyleSheet(
            stateColourStyle(lit ? StateColour::Note : pipe->listening() ? StateColour::Good : StateColour::Bad, *pipeLabel_));
    }

protected:
    // The product is reread here, so folders changed in the station's settings or on disk take
    // effect when the page is next shown.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // The product is read again each time the page is shown.
        fillProducts();
        startGps();
        // Runs the reminder logic now that the page is visible, and starts its timer if needed.
        reminderTick();
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        gpsTimer_.stop();
        // Drops only the page's reference to the monitor; a running board keeps its own copy
        // through the seams.gps lambda.
        gps_.reset();
        // Another page chosen: the operator is back at the station.
        reminder_.stop();
        // After stop(), this tick lets the reminder timer stop itself if nothing keeps it armed.
        reminderTick();
    }

private:
    // The settings record holds the manufacturing root folder, the current product folder and
    // model, the step switches and the GPS port.
    data::TKyRen& k() { return ctx_.settings; }

    void fillProducts() {
        const manf::ProductList l = manf::FillManfProductList(k().sKRmanufacturingRootFolderPath,
                                                              k().sKRmanufacturingCurrentFolder);
        // The combo emits no signals while it is cleared and refilled.
        const QSignalBlocker block(product_);
        product_->clear();
        for (const auto& p : l.products) product_->addItem(q(p));
        product_->setCurrentIndex(l.current);
        if (l.current < 0) product_->setPlaceholderText(q(l.message));
        // loaded_ is cleared first, so a list with no current product leaves the counter, serial
        // and label controls disabled.
        loaded_ = false;
        if (l.current >= 0) {
            loadProduct();
        } else {
            // With no current product, the message explains the list state and the model selector
            // is emptied and hidden.
            showMessage(manf::productListHelp(l, k().sKRmanufacturingRootFolderPath), l.red);
            model_->clear();
            model_->hide();
        }
        // The selector stays usable whenever there is a product to choose.
        enableControls(!l.products.empty(), l.current >= 0);
    }

    void enableControls(bool selector, bool run) {
        product_->setEnabled(selector);
        // Each run control also needs loaded_, so this must be called after loaded_ has been set.
        total_->setEnabled(run && loaded_);
        zero_->setEnabled(run && loaded_);
        // Changing the serial number is also refused while the product is in flash mode.
        change_->setEnabled(run && loaded_ && !m_.flashMode());
    }

    void loadProduct() {
        const manf::ProductLoad r = manf::LoadManfProduct(k().sKRmanufacturingRootFolderPath,
                                                          k().sKRmanufacturingCurrentFolder,
                                                          k().nKRmanufacturingCurrentModel, m_);
        // Only filesOk enables the page. The message below is red on !r.ok, so a product can load
        // its files and still report a problem.
        loaded_ = r.filesOk;
        // This is the baseline that totalDone() compares against, so leaving the field without a
        // change writes nothing.
        storedTotal_ = m_.nQtyTotal;
        {
            const QSignalBlocker block(model_);
            model_->clear();
            for (const auto& n : m_.modelNames()) model_->addItem(q(n));
            const int n = static_cast<int>(m_.slModels.size());
            const int cur = k().nKRmanufacturingCurrentModel;
            // A stored model index outside the list, such as -1 after a product change, shows the
            // "Sel model" placeholder instead.
            model_->setCurrentIndex(cur >= 0 && cur < n ? cur : -1);
            model_->setPlaceholderText("Sel model");
            // A product with no models hides the model selector altogether.
            model_->setVisible(n > 0);
        }
        showMessage(r.message, !r.ok);
        refresh();
        // The run flag is true here, but enableControls() still needs loaded_, so a product whose
        // files failed stays disabled.
        enableControls(true, true);
        setUpLabels();
    }

    // The label groups: previews of the product's labels, the printer and its lamp, the
    // QR label's box and quantity, and Reprint.
    void buildLabelGroups() {
        labels_ = new QGroupBox(" Labels ");
        labels_->setObjectName("manfLabels");
        // The label thread's groups event shows the group once the printer setup reports which
        // labels exist.
        labels_->hide();
        auto* l = new QVBoxLayout(labels_);
        auto* printerRow = new QHBoxLayout;
        printerName_ = new QLabel;
        printerName_->setObjectName("manfPrinterName");
        online_ = new QLabel("offline");
        online_->setObjectName("manfPrinterOnline");
        reprint_ = new QPushButton("Reprint");
        reprint_->setObjectName("manfReprint");
        printerRow->addWidget(new QLabel("Printer:"));
        printerRow->addWidget(printerName_, 1);
        printerRow->addWidget(online_);
        printerRow->addWidget(reprint_);
        l->addLayout(printerRow);
        // Each call adds a titled box with a preview label to the group. The preview is taken by
        // reference so that the member pointer is set, and the box is returned.
        auto sub = [&](const char* title, const char* name, QLabel*& preview, const char* previewName) {
            auto* g = new QGroupBox(title);
            g->setObjectName(name);
            auto* gl = new QHBoxLayout(g);
            preview = new QLabel;
            preview->setObjectName(previewName);
            gl->addWidget(preview, 1);
            l->addWidget(g);
            return g;
        };
        serialLabel_ = sub(" Serial number label ", "manfLabelSerial", serialPreview_, "manfSerialPreview");
        fwLabel_ = sub(" Firmware version label ", "manfLabelFirmware", fwPreview_, "manfFirmwarePreview");
        qrLabel_ = sub(" QR label ", "manfLabelQr", qrPreview_, "manfQrPreview");
        qrPrint_ = new QCheckBox("Print QR label");
        qrPrint_->setObjectName("manfQrPrint");
        qrQty_ = new QSpinBox;
        qrQty_->setObjectName("manfQrQty");
        qrQty_->setRange(0, 1000);
        qrQty_->setValue(1);
        // The printer row already holds Printer:, the name, the lamp and Reprint at positions 0 to
        // 3. Inserting at 3, 4 and 5 puts the checkbox, "Qty:" and the spin box between the lamp
        // and Reprint, which ends up at position 6.
        printerRow->insertWidget(3, qrPrint_);
        printerRow->insertWidget(4, new QLabel("Qty:"));
        printerRow->insertWidget(5, qrQty_);
        // labelJob() adds the QR label only while the box is ticked, so a toggle refreshes the
        // previews.
        connect(qrPrint_, &QCheckBox::toggled, this, [this] { postLabels(manf::PRINTCMD_PREVIEW); });
        // Only a Reprint updates printSeq_, so only its result is shown on the page.
        connect(reprint_, &QPushButton::clicked, this, [this] { postLabels(manf::PRINTCMD_PRINT); });
    }

    manf::LabelThread& labelThread() {
        // The thread is created on first use, and only setUpLabels() and postLabels() reach this
        // point, both when the product has a label server.
        if (labelThread_) return *labelThread_;
        // The thread's callbacks are queued to the application object and check this guard, so a
        // callback arriving after the page is deleted does nothing.
        QPointer<ManufacturingPage> self(this);
        auto post = [self](std::function<void(ManufacturingPage&)> f) {
            QMetaObject::invokeMethod(qApp, [self, f] { if (self) f(*self); }, Qt::QueuedConnection);
        };
        manf::LabelEvents ev;
        ev.printerName = [post](const std::string& n) { post([n](ManufacturingPage& p) { p.printerName_->setText(q(n)); }); };
        ev.online = [post](bool on) {
            post([on](ManufacturingPage& p) {
                p.online_->setText(on ? "online" : "offline");
                p.online_->setStyleSheet(stateColourStyle(on ? StateColour::Good : StateColour::Bad, *p.online_));
            });
        };
        ev.groups = [post](bool group, bool serial, bool fw, bool qr) {
            post([=](ManufacturingPage& p) {
                p.labels_->setVisible(group);
                p.serialLabel_->setVisible(serial);
                p.fwLabel_->setVisible(fw);
                p.qrLabel_->setVisible(qr);
            });
        };
        ev.preview = [post](manf::LabelKind kind, const std::string& png) {
            post([kind, png](ManufacturingPage& p) {
                QLabel* target = kind == manf::LabelKind::QR       ? p.qrPreview_
                                 : kind == manf::LabelKind::Serial ? p.serialPreview_
                                                                   : p.fwPreview_;
                // The string is a file name that QPixmap loads; an empty name clears the preview.
                target->setPixmap(png.empty() ? QPixmap() : QPixmap(q(png)));
            });
        };
        ev.result = [post](std::uint64_t seq, manf::TprintResult r) {
            post([seq, r](ManufacturingPage& p) {
                // Only the result whose sequence number matches the last Reprint is shown, so
                // results of setup, previews or older prints are dropped.
                if (seq == p.printSeq_) p.showMessage(std::string("Labels: ") + manf::printResultText(r), !manf::printResultOk(r));
            });
        };
        // The thread is given the printers reported through CUPS and the callbacks above.
        labelThread_ = std::make_unique<manf::LabelThread>(manf::cupsLabelPrinters(), ev);
        return *labelThread_;
    }

    // The product's labels with the current serial number and firmware version.
    manf::LabelJob labelJob(manf::TprintCommand cmd) const {
        // One serial label and one firmware label are always included; only the QR label is
        // optional.
        manf::LabelJob j;
        j.config = manf::productLabelConfig(m_);
        j.serial = m_.sSerialNo;
        j.fwVersion = m_.sFWver;
        j.serialQty = j.firmwareQty = 1;
        if (m_.bShowQRprint && qrPrint_->isChecked()) {
            // The QR text is built from the model name, the serial number, the firmware version
            // and today's date as dd/MM/yyyy.
            j.qrText = manf::SubstituteQRparameters(m_.sQRmodelName, m_.sSerialNo, m_.sFWver,
                                                    QDate::currentDate().toString("dd/MM/yyyy").toStdString(), "");
            // Only a real print uses the quantity from the spin box; a preview renders a single QR
            // label.
            j.qrQty = cmd == manf::PRINTCMD_PRINT ? qrQty_->value() : 1;
        } else if (cmd == manf::PRINTCMD_PREVIEW) {
            // Without the QR label the previews are the strip labels'.
            j.config.templateQR.clear();
            j.config.objectQR.clear();
        }
        // A print is rendered at 192 dpi; setup and preview jobs use 110 dpi.
        j.dpi = cmd == manf::PRINTCMD_PRINT ? 192 : 110;
        return j;
    }

    void setUpLabels() {
        // With no label server, the group is hidden and no label thread is ever created.
        if (!loaded_ || m_.sLabelAutomationServer.empty()) {
            labels_->hide();
            return;
        }
        // The setup job is posted before the preview, so the printer and label groups are
        // configured first.
        labelThread().post(manf::PRINTCMD_SETUP, labelJob(manf::PRINTCMD_SETUP));
        postLabels(manf::PRINTCMD_PREVIEW);
    }

    void postLabels(manf::TprintCommand cmd) {
        if (!loaded_ || m_.sLabelAutomationServer.empty()) return;
        const auto seq = labelThread().post(cmd, labelJob(cmd));
        if (cmd == manf::PRINTCMD_PRINT) printSeq_ = seq;
    }

    void refresh() {
        serial_->setText(q(m_.sSerialNo));
        count_->setText(QString::number(m_.nQtyCount));
        total_->setText(QString::number(m_.nQtyTotal));
        const bool flash = m_.flashMode();
        // The Change button is offered only for a loaded, non-flash product when the station's
        // settings include the serial number step.
        change_->setVisible(loaded_ && !flash && k().bKRmanStepsSetSerial);
        // The check runs on a copy, so m_ keeps the number exactly as it was entered.
        manf::Tmanufacturing check = m_;
        const bool lengthOk = !m_.bSerialEnforceLength || manf::NormaliseSerialLength(check);
        colour(serial_, !lengthOk);
        serialGroup_->setTitle(lengthOk ? " Serial number "
                                        : q(fmt::format(" Serial number needs {} digits ", m_.nSerialLen)));
        // This repaints the run panels for the current product as well.
        if (runSide_) showLayout();
    }

    void showMessage(const std::string& text, bool red) {
        message_->setText(q(text));
        colour(message_, red);
    }

    // Writes to the product's log; a log that cannot be written is said on the page.
    void log(int code, const std::string& param = {}) {
        // Without a loaded product there is no log path, so nothing is written.
        if (!loaded_) return;
        // The log is opened for each write, and a failed write is reported in the page's message
        // line.
        manf::ProductionLog l(m_.sLogPath);
        if (auto st = l.WriteManfLog(code, param); !st) showMessage("Production log: " + st.error, true);
    }

    void productChosen(int i) {
        // Index -1 means no item was chosen.
        if (i < 0) return;
        // Any run after this initialises the programmer for the new product.
        station_.initNeeded = true;  // the programmer is initialised for the new product
        k().sKRmanufacturingCurrentFolder = product_->itemText(i).toStdString();
        // The model is reset, so the new product starts at the "Sel model" placeholder.
        k().nKRmanufacturingCurrentModel = -1;
        changeLayout_ = false;
        loadProduct();
        // The log entry comes after loadProduct(), so it goes to the new product's log.
        log(manf::MFLOGIDX_PRODTYPECHANGE, k().sKRmanufacturingCurrentFolder);
    }

    void modelChosen(int i) {
        k().nKRmanufacturingCurrentModel = i;
        changeLayout_ = false;
        loadProduct();
        // The index is range-checked before the model name is read for the log.
        if (i >= 0 && i < static_cast<int>(m_.slModels.size())) log(manf::MFLOGIDX_PRODMODELCHANGE, m_.slModels[i]);
    }

    void zeroCounter() {
        // Anything other than Yes leaves the counter unchanged.
        if (ctx_.dialogs.ask("Zero the counter\r\nAre you sure?", "Zero counter", false) != shell::IShellUi::Answer::Yes)
            return;
        m_.nQtyCount = 0;
        // If the write fails, the reason is shown and nothing is logged or refreshed.
        if (auto st = manf::WriteManfCount(m_); !st) {
            ctx_.dialogs.message("The counter was not written: " + st.error);
            return;
        }
        refresh();
        log(manf::MFLOGIDX_COUNTERZERO);
    }

    // Leaving the total field writes a changed total.
    void totalDone() {
        // Example: with 500 stored and 600 typed, the total is written and 600 is logged. Leaving
        // the field again finds 600 equal to 600 and writes nothing.
        if (!loaded_ || total_->text().isEmpty() || total_->text().toInt() == storedTotal_) return;
        m_.nQtyTotal = total_->text().toInt();
        if (auto st = manf::WriteManfTotal(m_); !st) {
            ctx_.dialogs.message("The total was not written: " + st.error);
            return;
        }
        // The baseline is updated only after a successful write, so a failed write is tried again
        // the next time the field is left.
        storedTotal_ = m_.nQtyTotal;
        log(manf::MFLOGIDX_TOTALCHANGE, std::to_string(m_.nQtyTotal));
    }

    void changeOrDone() {
        // The first press shows the edit with the current number and turns the button into Done.
        if (!serialEdit_->isVisible()) {
            serialEdit_->setText(q(m_.sSerialNo));
            serial_->hide();
            serialEdit_->show();
            change_->setText("Done");
            serialEdit_->setFocus();
            return;
        }
        const std::string typed = serialEdit_->text().toStdString();
        serialEdit_->hide();
        serial_->show();
        change_->setText("Change");
        // The second press, or Return, applies the typed number through SetSerialNumber().
        const manf::SerialSet s = manf::SetSerialNumber(m_, typed, false);
        if (!s.status) {
            ctx_.dialogs.message("The serial number was not changed: " + s.status.error);
        } else if (s.altered) {
            log(manf::MFLOGIDX_SERIALCHANGE, m_.sSerialNo);
        }
        refresh();
    }

    // While the number is typed it keeps the leading digits the product requires.
    void prefixRule(const QString& text) {
        std::string s = text.toStdString();
        // A negative result means the typed text needs no correction.
        const int n = manf::EnforceSerialDigits(m_.sSerialEnforce, s);
        if (n < 0) return;
        serialEdit_->setText(q(s));
        // The cursor is placed at the position returned, so typing continues after the enforced
        // digits.
        serialEdit_->setCursorPosition(n);
    }

    void startGps() {
        // Any previous monitor is dropped, so each showing of the page opens the port again.
        gps_.reset();
        // With no GPS port configured, there is no monitor and the fields keep their placeholder
        // text.
        if (k().sKRmanGpsIFacePort.empty()) return;
        gps_ = std::make_shared<manf::GpsMonitor>(manf::stationGpsOptions(k()));
        gpsTimer_.start();
    }

    void showGps() {
        if (!gps_) return;
        const manf::GpsStatus s = gps_->status();
        gpsTime_->setText(q(s.time));
        gpsDate_->setText(q(s.date));
        // An empty satellite count is shown as 0.
        gpsSatellites_->setText(q(s.satellites.empty() ? "0" : s.satellites));
        // The monitor's problem text goes in the tooltip; an empty text removes the tooltip.
        gpsTime_->setToolTip(q(s.problem));
    }

    // ---- the production run ----
    struct Stage {
        QGroupBox* box;
        QLabel *message, *state, *cross;
    };

    // START, Change model with its login field, STOP, the three stage panels (message,
    // OPERATING/PASS/FAIL/SKIP, bar), the PASS and FAIL labels and the programmer's output.
    void buildRunSide() {
        runSide_ = new QGroupBox(" Production run ");
        runSide_->setObjectName("manfRunSide");
        // The attention reminder's sounder: blinks after a run until the operator is back.
        sounder_ = new QLabel("\u266A ATTENTION");
        sounder_->setObjectName("manfSounder");
        sounder_->setStyleSheet(stateColourStyle(StateColour::Warn, *sounder_) + " font-weight: bold;");
        sounder_->setToolTip("A board is waiting: move the mouse over the page to stop the reminder");
        sounder_->setVisible(false);
        sounder_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        reminderTimer_.setInterval(300);
        connect(&reminderTimer_, &QTimer::timeout, this, [this] { reminderTick(); });
        start_ = new QPushButton("START");
        start_->setObjectName("manfStart");
        changeModel_ = new QPushButton("Change model");
        changeModel_->setObjectName("manfChangeModel");
        changeSerial_ = new QLineEdit;
        changeSerial_->setObjectName("manfChangeSerial");
        changeSerial_->setPlaceholderText("Serial number");
        stop_ = new QPushButton("STOP");
        stop_->setObjectName("manfStop");
        // STOP is enabled only by setRunning(true).
        stop_->setEnabled(false);
        pass_ = new QLabel("PASS");
        pass_->setObjectName("manfPass");
        pass_->setStyleSheet("color: white; background: #006400; font-size: 24pt; padding: 4px;");
        pass_->hide();
        fail_ = new QLabel("FAIL");
        fail_->setObjectName("manfFail");
        fail_->setStyleSheet("color: white; background: #c00000; font-size: 24pt; padding: 4px;");
        fail_->hide();
        auto* buttons = new QHBoxLayout;
        // The row is as tall as the verdict from the start, so the page does not move when
        // PASS or FAIL appears.
        pass_->ensurePolished();
        buttons->addSpacerItem(new QSpacerItem(0, pass_->sizeHint().height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
        buttons->addWidget(start_);
        buttons->addWidget(stop_);
        buttons->addWidget(changeModel_);
        buttons->addWidget(changeSerial_);
        buttons->addStretch(1);
        buttons->addWidget(sounder_);
        buttons->addWidget(pass_);
        buttons->addWidget(fail_);
        auto* panels = new QHBoxLayout;
        const char* titles[] = {" D/E files ", " RUN file ", " Date/Time "};
        const char* names[] = {"manfDE", "manfRun", "manfDate"};
        const char* steps[] = {"Program and Execute E file", "Program RUN file", "Login and set Time and Date"};
        // Each bar with its title; the D/E panel has one for each image.
        const char* barNames[] = {"manfDBar", "manfEBar", "manfRunBar", "manfDateBar"};
        const char* barTitles[] = {"D", "E", "", ""};
        for (std::size_t b = 0; b < bars_.size(); ++b) {
            bars_[b] = new QProgressBar;
            bars_[b]->setObjectName(barNames[b]);
            barTitles_[b] = new QLabel(barTitles[b]);
            // The D and E bars start in line.
            barTitles_[b]->setMinimumWidth(barTitles_[b]->fontMetrics().horizontalAdvance("WW"));
        }
        // stage() indexes this array by the number of a manf::ManfPanel, so the panels are built
        // in the order of those numbers.
        for (int i = 0; i < 3; ++i) {
            Stage& st = stages_[static_cast<std::size_t>(i)];
            st.box = new QGroupBox(titles[i]);
            st.box->setObjectName(QString(names[i]) + "Panel");
            auto* v = new QVBoxLayout(st.box);
            st.message = new QLabel;
            st.message->setObjectName(QString(names[i]) + "Message");
            st.state = new QLabel;
            st.state->setObjectName(QString(names[i]) + "State");
            // The object names follow the panel names, for example manfRunPanel, manfRunMessage,
            // manfRunState and manfRunStep.
            st.cross = stepCross((QString(names[i]) + "Step").toLatin1().constData(), steps[i]);
            auto* top = new QHBoxLayout;
            top->addWidget(st.state, 1);
            top->addWidget(st.cross);
            v->addWidget(st.message);
            v->addLayout(top);
            const auto addBar = [&](manf::ManfBar which) {
                const auto b = static_cast<std::size_t>(which);
                auto* row = new QHBoxLayout;
                row->addWidget(barTitles_[b]);
                row->addWidget(bars_[b], 1);
                v->addLayout(row);
            };
            // The D/E panel gets a D bar and an E bar; the other two panels get the Run bar and
            // the Date/Time bar.
            if (i == 0) {
                addBar(manf::ManfBar::D);
                addBar(manf::ManfBar::E);
            } else {
                addBar(i == 1 ? manf::ManfBar::Run : manf::ManfBar::DateTime);
            }
            panels->addWidget(st.box, 1);
        }
        resetBars();
        output_ = new QPlainTextEdit;
        output_->setObjectName("manfProgrammerOutput");
        output_->setReadOnly(true);
        // Only the last 2000 lines of programmer output are kept.
        output_->setMaximumBlockCount(2000);
        output_->setMaximumHeight(120);
        auto* col = new QVBoxLayout(runSide_);
        col->addLayout(buttons);
        col->addLayout(panels);
        col->addWidget(output_);
        connect(start_, &QPushButton::clicked, this, [this] { startRun(false); });
        connect(changeModel_, &QPushButton::clicked, this, [this] { startRun(true); });
        connect(stop_, &QPushButton::clicked, this, [this] {
            // STOP only asks the run to stop. The thread finishes by itself, and runEnded() then
            // resets the buttons.
            if (run_) run_->requestStop();
        });
        // When the window closes, the run is stopped and joined before the window shuts down.
        connect(&ctx_.hub, &PageHub::closing, this, [this] { endRun(); });
    }

    // Maps a panel enum to its Stage by the enum's number.
    Stage& stage(manf::ManfPanel p) { return stages_[static_cast<std::size_t>(p)]; }

    // Hands a call to the window's thread; dropped when the page has gone.
    void post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

    void startRun(bool change) {
        // Only one run can be under way at a time.
        if (runThread_.joinable()) return;
        if (!loaded_) {
            // START without a product that can run says why instead of doing nothing.
            const manf::ProductList l = manf::FillManfProductList(k().sKRmanufacturingRootFolderPath,
                                                                  k().sKRmanufacturingCurrentFolder);
            std::string why;
            // Explains why START cannot run. If there are products but none is chosen, it asks for
            // a choice; if the list itself is the problem, it uses the list help. Otherwise the
            // chosen product failed to load and the page's own message is quoted.
            if (!l.products.empty() && l.current < 0)
                why = "No product selected: choose the product to run in the product list";
            else if (l.current < 0)
                why = manf::productListHelp(l, k().sKRmanufacturingRootFolderPath);
            else
                why = "The product " + k().sKRmanufacturingCurrentFolder + " cannot run: " + message_->text().toStdString();
            ctx_.dialogs.message(why);
            return;
        }
        const std::string serial = changeSerial_->text().trimmed().toStdString();
        // A model change needs the serial number of the unit it changes.
        if (change && serial.empty()) {
            ctx_.dialogs.message("Please enter the serial number\r\nof the unit to be changed");
            return;
        }
        // A production station works over the J1 lead: another method selected asks first.
        if (!manf::isJ1Method(ctx_.frame.connectionMethod())) {
            const auto a = ctx_.dialogs.ask(manf::j1WarningText(), "Confirm J1 programming", true);
            // No opens the connect methods page, and both No and Cancel abandon the start; only
            // Yes continues.
            if (a == shell::IShellUi::Answer::No) ctx_.frame.showPage(shell::TOPIC_CONNECT, shell::kConnectMethodsPage);
            if (a != shell::IShellUi::Answer::Yes) return;
        }
        // A logged-in session holds the lead, so the run is refused until it logs out.
        if (ctx_.jobs.session().linked()) {
            ctx_.dialogs.message("Log out first: the production run uses the J1 lead itself");
            return;
        }
        const shell::LoginPrefix prefix = shell::defaultLoginPrefix();
        const shell::LinkSetupResult ls =
            shell::SetLinkFromConnMethod(shell::CONNMETHOD_J1, k(), prefix.j1, prefix.modem, false);
        if (ls.error != shell::CONNERR_NONE) {
            ctx_.dialogs.message(shell::connErrorText(ls.error).message);
            return;
        }
        manf::ManfRunSeams seams;
        seams.line.link = ls.setup;
        seams.line.sysTitle = k().sKRcommSysTitle;
        // The programmer is created once and reused by every later run.
        if (!programmer_) programmer_ = manf::makeProgrammer();
        seams.programmer = programmer_.get();
        // This is null while labels were never set up, in which case the run gets no label thread.
        seams.labels = labelThread_.get();
        // Once-only steps (the programmer's initialisation, the PC clock from the GPS) are
        // the station's: each START's run object shares them.
        seams.station = &station_;
        // The lambda holds its own reference to the monitor, so hiding the page during a run does
        // not close the GPS.
        if (gps_) seams.gps = [g = gps_] { return g->status(); };
        manf::ManfRunEvents ev;
        ev.message = [this](manf::ManfPanel p, const std::string& text, manf::ManfColour c) {
            post([this, p, text = q(text), c] {
                Stage& st = stage(p);
                st.message->setText(text);
                const StateColour colours[] = {StateColour::Good, StateColour::Good, StateColour::Bad,
                                               StateColour::Warn};
                // The zero value of ManfColour clears the style; any other value picks the state
                // colour from the table by its number.
                st.message->setStyleSheet(c == manf::ManfColour{} ? QString()
                                                                  : stateColourStyle(colours[static_cast<int>(c)], *st.message));
            });
        };
        ev.indicator = [this](manf::ManfPanel p, manf::ManfIndicator i) {
            post([this, p, i] { stage(p).state->setText(manf::manfIndicatorName(i)); });
        };
        ev.progress = [this](manf::ManfBar b, int position, int max) {
            post([this, b, position, max] {
                QProgressBar* bar = bars_[static_cast<std::size_t>(b)];
                // A max of 0 or less becomes 1, and the position is clamped to the top. For
                // example, position 150 with max 100 shows a full bar, and max 0 shows an empty
                // bar at 0 of 1.
                bar->setRange(0, std::max(max, 1));
                bar->setValue(std::min(position, std::max(max, 1)));
            });
        };
        ev.programmerOutput = [this](std::string_view text) {
            // The programmer's bytes are read as Latin-1 and appended exactly as sent, with no
            // line breaks added.
            post([this, t = QString::fromLatin1(text.data(), static_cast<int>(text.size()))] {
                output_->moveCursor(QTextCursor::End);
                output_->insertPlainText(t);
                output_->ensureCursorVisible();  // the latest output stays in view
            });
        };
        // A question from the run waits on the run's thread for the answer given here. The
        // window closing answers No: the window's thread is then waiting for the run and
        // will never show the question.
        ev.prompt = [this](const std::string& title, const std::string& text) {
            // This runs on the run's thread, which waits on the future while the window's thread
            // shows the question and fulfils the promise.
            auto answer = std::make_shared<std::promise<manf::PromptAnswer>>();
            auto got = answer->get_future();
            post([this, answer, title, text] {
                // Once closing_ is set, the question is not shown; the waiting loop below returns
                // No by itself.
                if (closing_) return;
                const auto a = ctx_.dialogs.ask(text, title, false);
                answer->set_value(a == shell::IShellUi::Answer::Yes ? manf::PromptAnswer::Yes : manf::PromptAnswer::No);
            });
            // The 50 ms slices let the run thread notice closing_ while the window's thread is
            // blocked in join().
            while (got.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (closing_) return manf::PromptAnswer::No;
            return got.get();
        };
        // The previous run object is handed to the new thread and destroyed there, so its logout
        // finishes before the new run uses the same lead.
        std::unique_ptr<manf::ManfRun> previous = std::move(run_);
        run_ = std::make_unique<manf::ManfRun>(seams, ev);
        manf::ManfRunRequest req{k().sKRmanufacturingRootFolderPath, k().sKRmanufacturingCurrentFolder,
                                 k().nKRmanufacturingCurrentModel, k()};
        for (Stage& st : stages_) {
            st.message->clear();
            st.state->clear();
        }
        // The panels are repainted for this kind of run, and the previous board's messages,
        // states, bars, verdict, reminder and output are cleared.
        changeLayout_ = change;
        showLayout();
        resetBars();
        reminder_.stop();
        reminderTick();
        pass_->hide();
        fail_->hide();
        output_->clear();
        // The controls are locked before the thread starts, so a second START cannot get through.
        setRunning(true);
        runThread_ = std::thread([this, req, change, serial, previous = std::move(previous)]() mutable {
            previous.reset();  // the last board's controller finishes logging out: same lead
            // run_ is read on the run thread. It is not replaced until the next START, which
            // cannot happen while this thread is joinable.
            const manf::ManfRunResult r = change ? run_->changeModel(req, serial) : run_->start(req);
            // The result goes back to the window's thread; runEnded() joins this thread there.
            post([this, r] { runEnded(r); });
        });
    }

    void setRunning(bool running) {
        running_ = running;
        // showPipe() reads running_, so it is called after running_ changes.
        showPipe();
        start_->setEnabled(!running);
        changeModel_->setEnabled(!running);
        changeSerial_->setEnabled(!running);
        stop_->setEnabled(running);
        product_->setEnabled(!running);
        model_->setEnabled(!running);
    }

    void runEnded(const manf::ManfRunResult& r) {
        // The thread has already posted its result, so this join waits only for the thread to
        // return.
        if (runThread_.joinable()) runThread_.join();
        setRunning(false);
        // A run that never started shows its message, if there is one, and no verdict.
        if (!r.started) {
            if (!r.message.empty()) ctx_.dialogs.message(r.message);
            return;
        }
        (r.pass ? pass_ : fail_)->show();
        // Each warning is shown in the window's status line in turn.
        for (const auto& w : r.warnings) ctx_.dialogs.status(w);
        loadProduct();  // the counter and the serial number as the run left them
        // The reminder is armed for the product the run used and begins to beep and blink on the
        // next ticks.
        reminder_.arm(k(), r.productFolder, manf::AttentionReminder::Clock::now());
        reminderTick();
    }

    void resetBars() {
        for (QProgressBar* b : bars_) {
            // A 0 to 1 range at 0 shows an empty bar with no busy animation.
            b->setRange(0, 1);
            b->setValue(0);
        }
    }

    // The panels' titles, bars and step pictures for the product, the station's steps and
    // the kind of run (a model change shows only what it does).
    void showLayout() {
        // The layout depends on the station's step settings, the product and whether this is a
        // model change.
        const manf::RunLayout l = manf::runLayout(k(), m_, changeLayout_);
        stage(manf::ManfPanel::DE).box->setTitle(q(l.deTitle));
        stage(manf::ManfPanel::DateTime).box->setTitle(q(" " + l.dateTitle + " "));
        const bool shown[] = {l.dBar, l.eBar, l.runBar, l.dateBar};
        for (std::size_t b = 0; b < bars_.size(); ++b) {
            bars_[b]->setVisible(shown[b]);
            // A bar's title is shown only with its bar and only when it has text, so the Run and
            // Date/Time bars never show one.
            barTitles_[b]->setVisible(shown[b] && !barTitles_[b]->text().isEmpty());
        }
        serialCross_->setVisible(l.serialCross);
        stage(manf::ManfPanel::DE).cross->setVisible(l.eCross);
        stage(manf::ManfPanel::Run).cross->setVisible(l.runCross);
        stage(manf::ManfPanel::DateTime).cross->setVisible(l.dateCross);
    }

    // The reminder's beat: a due beep is played (the system beep when the file has gone),
    // the sounder blinks, and the mouse moving over the page stops it.
    void reminderTick() {
        const auto now = manf::AttentionReminder::Clock::now();
        const QPoint at = QCursor::pos();
        // The pointer counts only when it lies inside the visible page; the reminder uses its
        // movement to know the operator is back.
        if (isVisible() && rect().contains(mapFromGlobal(at))) reminder_.mouseAt(at.x(), at.y());
        std::string sound;
        if (reminder_.due(now, sound)) {
            // An empty sound name, including a sound file that no longer exists, falls back to the
            // system beep.
            if (sound.empty())
                QApplication::beep();
            else
                manf::playSoundFile(sound);
        }
        sounder_->setVisible(reminder_.sounderShown(now));
        // The timer keeps going while the reminder is armed or the page is visible, and stops
        // otherwise.
        if (!reminder_.armed() && !isVisible())
            reminderTimer_.stop();
        else if (!reminderTimer_.isActive())
            reminderTimer_.start();
    }

    // Stops a run and waits for its thread (the page or the window closing).
    void endRun() {
        // closing_ is set before the join, so a question waiting in ev.prompt returns No instead
        // of blocking on the window's thread, which is about to wait here.
        closing_ = true;
        reminder_.stop();
        // A second call, for example from the destructor after the hub's closing signal, finds no
        // thread to join and returns.
        if (!runThread_.joinable()) return;
        if (run_) run_->requestStop();
        runThread_.join();
    }

    PageContext& ctx_;
    manf::Tmanufacturing m_;
    // True when the product's files loaded; it gates the counter, serial, label, log and START
    // paths.
    bool loaded_ = false;
    // The total as last loaded or written, compared with the field in totalDone().
    int storedTotal_ = 0;
    // Kept across runs, so the once-only station steps are shared by every START.
    manf::ManfStation station_;
    QComboBox *product_, *model_;
    QLabel *message_, *count_, *serial_, *gpsTime_, *gpsDate_, *gpsSatellites_;
    QLineEdit *total_, *serialEdit_;
    QPushButton *zero_, *change_;
    QGroupBox* serialGroup_;
    QGroupBox *labels_ = nullptr, *serialLabel_ = nullptr, *fwLabel_ = nullptr, *qrLabel_ = nullptr;
    QLabel *printerName_ = nullptr, *online_ = nullptr, *serialPreview_ = nullptr, *fwPreview_ = nullptr,
           *qrPreview_ = nullptr;
    QCheckBox* qrPrint_ = nullptr;
    QSpinBox* qrQty_ = nullptr;
    QPushButton* reprint_ = nullptr;
    std::unique_ptr<manf::LabelThread> labelThread_;
    // The sequence number of the last Reprint, the only print result shown.
    std::uint64_t printSeq_ = 0;
    QTimer gpsTimer_;
    QTimer pipeTimer_, batteryTimer_;
    QLabel* battery_ = nullptr;
    QLabel* pipeLabel_ = nullptr;
    bool running_ = false;
    // The pipe's connection count at the last tick, used to detect a new client.
    std::uint64_t pipeConnections_ = 0;
    // The lamp stays lit until this time, in milliseconds since the epoch.
    qint64 pipeLitUntil_ = 0;
    // Shared with a running board: hiding the page drops the page's hold, not the run's.
    std::shared_ptr<manf::GpsMonitor> gps_;
    QGroupBox* runSide_ = nullptr;
    QPushButton *start_ = nullptr, *changeModel_ = nullptr, *stop_ = nullptr;
    QLineEdit* changeSerial_ = nullptr;
    QLabel *pass_ = nullptr, *fail_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    std::array<Stage, 3> stages_{};
    std::array<QProgressBar*, 4> bars_{};  // by manf::ManfBar
    std::array<QLabel*, 4> barTitles_{};
    QLabel* serialCross_ = nullptr;
    bool changeLayout_ = false;  // the panels show a model change's steps
    // Atomic because the run thread reads it in ev.prompt while the window's thread sets it.
    std::atomic<bool> closing_{false};
    manf::AttentionReminder reminder_;
    QTimer reminderTimer_;
    QLabel* sounder_ = nullptr;
    std::unique_ptr<manf::IProgrammer> programmer_;
    // The current run. Its predecessor is destroyed on the next run's thread.
    std::unique_ptr<manf::ManfRun> run_;
    // Joinable from START until runEnded() or endRun() joins it, and used throughout the page as
    // the test for a run under way.
    std::thread runThread_;
};

}  // namespace

// The page is created without a parent; whoever places it in the window takes ownership.
QWidget* makeManufacturingPage(PageContext& context) { return new ManufacturingPage(context); }

}  // namespace kr::gui
