#include "gui/ConnectPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/settings/SettingsIo.h"
#include "gui/AdapterList.h"
#include "gui/ConnectModemPanel.h"
#include "gui/ConnectNetworkGroup.h"
#include "gui/LoginLookup.h"
#include "platform/LocalAddress.h"
#include "shell/ConnMethod.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }
std::string digits(const QString& text) {
    std::string out;
    for (QChar c : text)
        if (c.isDigit()) out += static_cast<char>(c.unicode());
    return out;
}

const QStringList kBauds = {"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const QStringList kParities = {"None", "Odd", "Even", "Mark", "Space"};
const QStringList kDataBits = {"5", "6", "7", "8"};
const QStringList kStopBits = {"1", "1.5", "2"};
constexpr std::size_t idx(int m) { return static_cast<std::size_t>(m); }

}  // namespace

ConnectPages::ConnectPages(const TKyRen& k, QObject* parent)
    : QObject(parent), methods_(new QWidget), login_(new QWidget), progress_(new QWidget) {
    network_ = new ConnectNetworkGroup([this] { return selectedMethod(); }, this);
    buildMethods(k);
    buildLogin();
    auto* pl = new QVBoxLayout(progress_);
    bar_ = new QProgressBar;
    bar_->setValue(0);
    log_ = new QPlainTextEdit;
    log_->setObjectName("connectionLog");
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(20000);
    log_->setFont(QFont("Monospace", 9));
    pl->addWidget(bar_);
    pl->addWidget(new QLabel("Connection log"));
    pl->addWidget(log_, 1);
    fromSettings(k);
}

QComboBox* ConnectPages::addPort(QFormLayout* f, int m) {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setMinimumContentsLength(28);
    box->setObjectName(QString("port%1").arg(m));
    portLists_.push_back(box);
    connectControls_.push_back(box);
    f->addRow("Port:", box);
    load_.push_back([box, m](const TKyRen& k) { box->setCurrentText(q(k.sKRcommIFacePort[idx(m)])); });
    save_.push_back([box, m](TKyRen& k) { k.sKRcommIFacePort[idx(m)] = s(box->currentText().trimmed()); });
    addList(f, "Baud:", [m](TKyRen& k) -> int& { return k.nKRcommIFaceBaud[idx(m)]; }, kBauds);
    addList(f, "Parity:", [m](TKyRen& k) -> int& { return k.nKRcommIFaceParity[idx(m)]; }, kParities);
    addList(f, "Data bits:", [m](TKyRen& k) -> int& { return k.nKRcommIFaceData[idx(m)]; }, kDataBits);
    addList(f, "Stop bits:", [m](TKyRen& k) -> int& { return k.nKRcommIFaceStop[idx(m)]; }, kStopBits);
    return box;
}

QLineEdit* ConnectPages::addText(QFormLayout* f, const char* label, std::function<std::string&(TKyRen&)> field,
                                 bool ip) {
    auto* e = new QLineEdit;
    f->addRow(label, e);
    // The address fields show and keep the three-digit form.
    load_.push_back([e, field, ip](const TKyRen& k) {
        std::string v = field(const_cast<TKyRen&>(k));
        e->setText(q(ip ? data::PadIPaddress(v) : v));
    });
    save_.push_back([e, field, ip](TKyRen& k) { field(k) = ip ? data::PadIPaddress(s(e->text())) : s(e->text()); });
    return e;
}

QLineEdit* ConnectPages::addNumber(QFormLayout* f, const char* label, std::function<int&(TKyRen&)> field, int min,
                                   int max, int none) {
    auto* e = new QLineEdit;
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), e));
    e->setToolTip(QString("%1..%2").arg(min).arg(max));
    f->addRow(label, e);
    load_.push_back([e, field](const TKyRen& k) { e->setText(QString::number(field(const_cast<TKyRen&>(k)))); });
    save_.push_back([e, field, min, max, none](TKyRen& k) {
        const std::string d = digits(e->text());
        field(k) = d.empty() ? none : std::clamp(std::stoi(d.substr(0, 6)), min, max);
    });
    return e;
}

void ConnectPages::addList(QFormLayout* f, const char* label, std::function<int&(TKyRen&)> field,
                           const QStringList& items) {
    auto* c = new QComboBox;
    c->addItems(items);
    connectControls_.push_back(c);
    f->addRow(label, c);
    load_.push_back([c, field](const TKyRen& k) {
        const int v = field(const_cast<TKyRen&>(k));
        c->setCurrentIndex(v >= 0 && v < c->count() ? v : 0);
    });
    save_.push_back([c, field](TKyRen& k) { field(k) = c->currentIndex(); });
}

