#pragma once
// The controller's reading of a command SMS: its passcode, the PC-menu code 60743 and the
// menu items with their values, all separated by the character that follows the passcode.
// A kick-off (items 841 address and 843 port) makes the controller call the PC's server
// once its retry interval (item 803) has passed.
//
// SMS reach the controller's GSM module from the PC's GSM modem (SimModem) or, for the SMS
// web services, from the mobile network: with --sms-listen PORT the network delivers them
// on 127.0.0.1:PORT, one text a line (the end-to-end tests' fake web service does so).
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "SimMenu357.h"

namespace kr::sim {

// The call a kick-off SMS asks for; nothing for another SMS or a wrong passcode.
std::optional<GoNow> smsKickOff(std::string_view text, std::string_view passcode);

// The mobile network's deliveries to the controller's module: a listener on 127.0.0.1 whose
// every line received is one SMS text.
class SmsInbox {
public:
    explicit SmsInbox(std::function<void(const std::string&)> onSms) : onSms_(std::move(onSms)) {}
    ~SmsInbox();
    SmsInbox(const SmsInbox&) = delete;
    SmsInbox& operator=(const SmsInbox&) = delete;
    // Listens on 127.0.0.1:port; false with a text when it cannot.
    bool start(int port, std::string& error);

private:
    void serve();
    std::function<void(const std::string&)> onSms_;
    std::atomic<bool> stop_{false};
    int fd_ = -1;
    std::thread thread_;
};

}  // namespace kr::sim
