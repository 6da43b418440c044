#pragma once
// The serial number lookup of the "Login Details" page. Typing into either serial number
// field empties its passcode and looks the number up under the base folders 1.5 s after
// the last key; pasting keeps the digits alone and looks up at once. An indicator beside
// each field shows the outcome (green found, magenta not found, hidden when base folders
// are not used), and "Site files..." opens the quick-file window on the folder found.
#include <QObject>

#include <functional>
#include <string>

#include "data/settings/SettingsIo.h"
#include "shell/SerialLookup.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kr::gui {

class LoginLookup final : public QObject {
public:
    struct Field {
        QLineEdit* serial;
        QLineEdit* passcode;
        QLabel* indicator;
    };
    // `opened` gets the file chosen in the quick-file window.
    LoginLookup(Field lead, Field dial, QPushButton* files, QObject* parent = nullptr);

    // Where the base folders and their settings come from (the window's settings).
    void setSource(const data::SettingsState* state) { state_ = state; }
    void setOpenFile(std::function<void(const std::string&)> opened) { opened_ = std::move(opened); }

    // Runs a pending lookup now (the timer's work).
    void lookUpNow();
    const shell::SerialLookup& result() const { return result_; }
    const std::string& editedSerial() const { return edited_; }
    // Forgets the serial number (a connection file gave one, or the fields were cleared).
    void clear();
    // Opens the quick-file window on the folder found (modal).
    void openQuickFile();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void edited(const Field& f, const QString& text, bool pasted);
    void show();

    Field lead_, dial_;
    QPushButton* files_;
    QTimer* timer_;
    const data::SettingsState* state_ = nullptr;
    std::function<void(const std::string&)> opened_;
    std::string edited_;
    shell::SerialLookup result_;
};

}  // namespace kr::gui