void ConnectPages::buildMethods(const TKyRen& k) {
    auto* outer = new QVBoxLayout(methods_);
    auto* row = new QHBoxLayout;
    selector_ = new QComboBox;
    selector_->setObjectName("methodSelector");
    connectControls_.push_back(selector_);
    note_ = new QLabel;
    note_->setWordWrap(true);
    row->addWidget(new QLabel("Method:"));
    row->addWidget(selector_, 1);
    outer->addLayout(row);
    outer->addWidget(note_);

    // The selector holds the offered methods in order; the index table maps back.
    for (const shell::MethodEntry& e : shell::connMethodsShown(k)) {
        selector_->addItem(e.caption);
        methodIndex_.push_back(e.method);
    }
    auto showNote = [this, k](int i) {
        const auto shown = shell::connMethodsShown(k);
        if (shown.empty())
            note_->setText(shell::kNoMethods);
        else
            note_->setText(i >= 0 && i < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(i)].note : "");
        note_->setVisible(!note_->text().isEmpty());
    };
    connect(selector_, &QComboBox::currentIndexChanged, this, showNote);
    showNote(selector_->currentIndex());

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* groups = new QWidget;
    auto* gl = new QVBoxLayout(groups);
    scroll->setWidget(groups);
    outer->addWidget(scroll, 1);
    auto group = [&](int m, const char* title) {
        auto* g = new QGroupBox(title);
        g->setVisible(shell::connMethodOffered(m, k));
        gl->addWidget(g);
        return new QFormLayout(g);
    };
    using shell::CONNMETHOD_J1;
    const char* titles[] = {"USB lead direct to J1", "Dial up landline modem", "Dial up mobile modem"};
    for (int m = CONNMETHOD_J1; m <= shell::CONNMETHOD_MOBILE; ++m) {
        QFormLayout* f = group(m, titles[m]);
        addPort(f, m);
        addNumber(f, "Idle timeout (s):", [m](TKyRen& r) -> int& { return r.nKRcommIFaceIdleTimeout[idx(m)]; }, 0,
                  86400, 0);
    }
    QFormLayout* f = group(shell::CONNMETHOD_TCPSERVER, "TCP/IP server (standard)");
    addText(f, "Local IP address:", [](TKyRen& r) -> std::string& { return r.sKRcommIFaceServerIPaddr[3]; }, true);
    addNumber(f, "Port:", [](TKyRen& r) -> int& { return r.nKRcommIFaceServerTCPport[3]; }, 0, 65535, 80);
    addText(f, "Public IP address:", [](TKyRen& r) -> std::string& { return r.sKRcommServerPublicIPaddr; }, true);
    addNumber(f, "Public port:", [](TKyRen& r) -> int& { return r.nKRcommServerPublicTCPport; }, 0, 65535, 80);
    addNumber(f, "Idle timeout (s):", [](TKyRen& r) -> int& { return r.nKRcommIFaceIdleTimeout[3]; }, 0, 86400, 0);
    network_->addServerRows(f);
    auto* http = new QHBoxLayout;
    httpTest_ = new QPushButton("Test HTTP path");
    httpTest_->setObjectName("httpTest");
    httpTest_->setToolTip("Serve a test page on the public address and port, to prove the PC can be reached");
    httpState_ = new QLabel("HTTP test server: inactive");
    httpState_->setObjectName("httpTestState");
    http->addWidget(httpTest_);
    http->addWidget(httpState_, 1);
    f->addRow("", http);
    QObject::connect(httpTest_, &QPushButton::clicked, this, &ConnectPages::httpTestClicked);
    f = group(shell::CONNMETHOD_TCPCLIENT, "TCP/IP client");
    addText(f, "Local IP address:", [](TKyRen& r) -> std::string& { return r.sKRcommIFaceClientIPaddr[4]; }, true);
    addNumber(f, "Local port:", [](TKyRen& r) -> int& { return r.nKRcommIFaceClientTCPport[4]; }, 0, 65535, 80);
    addText(f, "Device IP address:", [](TKyRen& r) -> std::string& { return r.sKRcommRemoteIPaddr; });
    addNumber(f, "Device port:", [](TKyRen& r) -> int& { return r.nKRcommRemoteTCPport; }, 0, 65535, 0);
    addNumber(f, "Idle timeout (s):", [](TKyRen& r) -> int& { return r.nKRcommIFaceIdleTimeout[4]; }, 0, 86400, 0);
    network_->addClientRows(f);
    f = group(shell::CONNMETHOD_JOIP, "J1 over TCP/IP (JoE)");
    joipAddr_ = addText(f, "Adapter address:", [](TKyRen& r) -> std::string& { return r.sKRcommServerJoIPaddr[5]; }, true);
    joipAddr_->setObjectName("joipAddress");
    joipPort_ = addNumber(f, "Port:", [](TKyRen& r) -> int& { return r.nKRcommServerJoIPport[5]; }, 0, 65535, 10001);
    joipPort_->setObjectName("joipPort");
    addText(f, "Password:", [](TKyRen& r) -> std::string& { return r.nKRcommServerJoIPpassword; })
        ->setEchoMode(QLineEdit::Password);
    addNumber(f, "Idle timeout (s):", [](TKyRen& r) -> int& { return r.nKRcommIFaceIdleTimeout[5]; }, 0, 86400, 0);
    adapters_ = new AdapterSearchPanel([this](const std::string& address, int port) {
        joipAddr_->setText(q(data::PadIPaddress(address)));
        joipPort_->setText(QString::number(port));
    });
    f->addRow(adapters_);
    // The mobile network serves the server and client methods; the SMS service the kick-off.
    const bool network = shell::connMethodOffered(shell::CONNMETHOD_TCPSERVER, k) ||
                         shell::connMethodOffered(shell::CONNMETHOD_TCPCLIENT, k);
    QGroupBox* ng = network_->networkGroup();
    ng->setVisible(network);
    gl->addWidget(ng);
    QGroupBox* sg = network_->smsGroup();
    sg->setVisible(shell::connMethodOffered(shell::CONNMETHOD_TCPSERVER, k));
    gl->addWidget(sg);
    connect(selector_, &QComboBox::currentIndexChanged, this, [this] { network_->methodChanged(selectedMethod()); });
    modem_ = new ConnectModemPanel;
    gl->addWidget(modem_);
    gl->addStretch(1);
}

