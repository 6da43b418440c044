/*
 * Builds the network-related widgets of the connect page and moves values between them and
 * shell::ConnectPageFields. addServerRows, addClientRows and addLoginRows add rows to forms built
 * elsewhere, and networkGroup and smsGroup build their own group boxes. setFields and fields
 * dereference every widget these create, so all five must run first. fromSettings opens the server
 * and client preset files, which the group owns, and fills the widgets. method_ reports the
 * selected method, which decides whether Add and Delete work on the client or the server list.
 */
#include "gui/ConnectNetworkGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "gui/PageWork.h"
#include "gui/RevealToggle.h"

namespace kr::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// Fixed list from a string array, so each combo index is the item's position in the array.
template <std::size_t N>
QComboBox* namedList(const char* name, const char* const (&items)[N]) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    for (const char* i : items) c->addItem(i);
    return c;
}
}  // namespace

QLineEdit* connectTextEdit(const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

// Accepts only digits, empty included, up to maxDigits: with 3, "600" passes and "1000" cannot be
// typed. The stated ranges are not checked here.
QLineEdit* connectNumberEdit(const char* name, int maxDigits) {
    QLineEdit* e = connectTextEdit(name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(maxDigits)), e));
    e->setMaximumWidth(110);
    return e;
}

ConnectNetworkGroup::ConnectNetworkGroup(std::function<int()> method, QObject* parent)
    : QObject(parent), method_(std::move(method)) {}

// The auto checkbox goes to the top of the caller's form; the other rows are appended.
void ConnectNetworkGroup::addServerRows(QFormLayout* f) {
    serverAuto_ = new QCheckBox("Auto find local IP");
    serverAuto_->setObjectName("serverLocalIPauto");
    publicLookup_ = new QCheckBox("Find public IP address automatically");
    publicLookup_->setObjectName("publicIPlookup");
    f->insertRow(0, "", serverAuto_);
    f->addRow("", publicLookup_);
    f->addRow("Contact timeout (s, 10..600):", contact_ = connectNumberEdit("contactTimeout", 3));
    f->addRow("Retries (0..10):", retries_ = connectNumberEdit("connectRetries", 2));
    f->addRow("Retry interval (s, 0..300):", interval_ = connectNumberEdit("retryInterval", 3));
}

void ConnectNetworkGroup::addClientRows(QFormLayout* f) {
    clientAuto_ = new QCheckBox("Auto find local IP");
    clientAuto_->setObjectName("clientLocalIPauto");
    f->insertRow(0, "", clientAuto_);
}

void ConnectNetworkGroup::addLoginRows(QFormLayout* f) {
    // Puts the voice number second in the caller's form.
    f->insertRow(1, "Voice number:", voice_ = connectTextEdit("voiceNo"));
}

QGroupBox* ConnectNetworkGroup::networkGroup() {
    auto* g = new QGroupBox("Mobile network given to the Device");
    g->setObjectName("networkGroup");
    auto* f = new QFormLayout(g);
    // Editable, so a new preset name can be typed before Add.
    auto list = [](const char* name) {
        auto* c = new QComboBox;
        c->setEditable(true);
        c->setObjectName(name);
        c->setMinimumContentsLength(24);
        return c;
    };
    serverList_ = list("serverNetworks");
    clientList_ = list("clientNetworks");
    f->addRow("Server network:", serverList_);
    f->addRow("Client network:", clientList_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pageButton(this, "presetAdd", "Add", [this] { addPreset(); }));
    buttons->addWidget(pageButton(this, "presetDelete", "Delete", [this] { deletePreset(); }));
    buttons->addWidget(presetNote_ = new QLabel, 1);
    presetNote_->setObjectName("presetNote");
    presetNote_->setWordWrap(true);
    f->addRow("", buttons);
    f->addRow("Protocol:", protocol_ = connectTextEdit("gsmProtocol"));
    f->addRow("Access point name:", apn_ = connectTextEdit("gsmApn"));
    f->addRow("Socket timeout (s):", timeout_ = connectNumberEdit("gsmTimeout", 3));
    f->addRow("Authentication:", auth_ = namedList("gsmAuth", shell::kAuthNames));
    f->addRow("User name:", user_ = connectTextEdit("gsmUser"));
    f->addRow("Password:", pass_ = connectTextEdit("gsmPass"));
    pass_->setEchoMode(QLineEdit::Password);
    addRevealToggle(pass_);
    f->addRow("Activation:", activation_ = connectTextEdit("gsmActivation"));
    f->addRow("Activation number:", activationNum_ = connectNumberEdit("gsmActivationNum", 9));
    f->addRow("Failure report number:", failSms_ = connectTextEdit("failSmsNumber"));
    f->addRow("Server response number:", responseSms_ = connectTextEdit("serverResponseNumber"));
    autoRun_ = new QCheckBox("Device server runs automatically");
    autoRun_->setObjectName("serverAutoRun");
    f->addRow("", autoRun_);
    auto* run = new QHBoxLayout;
    run->addWidget(days_ = connectNumberEdit("runDays", 7));
    run->addWidget(new QLabel("days"));
    run->addWidget(hours_ = connectNumberEdit("runHours", 2));
    run->addWidget(new QLabel("hours"));
    run->addWidget(mins_ = connectNumberEdit("runMins", 2));
    run->addWidget(new QLabel("minutes"));
    run->addStretch(1);
    f->addRow("Run time:", run);

    // Takes a pointer to the owning pointer rather than the file, so the handler sees the file
    // that fromSettings creates later. Before that the pointer is null and choosing a name does
    // nothing.
    auto pick = [this](QComboBox* box, const std::unique_ptr<data::GsmPresetFile>* file) {
        connect(box, &QComboBox::textActivated, this, [this, file](const QString& name) {
            if (*file && !name.isEmpty()) showNetwork(shell::presetFields(**file, name.toStdString()));
        });
    };
    pick(serverList_, &serverFile_);
    pick(clientList_, &clientFile_);
    return g;
}

