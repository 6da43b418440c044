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

namespace kr::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

QLineEdit* numberEdit(int maxDigits) {
    auto* e = new QLineEdit;
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(maxDigits)), e));
    e->setMaximumWidth(90);
    return e;
}
QLineEdit* named(QLineEdit* e, const char* name) {
    e->setObjectName(name);
    return e;
}
template <std::size_t N>
QComboBox* namedList(const char* name, const char* const (&items)[N]) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    for (const char* i : items) c->addItem(i);
    return c;
}
}  // namespace

ConnectNetworkGroup::ConnectNetworkGroup(std::function<int()> method, QObject* parent)
    : QObject(parent), method_(std::move(method)) {}

void ConnectNetworkGroup::addServerRows(QFormLayout* f) {
    serverAuto_ = new QCheckBox("Auto find local IP");
    serverAuto_->setObjectName("serverLocalIPauto");
    publicLookup_ = new QCheckBox("Find public IP address automatically");
    publicLookup_->setObjectName("publicIPlookup");
    f->insertRow(0, "", serverAuto_);
    f->addRow("", publicLookup_);
    f->addRow("Contact timeout (s, 10..600):", contact_ = named(numberEdit(3), "contactTimeout"));
    f->addRow("Retries (0..10):", retries_ = named(numberEdit(2), "connectRetries"));
    f->addRow("Retry interval (s, 0..300):", interval_ = named(numberEdit(3), "retryInterval"));
}

void ConnectNetworkGroup::addClientRows(QFormLayout* f) {
    clientAuto_ = new QCheckBox("Auto find local IP");
    clientAuto_->setObjectName("clientLocalIPauto");
    f->insertRow(0, "", clientAuto_);
}

void ConnectNetworkGroup::addLoginRows(QFormLayout* f) {
    f->insertRow(1, "Voice number:", voice_ = named(new QLineEdit, "voiceNo"));
}

QGroupBox* ConnectNetworkGroup::networkGroup() {
    auto* g = new QGroupBox("Mobile network given to the Device");
    g->setObjectName("networkGroup");
    auto* f = new QFormLayout(g);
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
    f->addRow("Protocol:", protocol_ = named(new QLineEdit, "gsmProtocol"));
    f->addRow("Access point name:", apn_ = named(new QLineEdit, "gsmApn"));
    f->addRow("Socket timeout (s):", timeout_ = named(numberEdit(3), "gsmTimeout"));
    f->addRow("Authentication:", auth_ = namedList("gsmAuth", shell::kAuthNames));
    f->addRow("User name:", user_ = named(new QLineEdit, "gsmUser"));
    f->addRow("Password:", pass_ = named(new QLineEdit, "gsmPass"));
    pass_->setEchoMode(QLineEdit::Password);
    f->addRow("Activation:", activation_ = named(new QLineEdit, "gsmActivation"));
    f->addRow("Activation number:", activationNum_ = named(numberEdit(9), "gsmActivationNum"));
    f->addRow("Failure report number:", failSms_ = named(new QLineEdit, "failSmsNumber"));
    f->addRow("Server response number:", responseSms_ = named(new QLineEdit, "serverResponseNumber"));
    autoRun_ = new QCheckBox("Device server runs automatically");
    autoRun_->setObjectName("serverAutoRun");
    f->addRow("", autoRun_);
    auto* run = new QHBoxLayout;
    run->addWidget(days_ = named(numberEdit(7), "runDays"));
    run->addWidget(new QLabel("days"));
    run->addWidget(hours_ = named(numberEdit(2), "runHours"));
    run->addWidget(new QLabel("hours"));
    run->addWidget(mins_ = named(numberEdit(2), "runMins"));
    run->addWidget(new QLabel("minutes"));
    run->addStretch(1);
    f->addRow("Run time:", run);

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
    f->addRow("MessageBird key:", birdKey_ = named(new QLineEdit, "msgBirdKey"));
    f->addRow("Aql key:", aqlKey_ = named(new QLineEdit, "aqlKey"));
    f->addRow("Originating number:", originator_ = named(new QLineEdit, "originatorNo"));
    birdRow_ = birdKey_;
    aqlRow_ = aqlKey_;
    originatorRow_ = originator_;
    connect(sms_, &QComboBox::currentIndexChanged, this, &ConnectNetworkGroup::showSmsProvider);
    return g;
}

void ConnectNetworkGroup::showSmsProvider(int index) {
    // The web services' keys and sender only matter while one of them is chosen.
    const bool web = index >= 2;
    for (QWidget* w : {birdRow_, aqlRow_, originatorRow_}) {
        if (!w) continue;
        if (auto* f = qobject_cast<QFormLayout*>(w->parentWidget()->layout())) f->setRowVisible(w, web);
    }
}

void ConnectNetworkGroup::reloadList(QComboBox* box, const data::GsmPresetFile* file, const std::string& current) {
    box->clear();
    if (file)
        for (const std::string& n : file->networkNames()) box->addItem(q(n));
    box->setCurrentText(q(current));
}

void ConnectNetworkGroup::fromSettings(const data::TKyRen& k) {
    serverFile_ = std::make_unique<data::GsmPresetFile>(k.sKRcommTCPIPcmndSaveFile);
    clientFile_ = std::make_unique<data::GsmPresetFile>(k.sKRcommTCPIPicmnSaveFile);
    // A file that cannot be made or read leaves its list empty; the page still works.
    shell::openPresetFile(*serverFile_, true);
    shell::openPresetFile(*clientFile_, false);
    setFields(shell::SettingsToConnectPage(k, *serverFile_, *clientFile_));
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
    showNetwork(f.network);
    failSms_->setText(q(f.failSmsNumber));
    responseSms_->setText(q(f.serverResponseNumber));
    autoRun_->setChecked(f.serverAutoRun);
    days_->setText(q(f.runTime.days));
    hours_->setText(q(f.runTime.hours));
    mins_->setText(q(f.runTime.mins));
    sms_->setCurrentIndex(f.smsService);
    showSmsProvider(f.smsService);
    birdKey_->setText(q(f.msgBirdKey));
    aqlKey_->setText(q(f.aqlKey));
    originator_->setText(q(f.originatorNo));
    voice_->setText(q(f.voiceNo));
}

shell::ConnectPageFields ConnectNetworkGroup::fields() const {
    shell::ConnectPageFields f;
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

void ConnectNetworkGroup::methodChanged(int method) {
    if (serverFile_ && clientFile_) showNetwork(shell::networkForMethod(method, fields(), *serverFile_, *clientFile_));
}

ConnectNetworkGroup::PresetTarget ConnectNetworkGroup::presetTarget() const {
    // The client list and file while the TCP/IP client is selected, else the server's.
    const bool client = method_() == data::COMMMETHOD_TCPCLIENT;
    QComboBox* box = client ? clientList_ : serverList_;
    return {(client ? clientFile_ : serverFile_).get(), box, box->currentText().trimmed().toStdString()};
}

bool ConnectNetworkGroup::addPreset() {
    const PresetTarget t = presetTarget();
    if (!t.file) return false;
    const std::string error = shell::addNetworkPreset(*t.file, t.name, network());
    presetNote_->setText(q(error.empty() ? "\"" + t.name + "\" saved" : error));
    if (!error.empty()) return false;
    reloadList(t.box, t.file, t.name);
    return true;
}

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
