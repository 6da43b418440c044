/*
 * Builds the Connect topic's three pages (methods, login, progress) and moves settings between
 * their widgets and a TKyRen record. The constructor builds every widget first and only then fills
 * them through fromSettings. The method selector's entries map to method numbers through
 * methodIndex_. Three slots hang on its index change: the note, the network group's preset and the
 * visible groups. Reading and writing go through shell::ConnectPageFields, with
 * ConnectNetworkGroup handling its own part of that form and this class handling the rest.
 * connectControls_ gathers the widgets that setConnectEnabled turns on and off together.
 */
#include "gui/ConnectPages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/settings/SettingsIo.h"
#include "gui/AdapterList.h"
#include "gui/ConnectModemPanel.h"
#include "gui/ConnectNetworkGroup.h"
#include "gui/LoginLookup.h"
#include "gui/RevealToggle.h"
#include "shell/ConnMethod.h"
#include "shell/PlatformServices.h"
#include "shell/SettingsForms.h"
#include "shell/Sms.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

// Small converters: q turns a std::string into a QString, and s reads a line edit's text back as a
// std::string.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// Takes the length of a name table from its array type, so addList's item count cannot drift from
// the table it is given.
template <std::size_t N>
constexpr int count(const char* const (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

// The order of steps matters: network_ must exist before buildMethods and buildLogin, which add
// its rows. fromSettings runs last because it needs remember_, the passcode edits and lookup_ from
// buildLogin.
ConnectPages::ConnectPages(const TKyRen& k, QObject* parent)
    : QObject(parent), methods_(new QWidget), login_(new QWidget), progress_(new QWidget) {
    // The lambda reads selector_, which buildMethods creates after this line.
    network_ = new ConnectNetworkGroup([this] { return selectedMethod(); }, this);
    buildMethods(k);
    buildLogin();
    auto* pl = new QVBoxLayout(progress_);
    bar_ = new QProgressBar;
    bar_->setValue(0);
    log_ = new QPlainTextEdit;
    log_->setObjectName("connectionLog");
    log_->setReadOnly(true);
    // Caps the log at 20000 blocks; once the cap is reached, the oldest lines are dropped from the
    // top.
    log_->setMaximumBlockCount(20000);
    log_->setFont(QFont("Monospace", 9));
    pl->addWidget(bar_);
    pl->addWidget(new QLabel("Connection log"));
    pl->addWidget(log_, 1);
    fromSettings(k);
}

// Items are added in table order, so a combo index equals the item's position in the name table.
// Each list is also registered so it is enabled and disabled with the other connect controls.
QComboBox* ConnectPages::addList(QFormLayout* f, const char* label, const char* const* items, int n) {
    auto* c = new QComboBox;
    for (int i = 0; i < n; ++i) c->addItem(items[i]);
    connectControls_.push_back(c);
    f->addRow(label, c);
    return c;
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
        // The selector entries and methodIndex_ grow in step. For example, if the shown methods
        // are 0, 3 and 4, then entry 1 maps to method 3.
        selector_->addItem(e.caption);
        methodIndex_.push_back(e.method);
    }
    // Recomputes the shown list from its own copy of k. An empty list gives kNoMethods, and an
    // index outside the list (such as -1) gives an empty note.
    auto showNote = [this, k](int i) {
        const auto shown = shell::connMethodsShown(k);
        if (shown.empty())
            note_->setText(shell::kNoMethods);
        else
            note_->setText(i >= 0 && i < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(i)].note : "");
        // Hides an empty note so that no blank line sits under the selector.
        note_->setVisible(!note_->text().isEmpty());
    };
    connect(selector_, &QComboBox::currentIndexChanged, this, showNote);
    // Called once by hand, because setting up the initial index does not emit currentIndexChanged.
    showNote(selector_->currentIndex());

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* groups = new QWidget;
    auto* gl = new QVBoxLayout(groups);
    scroll->setWidget(groups);
    outer->addWidget(scroll, 1);
    // Each group is shown while the chosen method uses it (showGroups below).
    auto group = [&](shell::ConnGroup which, const char* title) {
        // Every group is recorded with its ConnGroup so that showGroups can show or hide it; the
        // caller fills the returned form.
        auto* g = new QGroupBox(title);
        gl->addWidget(g);
        groups_.emplace_back(g, which);
        return new QFormLayout(g);
    };
    auto number = [](QFormLayout* f, const char* label, const char* name, int digits, const char* tip) {
        QLineEdit* e = connectNumberEdit(name, digits);
        e->setToolTip(tip);
        f->addRow(label, e);
        return e;
    };
    auto text = [](QFormLayout* f, const char* label, const char* name) {
        QLineEdit* e = connectTextEdit(name);
        f->addRow(label, e);
        return e;
    };
    // m indexes titles, lineGroups and lines_ directly, so the loop range must stay within their
    // three entries.
    const char* titles[] = {"USB lead direct to J1", "Dial up landline modem", "Dial up mobile modem"};
    const shell::ConnGroup lineGroups[] = {shell::ConnGroup::J1Line, shell::ConnGroup::LandlineLine,
                                           shell::ConnGroup::MobileLine};
    for (int m = shell::CONNMETHOD_J1; m <= shell::CONNMETHOD_MOBILE; ++m) {
        QFormLayout* f = group(lineGroups[m], titles[m]);
        LineWidgets& l = lines_[static_cast<std::size_t>(m)];
        l.port = new QComboBox;
        l.port->setEditable(true);
        l.port->setMinimumContentsLength(28);
        // Object names follow the method number (port0, port1, and so on), and the idle edits do
        // the same.
        l.port->setObjectName(QString("port%1").arg(m));
        connectControls_.push_back(l.port);
        f->addRow("Port:", l.port);
        l.baud = addList(f, "Baud:", shell::kBaudNames, count(shell::kBaudNames));
        l.parity = addList(f, "Parity:", shell::kParityNames, count(shell::kParityNames));
        l.data = addList(f, "Data bits:", shell::kDataBitNames, count(shell::kDataBitNames));
        l.stop = addList(f, "Stop bits:", shell::kStopBitNames, count(shell::kStopBitNames));
        // The idle edits of the serial lines take names from m; the server, client and JoE idles
        // go on as idle3, idle4 and idle5.
        l.idle = number(f, "Idle timeout (s):", qPrintable(QString("idle%1").arg(m)), 5, "0..86400");
    }
    QFormLayout* f = group(shell::ConnGroup::Server, "TCP/IP server (standard)");
    serverAddr_ = text(f, "Local IP address:", "serverAddress");
    serverPort_ = number(f, "Port:", "serverPort", 6, "0..65535");
    publicAddr_ = text(f, "Public IP address:", "publicAddress");
    publicPort_ = number(f, "Public port:", "publicPort", 6, "0..65535");
    serverIdle_ = number(f, "Idle timeout (s):", "idle3", 5, "0..86400");
    // The index of the kick-off list is stored as serverKickOff by setFields and fields.
    kickOff_ = addList(f, "Kick-off:", shell::kServerKickOffNames, count(shell::kServerKickOffNames));
    kickOff_->setObjectName("serverKickOff");
    kickOff_->setToolTip("How the Device is told to call the PC's server: by SMS, by a DTMF voice call from the "
                         "mobile modem, or not at all");
    // The network group's server rows follow the kick-off row, inside this same form.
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
    // The click is only passed on; the button's caption and the state label change later, in
    // httpTestState.
    QObject::connect(httpTest_, &QPushButton::clicked, this, &ConnectPages::httpTestClicked);
    f = group(shell::ConnGroup::Client, "TCP/IP client");
    clientAddr_ = text(f, "Local IP address:", "clientAddress");
    clientPort_ = number(f, "Local port:", "clientPort", 6, "0..65535");
    remoteAddr_ = text(f, "Device IP address:", "remoteAddress");
    remotePort_ = number(f, "Device port:", "remotePort", 6, "0..65535");
    clientIdle_ = number(f, "Idle timeout (s):", "idle4", 5, "0..86400");
    network_->addClientRows(f);
    f = group(shell::ConnGroup::Joip, "J1 over TCP/IP (JoE)");
    joipAddr_ = text(f, "Adapter address:", "joipAddress");
    joipPort_ = number(f, "Port:", "joipPort", 6, "0..65535");
    joipPassword_ = text(f, "Password:", "joipPassword");
    joipPassword_->setEchoMode(QLineEdit::Password);
    addRevealToggle(joipPassword_);
    joipIdle_ = number(f, "Idle timeout (s):", "idle5", 5, "0..86400");
    // A chosen adapter fills the JoE address, padded by PadIPaddress, and its port.
    adapters_ = new AdapterSearchPanel([this](const std::string& address, int port) {
        joipAddr_->setText(q(data::PadIPaddress(address)));
        joipPort_->setText(QString::number(port));
    });
    f->addRow(adapters_);
    // The mobile network serves the server and client methods; the SMS service the kick-off.
    QGroupBox* ng = network_->networkGroup();
    gl->addWidget(ng);
    groups_.emplace_back(ng, shell::ConnGroup::Network);
    QGroupBox* sg = network_->smsGroup();
    // The SMS actions are appended to the form layout of the SMS group that the network group
    // built.
    addSmsActions(qobject_cast<QFormLayout*>(sg->layout()));
    gl->addWidget(sg);
    groups_.emplace_back(sg, shell::ConnGroup::Sms);
    // Qt calls slots in connection order: the note first, then the network preset, then showGroups
    // (connected below).
    connect(selector_, &QComboBox::currentIndexChanged, this, [this] { network_->methodChanged(selectedMethod()); });
    // The PC's own modem serves the dial-up methods and the server's kick-off.
    modem_ = new ConnectModemPanel;
    gl->addWidget(modem_);
    groups_.emplace_back(modem_, shell::ConnGroup::PcModem);
    gl->addStretch(1);
    connect(selector_, &QComboBox::currentIndexChanged, this, &ConnectPages::showGroups);
    // Shows the groups for the initial selection, since no index change has fired yet.
    showGroups();
}