QGroupBox* ConnectNetworkGroup::smsGroup() {
    auto* g = new QGroupBox("SMS service");
    g->setObjectName("smsGroup");
    auto* f = new QFormLayout(g);
    f->addRow("Service provider:", sms_ = namedList("smsService", shell::kSmsServiceNames));
    f->addRow("MessageBird key:", birdKey_ = connectTextEdit("msgBirdKey"));
    f->addRow("Aql key:", aqlKey_ = connectTextEdit("aqlKey"));
    f->addRow("Originating number:", originator_ = connectTextEdit("originatorNo"));
    birdRow_ = birdKey_;
    aqlRow_ = aqlKey_;
    originatorRow_ = originator_;
    connect(sms_, &QComboBox::currentIndexChanged, this, &ConnectNetworkGroup::showSmsProvider);
    return g;
}

// Visibility is set on the form row that holds each widget, so its label shows or hides with it.
// Indices from 2 up are the web services in kSmsServiceNames.
void ConnectNetworkGroup::showSmsProvider(int index) {
    // The web services' keys and sender only matter while one of them is chosen.
    const bool web = index >= 2;
    for (QWidget* w : {birdRow_, aqlRow_, originatorRow_}) {
        if (!w) continue;
        if (auto* f = qobject_cast<QFormLayout*>(w->parentWidget()->layout())) f->setRowVisible(w, web);
    }
}

// A null file leaves the list empty. The editable box still shows current even if no preset has
// that name.
void ConnectNetworkGroup::reloadList(QComboBox* box, const data::GsmPresetFile* file, const std::string& current) {
    box->clear();
    if (file)
        for (const std::string& n : file->networkNames()) box->addItem(q(n));
    box->setCurrentText(q(current));
}

// Each call replaces both preset files, so lists built earlier are rebuilt from the new files in
// setFields.
shell::ConnectPageFields ConnectNetworkGroup::fromSettings(const data::TKyRen& k) {
    serverFile_ = std::make_unique<data::GsmPresetFile>(k.sKRcommTCPIPcmndSaveFile);
    clientFile_ = std::make_unique<data::GsmPresetFile>(k.sKRcommTCPIPicmnSaveFile);
    // A file that cannot be made or read leaves its list empty; the page still works.
    shell::openPresetFile(*serverFile_, true);
    shell::openPresetFile(*clientFile_, false);
    shell::ConnectPageFields f = shell::SettingsToConnectPage(k, *serverFile_, *clientFile_);
    setFields(f);
    return f;
}

