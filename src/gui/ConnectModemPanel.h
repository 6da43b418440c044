#pragma once
// The PC modem's panel on the "Communication Methods" page: the modem found on the port
// (its type and line settings), its last message (the network registration among them)
// and the signal as a level text with bars. The engine's modem notifications arrive here
// on the window's thread, while a link is up or the modem is being looked after.
#include <QGroupBox>

#include <string>

class QLabel;
class QProgressBar;

namespace kr::gui {

class ConnectModemPanel final : public QGroupBox {
public:
    explicit ConnectModemPanel(QWidget* parent = nullptr);

    void modemPortLabel(const std::string& text);
    void modemMessage(const std::string& text);
    // level: "" when unknown; bars 0..4.
    void modemSignal(const std::string& level, int bars);
    // Back to "no modem" (the link ended).
    void reset();

    QString typeText() const;
    QString messageText() const;
    QString signalText() const;
    int bars() const;

private:
    QLabel *type_, *message_, *signal_;
    QProgressBar* bars_;
};

}  // namespace kr::gui