void ConnectPages::showGroups() {
    const int m = selectedMethod();
    // A box stays visible only while connGroupUsed says the selected method needs its group. With
    // no selection, m is -1 and the result is whatever connGroupUsed returns for that.
    for (const auto& [box, which] : groups_) box->setVisible(shell::connGroupUsed(which, m));
}

// The SMS service's actions: the kick-off (a connection), the command SMS, and the field a
// text to copy is shown in.
void ConnectPages::addSmsActions(QFormLayout* f) {
    // Only the kick-off button joins connectControls_; the command buttons below stay enabled
    // whatever setConnectEnabled is given.
    auto* kick = new QPushButton("Send SMS kickoff then start server listening");
    kick->setObjectName("smsKickOff");
    connectControls_.push_back(kick);
    QObject::connect(kick, &QPushButton::clicked, this, &ConnectPages::smsKickOffClicked);
    f->addRow("", kick);
    struct Command {
        const char* name;
        const char* caption;
        shell::SmsItem item;
    };
    // One button per entry. The SmsItem reaches the window as an int through smsCommandClicked.
    static constexpr Command kCommands[] = {
        {"smsNetwork", "Send GSM operator network configuration using SMS", shell::SmsItem::Network},
        {"smsServerTimeout", "Set auto timeout using SMS", shell::SmsItem::ServerTimeout},
        {"smsStatus", "Request current server status using SMS", shell::SmsItem::Status},
        {"smsNotify", "Request status notification in the next 12 hours if server starts listening using SMS",
         shell::SmsItem::Notify},
        {"smsRestart", "Reset backoff delay and stop (if running) then restart server using SMS",
         shell::SmsItem::Restart},
        {"smsOperator", "Get GSM operator by SMS from Ky-Ren", shell::SmsItem::Operator},
    };
    for (const Command& c : kCommands) {
        auto* b = new QPushButton(c.caption);
        b->setObjectName(c.name);
        QObject::connect(b, &QPushButton::clicked, this,
                         [this, item = static_cast<int>(c.item)] { emit smsCommandClicked(item); });
        f->addRow("", b);
    }
    smsCopy_ = new QLineEdit;
    smsCopy_->setObjectName("smsCopy");
    smsCopy_->setReadOnly(true);
    smsCopy_->setToolTip("The SMS to send by other means (\"Copy to clipboard\")");
    f->addRow("SMS to copy:", smsCopy_);
}

