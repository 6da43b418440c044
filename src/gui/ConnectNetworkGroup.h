#pragma once
// The Connect topic's fields beyond the serial lines, addresses, ports and logins: the
// server's automatic addresses, contact time-out and retries, the mobile network given to
// the controller with its two preset lists, the controller server's run time, the SMS
// service and the voice number. They are shown and collected through the toolkit-free
// form (shell::ConnectPageFields).
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "data/settings/GsmPresets.h"
#include "data/settings/KyRen.h"
#include "shell/ConnectPageForm.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kr::gui {

// The Connect pages' edits: a named text edit, and one taking at most `maxDigits` digits.
QLineEdit* connectTextEdit(const char* name);
QLineEdit* connectNumberEdit(const char* name, int maxDigits);

class ConnectNetworkGroup final : public QObject {
public:
    // `method` tells which method the page's selector shows (for the preset buttons).
    ConnectNetworkGroup(std::function<int()> method, QObject* parent = nullptr);

    // Rows for the TCP/IP server group, the TCP/IP client group and the login page.
    void addServerRows(QFormLayout* f);
    void addClientRows(QFormLayout* f);
    void addLoginRows(QFormLayout* f);
    // Whole groups: the mobile network and the SMS service.
    QGroupBox* networkGroup();
    QGroupBox* smsGroup();

    // Reads the preset files named in `k` and shows this group's fields of `k`; the whole
    // form is returned for the rest of the page.
    shell::ConnectPageFields fromSettings(const data::TKyRen& k);
    // This group's fields (the others of the form as given).
    shell::ConnectPageFields fields(shell::ConnectPageFields f = {}) const;
    void setFields(const shell::ConnectPageFields& f);
    // The selector chose another method: its network preset is shown.
    void methodChanged(int method);
    // The preset buttons (the selected method's list and file).
    bool addPreset();
    bool deletePreset();

    QComboBox* serverNetworks() const { return serverList_; }
    QComboBox* clientNetworks() const { return clientList_; }
    QLabel* presetNote() const { return presetNote_; }

private:
    struct PresetTarget {
        data::GsmPresetFile* file;
        QComboBox* box;
        std::string name;
    };
    PresetTarget presetTarget() const;
    void showNetwork(const shell::NetworkFields& n);
    shell::NetworkFields network() const;
    void showSmsProvider(int index);
    void reloadList(QComboBox* box, const data::GsmPresetFile* file, const std::string& current);

    std::function<int()> method_;
    std::unique_ptr<data::GsmPresetFile> serverFile_, clientFile_;
    QCheckBox *serverAuto_ = nullptr, *clientAuto_ = nullptr, *publicLookup_ = nullptr;
    QLineEdit *contact_ = nullptr, *retries_ = nullptr, *interval_ = nullptr;
    QComboBox *serverList_ = nullptr, *clientList_ = nullptr;
    QLineEdit *protocol_ = nullptr, *apn_ = nullptr, *timeout_ = nullptr, *user_ = nullptr, *pass_ = nullptr,
              *activation_ = nullptr, *activationNum_ = nullptr;
    QComboBox* auth_ = nullptr;
    QLineEdit *failSms_ = nullptr, *responseSms_ = nullptr;
    QCheckBox* autoRun_ = nullptr;
    QLineEdit *days_ = nullptr, *hours_ = nullptr, *mins_ = nullptr;
    QLabel* presetNote_ = nullptr;
    QComboBox* sms_ = nullptr;
    QLineEdit *birdKey_ = nullptr, *aqlKey_ = nullptr, *originator_ = nullptr;
    QWidget *birdRow_ = nullptr, *aqlRow_ = nullptr, *originatorRow_ = nullptr;
    QLineEdit* voice_ = nullptr;
};

}  // namespace kr::gui
