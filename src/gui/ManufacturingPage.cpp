#include "gui/ManufacturingPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "gui/PageContext.h"
#include "manufacturing/Gps.h"
#include "manufacturing/Product.h"
#include "manufacturing/ProductionLog.h"
#include "manufacturing/SerialNumbers.h"

namespace kr::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void colour(QLabel* l, bool red) { l->setStyleSheet(red ? "color: red;" : ""); }

class ManufacturingPage : public QWidget {
public:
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
        serialEdit_->hide();
        change_ = new QPushButton("Change");
        change_->setObjectName("manfSerialChange");
        auto* serialRow = new QHBoxLayout(serialGroup_);
        serialRow->addWidget(serial_, 1);
        serialRow->addWidget(serialEdit_, 1);
        serialRow->addWidget(change_);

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

        auto* col = new QVBoxLayout(this);
        col->addLayout(selectors);
        col->addWidget(message_);
        col->addLayout(counter);
        col->addWidget(serialGroup_);
        col->addWidget(gpsGroup);
        col->addStretch(1);

        connect(product_, &QComboBox::activated, this, [this](int i) { productChosen(i); });
        connect(model_, &QComboBox::activated, this, [this](int i) { modelChosen(i); });
        connect(zero_, &QPushButton::clicked, this, [this] { zeroCounter(); });
        connect(total_, &QLineEdit::textEdited, this, [this](const QString& t) {
            if (!t.isEmpty()) m_.nQtyTotal = t.toInt();
        });
        connect(total_, &QLineEdit::editingFinished, this, [this] { totalDone(); });
        connect(change_, &QPushButton::clicked, this, [this] { changeOrDone(); });
        connect(serialEdit_, &QLineEdit::returnPressed, this, [this] { changeOrDone(); });
        connect(serialEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { prefixRule(t); });
        gpsTimer_.setInterval(500);
        connect(&gpsTimer_, &QTimer::timeout, this, [this] { showGps(); });
    }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // The product is read again each time the page is shown.
        fillProducts();
        startGps();
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        gpsTimer_.stop();
        gps_.reset();
    }