void ConnectPages::setSmsCopy(const std::string& text) {
    // The text is selected so it is shown selected, and it is also put on the clipboard when the
    // application has one.
    smsCopy_->setText(q(text));
    smsCopy_->selectAll();
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(q(text));
}

void ConnectPages::buildLogin() {
    auto* outer = new QVBoxLayout(login_);
    auto* g = new QGroupBox("Login");
    auto* f = new QFormLayout(g);
    auto text = [](QFormLayout* form, const char* label, const char* name) {
        QLineEdit* e = connectTextEdit(name);
        form->addRow(label, e);
        return e;
    };
    serial_ = text(f, "Serial number:", "serialNo");  // digits alone (the lookup's validator)
    passcode_ = text(f, "Passcode:", "passcode");
    outer->addWidget(g);
    auto* d = new QGroupBox("Dial up and TCP/IP login");
    auto* df = new QFormLayout(d);
    phone_ = text(df, "Telephone number:", "phoneNo");
    panel_ = text(df, "Panel number:", "panelNo");
    dialSerial_ = text(df, "Serial number:", "dialSerialNo");
    dialPasscode_ = text(df, "Passcode:", "dialPasscode");
    network_->addLoginRows(df);
    // loginFields_ drives clearLogin and is also appended to connectControls_ further down.
    loginFields_ = {serial_, passcode_, phone_, panel_, dialSerial_, dialPasscode_};
    for (QLineEdit* e : {passcode_, dialPasscode_}) addRevealToggle(e);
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
    QLabel* dialMark = indicate(df, dialSerial_, "dialSerialFound");
    auto* files = new QPushButton("Site files...");
    files->setObjectName("siteFiles");
    files->setToolTip("The files of the folder found for this serial number");
    // The lookup gets a field, passcode and mark triple for the lead login and another for the
    // dialled login, plus the site files button.
    lookup_ = new LoginLookup({serial_, passcode_, leadMark}, {dialSerial_, dialPasscode_, dialMark}, files, this);
    remember_ = new QCheckBox("Remember last used phone No. and login");
    outer->addWidget(remember_);
    connectControls_.insert(connectControls_.end(), loginFields_.begin(), loginFields_.end());
    auto* buttons = new QHBoxLayout;
    connect_ = new QPushButton("Connect and login");
    connect_->setObjectName("connectLogin");
    logout_ = new QPushButton("Logout and disconnect");
    logout_->setObjectName("logoutDisconnect");
    // Logout starts disabled; connectButton and logoutButton expose both buttons.
    logout_->setEnabled(false);
    buttons->addWidget(connect_);
    buttons->addWidget(logout_);
    buttons->addWidget(files);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    outer->addStretch(1);
    QObject::connect(connect_, &QPushButton::clicked, this, &ConnectPages::connectClicked);
    QObject::connect(logout_, &QPushButton::clicked, this, &ConnectPages::logoutClicked);
    // Enter in the lead serial number field logs in at once, with the same passcode for a
    // dialled login.
    QObject::connect(serial_, &QLineEdit::returnPressed, this, [this] {
        // Enter does nothing while connect is disabled; otherwise the lead passcode is copied to
        // the dialled passcode before the login is requested.
        if (!connect_->isEnabled()) return;
        dialPasscode_->setText(passcode_->text());
        emit connectClicked();
    });
}