void ConnectPages::buildLogin() {
    auto* outer = new QVBoxLayout(login_);
    auto* g = new QGroupBox("Login");
    auto* f = new QFormLayout(g);
    auto digitsOnly = [](QLineEdit* e) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    };
    serial_ = addText(f, "Serial number:", [](TKyRen& r) -> std::string& { return r.sKRcommSerialNo; });
    serial_->setObjectName("serialNo");
    digitsOnly(serial_);
    passcode_ = addText(f, "Passcode:", [](TKyRen& r) -> std::string& { return r.sKRcommPasscode; });
    passcode_->setObjectName("passcode");
    loginFields_ = {serial_, passcode_};
    outer->addWidget(g);
    auto* d = new QGroupBox("Dial up and TCP/IP login");
    auto* df = new QFormLayout(d);
    QLineEdit* phone = addText(df, "Telephone number:", [](TKyRen& r) -> std::string& { return r.sKRcommPhoneNo; });
    QLineEdit* panel = addText(df, "Panel number:", [](TKyRen& r) -> std::string& { return r.sKRcommPanelNo; });
    QLineEdit* dialSerial =
        addText(df, "Serial number:", [](TKyRen& r) -> std::string& { return r.sKRcommDialSerialNo; });
    dialSerial->setObjectName("dialSerialNo");
    digitsOnly(dialSerial);
    QLineEdit* dialPass = addText(df, "Passcode:", [](TKyRen& r) -> std::string& { return r.sKRcommDialPasscode; });
    dialPass->setObjectName("dialPasscode");
    network_->addLoginRows(df);
    loginFields_.insert(loginFields_.end(), {phone, panel, dialSerial, dialPass});
    dialSerial_ = dialSerial;
    dialPasscode_ = dialPass;
    outer->addWidget(d);
    // Each serial number field gets an indicator of its base folder search.
    auto indicate = [](QFormLayout* form, QLineEdit* field, const char* name) {
        auto* mark = new QLabel;
        mark->setObjectName(name);
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(field, &row, &role);
        form->removeWidget(field);
        auto* box = new QHBoxLayout;
        box->addWidget(field, 1);
        box->addWidget(mark);
        form->setLayout(row, QFormLayout::FieldRole, box);
        return mark;
    };
    QLabel* leadMark = indicate(f, serial_, "serialFound");
    QLabel* dialMark = indicate(df, dialSerial, "dialSerialFound");
    auto* files = new QPushButton("Site files...");
    files->setObjectName("siteFiles");
    files->setToolTip("The files of the folder found for this serial number");
    lookup_ = new LoginLookup({serial_, passcode_, leadMark}, {dialSerial, dialPass, dialMark}, files, this);
    auto* remember = new QCheckBox("Remember last used phone No. and login");
    load_.push_back([remember](const TKyRen& k) { remember->setChecked(k.bKRcommCfgLoginRemember); });
    save_.push_back([remember](TKyRen& k) { k.bKRcommCfgLoginRemember = remember->isChecked(); });
    load_.push_back([this, dialPass](const TKyRen& k) {
        const auto mode = k.bKRcommCfgFileHidePasscode ? QLineEdit::Password : QLineEdit::Normal;
        passcode_->setEchoMode(mode);
        dialPass->setEchoMode(mode);
    });
    outer->addWidget(remember);
    connectControls_.insert(connectControls_.end(), loginFields_.begin(), loginFields_.end());
    auto* buttons = new QHBoxLayout;
    connect_ = new QPushButton("Connect and login");
    connect_->setObjectName("connectLogin");
    logout_ = new QPushButton("Logout and disconnect");
    logout_->setObjectName("logoutDisconnect");
    logout_->setEnabled(false);
    buttons->addWidget(connect_);
    buttons->addWidget(logout_);
    buttons->addWidget(files);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    outer->addStretch(1);
    QObject::connect(connect_, &QPushButton::clicked, this, &ConnectPages::connectClicked);
    QObject::connect(logout_, &QPushButton::clicked, this, &ConnectPages::logoutClicked);
}