private:
    data::TKyRen& k() { return ctx_.settings; }

    void fillProducts() {
        const manf::ProductList l = manf::FillManfProductList(k().sKRmanufacturingRootFolderPath,
                                                              k().sKRmanufacturingCurrentFolder);
        const QSignalBlocker block(product_);
        product_->clear();
        for (const auto& p : l.products) product_->addItem(q(p));
        product_->setCurrentIndex(l.current);
        if (l.current < 0) product_->setPlaceholderText(q(l.message));
        loaded_ = false;
        if (l.current >= 0) {
            loadProduct();
        } else {
            showMessage(l.message, l.red);
            model_->clear();
            model_->hide();
        }
        // The selector stays usable whenever there is a product to choose.
        enableControls(!l.products.empty(), l.current >= 0);
    }

    void enableControls(bool selector, bool run) {
        product_->setEnabled(selector);
        total_->setEnabled(run && loaded_);
        zero_->setEnabled(run && loaded_);
        change_->setEnabled(run && loaded_ && !m_.flashMode());
    }

    void loadProduct() {
        const manf::ProductLoad r = manf::LoadManfProduct(k().sKRmanufacturingRootFolderPath,
                                                          k().sKRmanufacturingCurrentFolder,
                                                          k().nKRmanufacturingCurrentModel, m_);
        loaded_ = r.filesOk;
        storedTotal_ = m_.nQtyTotal;
        {
            const QSignalBlocker block(model_);
            model_->clear();
            for (const auto& n : m_.modelNames()) model_->addItem(q(n));
            const int n = static_cast<int>(m_.slModels.size());
            const int cur = k().nKRmanufacturingCurrentModel;
            model_->setCurrentIndex(cur >= 0 && cur < n ? cur : -1);
            model_->setPlaceholderText("Sel model");
            model_->setVisible(n > 0);
        }
        showMessage(r.message, !r.ok);
        refresh();
        enableControls(true, true);
    }

    void refresh() {
        serial_->setText(q(m_.sSerialNo));
        count_->setText(QString::number(m_.nQtyCount));
        total_->setText(QString::number(m_.nQtyTotal));
        const bool flash = m_.flashMode();
        change_->setVisible(loaded_ && !flash && k().bKRmanStepsSetSerial);
        manf::Tmanufacturing check = m_;
        const bool lengthOk = !m_.bSerialEnforceLength || manf::NormaliseSerialLength(check);
        colour(serial_, !lengthOk);
        serialGroup_->setTitle(lengthOk ? " Serial number "
                                        : q(fmt::format(" Serial number needs {} digits ", m_.nSerialLen)));
    }

    void showMessage(const std::string& text, bool red) {
        message_->setText(q(text));
        colour(message_, red);
    }

    // Writes to the product's log; a log that cannot be written is said on the page.
    void log(int code, const std::string& param = {}) {
        if (!loaded_) return;
        manf::ProductionLog l(m_.sLogPath);
        if (auto st = l.WriteManfLog(code, param); !st) showMessage("Production log: " + st.error, true);
    }

    void productChosen(int i) {
        if (i < 0) return;
        k().sKRmanufacturingCurrentFolder = product_->itemText(i).toStdString();
        k().nKRmanufacturingCurrentModel = -1;
        loadProduct();
        log(manf::MFLOGIDX_PRODTYPECHANGE, k().sKRmanufacturingCurrentFolder);
    }

    void modelChosen(int i) {
        k().nKRmanufacturingCurrentModel = i;
        loadProduct();
        if (i >= 0 && i < static_cast<int>(m_.slModels.size())) log(manf::MFLOGIDX_PRODMODELCHANGE, m_.slModels[i]);
    }

    void zeroCounter() {
        if (ctx_.dialogs.ask("Zero the counter\r\nAre you sure?", "Zero counter", false) != shell::IShellUi::Answer::Yes)
            return;
        m_.nQtyCount = 0;
        if (auto st = manf::WriteManfCount(m_); !st) {
            ctx_.dialogs.message("The counter was not written: " + st.error);
            return;
        }
        refresh();
        log(manf::MFLOGIDX_COUNTERZERO);
    }

    // Leaving the total field writes a changed total.
    void totalDone() {
        if (!loaded_ || total_->text().isEmpty() || total_->text().toInt() == storedTotal_) return;
        m_.nQtyTotal = total_->text().toInt();
        if (auto st = manf::WriteManfTotal(m_); !st) {
            ctx_.dialogs.message("The total was not written: " + st.error);
            return;
        }
        storedTotal_ = m_.nQtyTotal;
        log(manf::MFLOGIDX_TOTALCHANGE, std::to_string(m_.nQtyTotal));
    }

    void changeOrDone() {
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
        const int n = manf::EnforceSerialDigits(m_.sSerialEnforce, s);
        if (n < 0) return;
        serialEdit_->setText(q(s));
        serialEdit_->setCursorPosition(n);
    }

    void startGps() {
        gps_.reset();
        if (k().sKRmanGpsIFacePort.empty()) return;
        manf::GpsOptions o;
        o.source = k().sKRmanGpsIFacePort;
        o.baud = k().nKRmanGpsIFaceBaud;
        o.parity = k().nKRmanGpsIFaceParity;
        o.dataBits = k().nKRmanGpsIFaceData;
        o.stopBits = k().nKRmanGpsIFaceStop;
        o.toLocal = k().bKRmanGpsUTCtoBST;
        gps_ = std::make_unique<manf::GpsMonitor>(o);
        gpsTimer_.start();
    }

    void showGps() {
        if (!gps_) return;
        const manf::GpsStatus s = gps_->status();
        gpsTime_->setText(q(s.time));
        gpsDate_->setText(q(s.date));
        gpsSatellites_->setText(q(s.satellites.empty() ? "0" : s.satellites));
        gpsTime_->setToolTip(q(s.problem));
    }

    PageContext& ctx_;
    manf::Tmanufacturing m_;
    bool loaded_ = false;
    int storedTotal_ = 0;
    QComboBox *product_, *model_;
    QLabel *message_, *count_, *serial_, *gpsTime_, *gpsDate_, *gpsSatellites_;
    QLineEdit *total_, *serialEdit_;
    QPushButton *zero_, *change_;
    QGroupBox* serialGroup_;
    QTimer gpsTimer_;
    std::unique_ptr<manf::GpsMonitor> gps_;
};

}  // namespace

QWidget* makeManufacturingPage(PageContext& context) { return new ManufacturingPage(context); }

}  // namespace kr::gui