void ConnectPages::setFields(const shell::ConnectPageFields& f) {
    // The serial lines are matched by index: lines_[m] shows f.lines[m].
    for (std::size_t m = 0; m < lines_.size(); ++m) {
        const LineWidgets& w = lines_[m];
        const shell::SerialLineFields& l = f.lines[m];
        w.port->setCurrentText(q(l.port));
        w.baud->setCurrentIndex(l.baud);
        w.parity->setCurrentIndex(l.parity);
        w.data->setCurrentIndex(l.data);
        w.stop->setCurrentIndex(l.stop);
        w.idle->setText(q(l.idle));
    }
    // Each edit is paired with the form string it shows, so adding a text field means adding one
    // pair here and one line in fields().
    const std::pair<QLineEdit*, const std::string*> texts[] = {
        {serverAddr_, &f.serverAddr}, {serverPort_, &f.serverPort},     {serverIdle_, &f.serverIdle},
        {publicAddr_, &f.publicAddr}, {publicPort_, &f.publicPort},     {clientAddr_, &f.clientAddr},
        {clientPort_, &f.clientPort}, {clientIdle_, &f.clientIdle},     {remoteAddr_, &f.remoteAddr},
        {remotePort_, &f.remotePort}, {joipAddr_, &f.joipAddr},         {joipPort_, &f.joipPort},
        {joipPassword_, &f.joipPassword}, {joipIdle_, &f.joipIdle},     {serial_, &f.serialNo},
        {passcode_, &f.passcode},     {phone_, &f.phoneNo},             {panel_, &f.panelNo},
        {dialSerial_, &f.dialSerialNo}, {dialPasscode_, &f.dialPasscode}};
    for (const auto& [edit, value] : texts) edit->setText(q(*value));
    kickOff_->setCurrentIndex(f.serverKickOff);
    // The network group fills its own widgets from the same form.
    network_->setFields(f);
}