void ConnectNetworkGroup::setFields(const shell::ConnectPageFields& f) {
    serverAuto_->setChecked(f.serverLocalIPauto);
    clientAuto_->setChecked(f.clientLocalIPauto);
    publicLookup_->setChecked(f.publicIPlookup);
    contact_->setText(q(f.contactTimeout));
    retries_->setText(q(f.retries));
    interval_->setText(q(f.retryInterval));
    reloadList(serverList_, serverFile_.get(), f.serverNetwork);
    reloadList(clientList_, clientFile_.get(), f.clientNetwork);
    // Reloading the lists does not emit textActivated, which fires only on user choice, so the
    // stored network fields are not overwritten by a preset.
    showNetwork(f.network);
    failSms_->setText(q(f.failSmsNumber));
    responseSms_->setText(q(f.serverResponseNumber));
    autoRun_->setChecked(f.serverAutoRun);
    days_->setText(q(f.runTime.days));
    hours_->setText(q(f.runTime.hours));
    mins_->setText(q(f.runTime.mins));
    sms_->setCurrentIndex(f.smsService);
    // Called directly because currentIndexChanged does not fire when the index is unchanged.
    showSmsProvider(f.smsService);
    birdKey_->setText(q(f.msgBirdKey));
    aqlKey_->setText(q(f.aqlKey));
    originator_->setText(q(f.originatorNo));
    voice_->setText(q(f.voiceNo));
}

// Takes f by value, so fields this group does not show keep the caller's values.
shell::ConnectPageFields ConnectNetworkGroup::fields(shell::ConnectPageFields f) const {
    f.serverLocalIPauto = serverAuto_->isChecked();
    f.clientLocalIPauto = clientAuto_->isChecked();
    f.publicIPlookup = publicLookup_->isChecked();
    f.contactTimeout = s(contact_);
    f.retries = s(retries_);
    f.retryInterval = s(interval_);
    f.serverNetwork = serverList_->currentText().trimmed().toStdString();
    f.clientNetwork = clientList_->currentText().trimmed().toStdString();
    f.network = network();
    f.failSmsNumber = s(failSms_);
    f.serverResponseNumber = s(responseSms_);
    f.serverAutoRun = autoRun_->isChecked();
    f.runTime = {s(days_), s(hours_), s(mins_)};
    f.smsService = sms_->currentIndex();
    f.msgBirdKey = s(birdKey_);
    f.aqlKey = s(aqlKey_);
    f.originatorNo = s(originator_);
    f.voiceNo = s(voice_);
    return f;
}

void ConnectNetworkGroup::showNetwork(const shell::NetworkFields& n) {
    protocol_->setText(q(n.protocol));
    apn_->setText(q(n.apn));
    auth_->setCurrentIndex(n.authType);
    user_->setText(q(n.user));
    pass_->setText(q(n.password));
    timeout_->setText(q(n.timeout));
    activation_->setText(q(n.activation));
    activationNum_->setText(q(n.activationNum));
}

shell::NetworkFields ConnectNetworkGroup::network() const {
    return {s(protocol_), s(apn_), auth_->currentIndex(), s(user_), s(pass_), s(timeout_), s(activation_),
            s(activationNum_)};
}

// Does nothing until fromSettings has made both preset files.
void ConnectNetworkGroup::methodChanged(int method) {
    if (serverFile_ && clientFile_) showNetwork(shell::networkForMethod(method, fields(), *serverFile_, *clientFile_));
}

// The name is the trimmed text in the chosen box, typed or picked.
ConnectNetworkGroup::PresetTarget ConnectNetworkGroup::presetTarget() const {
    // The client list and file while the TCP/IP client is selected, else the server's.
    const bool client = method_() == data::COMMMETHOD_TCPCLIENT;
    QComboBox* box = client ? clientList_ : serverList_;
    return {(client ? clientFile_ : serverFile_).get(), box, box->currentText().trimmed().toStdString()};
}

// The note shows either the saved name or the error; on success the list is reloaded with the new
// name current.
bool ConnectNetworkGroup::addPreset() {
    const PresetTarget t = presetTarget();
    if (!t.file) return false;
    const std::string error = shell::addNetworkPreset(*t.file, t.name, network());
    presetNote_->setText(q(error.empty() ? "\"" + t.name + "\" saved" : error));
    if (!error.empty()) return false;
    reloadList(t.box, t.file, t.name);
    return true;
}

// The shown fields are copied into n and handed to deleteNetworkPreset, and n is what the form
// shows afterwards; the list is reloaded with its text cleared.
bool ConnectNetworkGroup::deletePreset() {
    const PresetTarget t = presetTarget();
    if (!t.file) return false;
    shell::NetworkFields n = network();
    const std::string error = shell::deleteNetworkPreset(*t.file, t.name, n);
    presetNote_->setText(q(error.empty() ? "\"" + t.name + "\" deleted" : error));
    if (!error.empty()) return false;
    reloadList(t.box, t.file, "");
    showNetwork(n);
    return true;
}

}  // namespace kr::gui
