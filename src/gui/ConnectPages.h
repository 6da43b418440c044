#pragma once
// The Connect topic's "Communication Methods", "Login Details" and "Progress" pages: each
// control shows one settings field and collects it back (fromSettings / toSettings), the
// conversions being the toolkit-free form's (shell::ConnectPageFields). The connect and
// logout actions are the window's; these pages hold the fields, the PC modem panel, the
// adapter search and the login's serial number lookup.
#include <QWidget>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "data/settings/KyRen.h"
#include "data/settings/SettingsIo.h"
#include "shell/ConnectPageForm.h"
#include "shell/Topics.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kr::gui {

class AdapterSearchPanel;
class ConnectModemPanel;
class ConnectNetworkGroup;
class LoginLookup;
using data::TKyRen;

class ConnectPages : public QObject {
    Q_OBJECT
public:
    explicit ConnectPages(const TKyRen& k, QObject* parent = nullptr);

    QWidget* methodsPage() const { return methods_; }
    QWidget* loginPage() const { return login_; }
    QWidget* progressPage() const { return progress_; }

    void fromSettings(const TKyRen& k);
    void toSettings(TKyRen& k) const;
    // The fields as the page holds them, and putting a form into the page.
    shell::ConnectPageFields fields() const;
    void setFields(const shell::ConnectPageFields& f);
    // The serial ports offered by the port lists (the stored or typed port stays).
    void setPorts(const QStringList& ports);
    // The selected method (an index of the settings' method numbering), -1 when none.
    int selectedMethod() const;
    // Connect controls (method selector, port and login fields) usable or not.
    void setConnectEnabled(bool enabled);
    // Clears the login fields (not remembered after a link).
    void clearLogin();

    QPushButton* connectButton() const { return connect_; }
    QPushButton* logoutButton() const { return logout_; }
    QProgressBar* progressBar() const { return bar_; }
    QPlainTextEdit* log() const { return log_; }
    QComboBox* methodSelector() const { return selector_; }
    QLineEdit* passcodeEdit() const { return passcode_; }
    QLineEdit* serialEdit() const { return serial_; }
    QLineEdit* dialSerialEdit() const { return dialSerial_; }

    // The window's settings, whose base folders the typed serial numbers are looked up in,
    // and what opens a file chosen in the quick-file window.
    void setSite(const data::SettingsState* state, std::function<void(const std::string&)> openFile);
    ConnectNetworkGroup& network() const { return *network_; }
    ConnectModemPanel& modemPanel() const { return *modem_; }
    AdapterSearchPanel& adapterSearch() const { return *adapters_; }
    LoginLookup& loginLookup() const { return *lookup_; }
    // "Test HTTP path": the button's state follows the engine's HTTP test server.
    QPushButton* httpTestButton() const { return httpTest_; }
    void httpTestState(const std::string& statusLine);
    // "Copy to clipboard": the SMS text to copy, shown selected (and put on the clipboard).
    void setSmsCopy(const std::string& text);

signals:
    void connectClicked();
    void logoutClicked();
    void httpTestClicked();
    // "Send SMS kickoff then start server listening".
    void smsKickOffClicked();
    // One of the command SMS buttons (a shell::SmsItem).
    void smsCommandClicked(int item);

private:
    void buildMethods(const TKyRen& k);
    // Shows the groups of the chosen method only.
    void showGroups();
    void buildLogin();
    void addSmsActions(QFormLayout* f);
    QComboBox* addList(QFormLayout* f, const char* label, const char* const* items, int count);

    // The serial line group of one method.
    struct LineWidgets {
        QComboBox *port = nullptr, *baud = nullptr, *parity = nullptr, *data = nullptr, *stop = nullptr;
        QLineEdit* idle = nullptr;
    };

    QWidget *methods_, *login_, *progress_;
    QComboBox* selector_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<std::pair<QWidget*, shell::ConnGroup>> groups_;
    std::vector<int> methodIndex_;  // selector entry -> method number
    std::array<LineWidgets, 3> lines_;
    std::vector<QWidget*> connectControls_;
    QComboBox* kickOff_ = nullptr;
    QLineEdit *serverAddr_ = nullptr, *serverPort_ = nullptr, *serverIdle_ = nullptr, *publicAddr_ = nullptr,
              *publicPort_ = nullptr;
    QLineEdit *clientAddr_ = nullptr, *clientPort_ = nullptr, *clientIdle_ = nullptr, *remoteAddr_ = nullptr,
              *remotePort_ = nullptr;
    QLineEdit *joipAddr_ = nullptr, *joipPort_ = nullptr, *joipPassword_ = nullptr, *joipIdle_ = nullptr;
    QLineEdit *serial_ = nullptr, *passcode_ = nullptr, *phone_ = nullptr, *panel_ = nullptr, *dialSerial_ = nullptr,
              *dialPasscode_ = nullptr;
    QCheckBox* remember_ = nullptr;
    std::vector<QLineEdit*> loginFields_;
    QPushButton *connect_ = nullptr, *logout_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    ConnectNetworkGroup* network_ = nullptr;
    ConnectModemPanel* modem_ = nullptr;
    AdapterSearchPanel* adapters_ = nullptr;
    LoginLookup* lookup_ = nullptr;
    QPushButton* httpTest_ = nullptr;
    QLineEdit* smsCopy_ = nullptr;
    QLabel* httpState_ = nullptr;
};

}  // namespace kr::gui