shell::ConnectPageFields ConnectPages::fields() const {
    // Starts from the network group's part over a default form, then overwrites every field this
    // page owns.
    shell::ConnectPageFields f = network_->fields();
    for (std::size_t m = 0; m < lines_.size(); ++m) {
        const LineWidgets& w = lines_[m];
        f.lines[m] = {w.port->currentText().toStdString(), w.baud->currentIndex(), w.parity->currentIndex(),
                      w.data->currentIndex(), w.stop->currentIndex(), s(w.idle)};
    }
    f.serverAddr = s(serverAddr_);
    f.serverPort = s(serverPort_);
    f.serverIdle = s(serverIdle_);
    f.serverKickOff = kickOff_->currentIndex();
    f.publicAddr = s(publicAddr_);
    f.publicPort = s(publicPort_);
    f.clientAddr = s(clientAddr_);
    f.clientPort = s(clientPort_);
    f.clientIdle = s(clientIdle_);
    f.remoteAddr = s(remoteAddr_);
    f.remotePort = s(remotePort_);
    f.joipAddr = s(joipAddr_);
    f.joipPort = s(joipPort_);
    f.joipPassword = s(joipPassword_);
    f.joipIdle = s(joipIdle_);
    f.serialNo = s(serial_);
    f.passcode = s(passcode_);
    f.phoneNo = s(phone_);
    f.panelNo = s(panel_);
    f.dialSerialNo = s(dialSerial_);
    f.dialPasscode = s(dialPasscode_);
    return f;
}