void ConnectPages::fromSettings(const TKyRen& record) {
    // With an "Auto find local IP" tick, the PC's address replaces the stored one as shown.
    TKyRen k = record;
    if (k.bKrCommMethodServerLocalIPauto || k.bKrCommMethodClientLocalIPauto)
        shell::applyLocalAddress(k, firstLocalIPv4());
    for (auto& f : load_) f(k);
    network_->fromSettings(k);
    const int method = shell::GetConnMethodFromIndex(k.nKRcommIFace, k);
    for (std::size_t i = 0; i < methodIndex_.size(); ++i)
        if (methodIndex_[i] == method) selector_->setCurrentIndex(static_cast<int>(i));
}

void ConnectPages::toSettings(TKyRen& k) const {
    for (const auto& f : save_) f(k);
    shell::ConnectPageToSettings(network_->fields(), k);
    const int m = selectedMethod();
    if (m >= 0) k.nKRcommIFace = m;
}

int ConnectPages::selectedMethod() const {
    const int i = selector_->currentIndex();
    return i >= 0 && i < static_cast<int>(methodIndex_.size()) ? methodIndex_[static_cast<std::size_t>(i)] : -1;
}

void ConnectPages::setPorts(const QStringList& ports) {
    for (QComboBox* box : portLists_) {
        const QString kept = box->currentText();
        box->clear();
        box->addItems(ports);
        box->setCurrentText(kept);
    }
}

void ConnectPages::setConnectEnabled(bool enabled) {
    for (QWidget* w : connectControls_) w->setEnabled(enabled);
    connect_->setEnabled(enabled && !methodIndex_.empty());
}

void ConnectPages::clearLogin() {
    for (QLineEdit* e : loginFields_) e->clear();
    lookup_->clear();
}

void ConnectPages::setSite(const data::SettingsState* state, std::function<void(const std::string&)> openFile) {
    lookup_->setSource(state);
    lookup_->setOpenFile(std::move(openFile));
}

void ConnectPages::httpTestState(const std::string& statusLine) {
    // The engine's status lines about its HTTP test server say whether it serves.
    static constexpr std::string_view kPrefix = "HTTP test server: ";
    if (statusLine.rfind(kPrefix, 0) != 0 && statusLine != "ERR: HTTP server could not start") return;
    httpState_->setText(q(statusLine));
    const bool running = statusLine.rfind(kPrefix, 0) == 0 && statusLine != "HTTP test server: inactive";
    httpTest_->setText(running ? "Stop HTTP test" : "Test HTTP path");
}

}  // namespace kr::gui