void ConnectPages::fromSettings(const TKyRen& record) {
    // With an "Auto find local IP" tick, the PC's address replaces the stored one as shown.
    TKyRen k = record;
    // Either tick, server or client, brings in the PC's local IPv4 address through
    // applyLocalAddress.
    if (k.bKrCommMethodServerLocalIPauto || k.bKrCommMethodClientLocalIPauto)
        shell::applyLocalAddress(k, shell::localIPv4());
    // The network group reads its preset files and shows its part; the page shows the rest.
    setFields(network_->fromSettings(k));
    remember_->setChecked(k.bKRcommCfgLoginRemember);
    setTextHidden(passcode_, k.bKRcommCfgFileHidePasscode);
    setTextHidden(dialPasscode_, k.bKRcommCfgFileHidePasscode);
    // Selects the entry whose method number matches the stored interface; if no entry matches, the
    // selector keeps its current index.
    const int method = shell::GetConnMethodFromIndex(k.nKRcommIFace, k);
    for (std::size_t i = 0; i < methodIndex_.size(); ++i)
        if (methodIndex_[i] == method) selector_->setCurrentIndex(static_cast<int>(i));
    // The base folders may have changed: a serial number being shown is looked up again.
    if (!lookup_->editedSerial().empty()) lookup_->lookUpNow();
}

void ConnectPages::toSettings(TKyRen& k) const {
    // The page's fields are written first, then the remember tick.
    shell::ConnectPageToSettings(fields(), k);
    k.bKRcommCfgLoginRemember = remember_->isChecked();
    const int m = selectedMethod();
    // With no selection (-1), the stored interface is left as it was.
    if (m >= 0) k.nKRcommIFace = m;
}

int ConnectPages::selectedMethod() const {
    const int i = selector_->currentIndex();
    // Returns -1 when the selector is empty or its index is outside methodIndex_.
    return i >= 0 && i < static_cast<int>(methodIndex_.size()) ? methodIndex_[static_cast<std::size_t>(i)] : -1;
}

void ConnectPages::setPorts(const QStringList& ports) {
    for (const LineWidgets& l : lines_) {
        // Rebuilding the list would lose the typed or stored port, so its text is kept and put
        // back afterwards.
        const QString kept = l.port->currentText();
        l.port->clear();
        l.port->addItems(ports);
        l.port->setCurrentText(kept);
    }
}

void ConnectPages::setConnectEnabled(bool enabled) {
    for (QWidget* w : connectControls_) w->setEnabled(enabled);
    // connect_ is not in connectControls_: it is enabled only when asked and when at least one
    // method is offered.
    connect_->setEnabled(enabled && !methodIndex_.empty());
}

void ConnectPages::clearLogin() {
    // Empties all six login edits and resets the lookup's state.
    for (QLineEdit* e : loginFields_) e->clear();
    lookup_->clear();
}

void ConnectPages::setSite(const data::SettingsState* state, std::function<void(const std::string&)> openFile) {
    // The lookup searches the base folders of state, and openFile opens a file chosen in the
    // quick-file window.
    lookup_->setSource(state);
    lookup_->setOpenFile(std::move(openFile));
}

void ConnectPages::httpTestState(const std::string& statusLine) {
    // The engine's status lines about its HTTP test server say whether it serves.
    static constexpr std::string_view kPrefix = "HTTP test server: ";
    // Ignores every line that neither starts with the prefix nor is the exact start-failure line.
    if (statusLine.rfind(kPrefix, 0) != 0 && statusLine != "ERR: HTTP server could not start") return;
    httpState_->setText(q(statusLine));
    // Running means a prefixed line other than "inactive". For example, "HTTP test server:
    // inactive" or the start-failure line sets the caption back to "Test HTTP path".
    const bool running = statusLine.rfind(kPrefix, 0) == 0 && statusLine != "HTTP test server: inactive";
    httpTest_->setText(running ? "Stop HTTP test" : "Test HTTP path");
}

}  // namespace kr::gui
