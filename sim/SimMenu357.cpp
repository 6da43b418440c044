/*
 * Runs the menu as a state machine over single tones. at_ says whether the passcode is still
 * wanted, the top menu is open, or a value is being keyed, and keyed_ gathers tones until a "*"
 * closes a token. hear() sends each token to request() in the top menu or to value() in a
 * sub-menu, and hungUp() locks the menu again for the next call.
 */
#include "SimMenu357.h"

#include <cstdlib>

#include <fmt/format.h>

namespace kr::sim {

namespace {

// Accepts one to nine decimal digits, so atoi stays within int. An empty, longer or non-digit
// token counts as 0, so "12a*" sets 0.
int number(const std::string& digits) {
    if (digits.empty() || digits.size() > 9) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::atoi(digits.c_str());
}

}  // namespace

std::string SimMenu357::hear(char tone) {
    if (!cfg_.enabled) return {};
    if (at_ == At::Locked) {
        // At most 64 tones are kept while locked, and every "*" ends an attempt by clearing what
        // was gathered.
        if (keyed_.size() < 64) keyed_ += tone;
        if (tone != '*') return {};
        std::string keyed;
        keyed.swap(keyed_);
        const std::string menu = "357*";
        if (keyed.size() < menu.size() || keyed.compare(keyed.size() - menu.size(), menu.size(), menu) != 0) return {};
        // A panel number may come first: the passcode is what stands right before "357*".
        const std::string pin = keyed.substr(0, keyed.size() - menu.size());
        // Example: passcode "1234" with "91234357*" keyed gives pin "91234", whose last four tones
        // match. An empty passcode never unlocks.
        const bool pinOk = pin.size() >= passcode_.size() && !passcode_.empty() &&
                           pin.compare(pin.size() - passcode_.size(), passcode_.size(), passcode_) == 0;
        if (cfg_.wrongPin || !pinOk) return {};
        at_ = At::Top;
        return "0#";
    }
    if (tone == '#') {
        keyed_.clear();
        // Out of a sub-menu silently; in the top menu the controller says where it is.
        if (at_ != At::Top) {
            at_ = At::Top;
            return {};
        }
        return "0#";
    }
    if (tone != '*') {
        // Tokens are capped at 16 tones; any extra tones are dropped.
        if (keyed_.size() < 16) keyed_ += tone;
        return {};
    }
    std::string token;
    token.swap(keyed_);
    return at_ == At::Top ? request(token) : value(token);
}

std::string SimMenu357::request(const std::string& token) {
    if (!cfg_.hangUpOn.empty() && token == cfg_.hangUpOn) {
        hangUp_ = true;
        return {};
    }
    const std::string address = fmt::format("{}*{}*{}*{}*{}*", ip_[0], ip_[1], ip_[2], ip_[3], port_);
    if (token == "1") {
        at_ = At::SetIp;
        valuesTaken_ = 0;
        return "1#";
    }
    if (token == "2") return "2#" + address + "0#";
    if (token == "5") {
        at_ = At::SetDelay;
        return "5#";
    }
    if (token == "6") return fmt::format("6#{}*0#", delay_);
    if (token == "15") {
        at_ = At::SetPort;
        return "15#";
    }
    if (token == "16") return fmt::format("16#{}*0#", port_);
    if (token == "8") {
        // The target is stored before the neverConnects check, so lastGoNow() shows it even when
        // no call back follows.
        goNow_ = GoNow{fmt::format("{}.{}.{}.{}", ip_[0], ip_[1], ip_[2], ip_[3]), port_, delay_};
        if (!cfg_.neverConnects && onGoNow_) onGoNow_(*goNow_);
        return "8#";
    }
    return {};  // not a request of this menu
}

std::string SimMenu357::value(const std::string& token) {
    const int n = number(token);
    switch (at_) {
        case At::SetIp:
            // Five values arrive in the order a, b, c, d, port. None of them is applied until the
            // fifth arrives, and only then is "0#" answered.
            pending_[valuesTaken_++] = n;
            if (valuesTaken_ < 5) return {};
            for (int i = 0; i < 4; ++i) ip_[i] = pending_[i];
            port_ = pending_[4];
            at_ = At::Top;
            return "0#";
        case At::SetDelay:
            delay_ = n;
            at_ = At::Top;
            return "0#";
        case At::SetPort:
            port_ = n;
            at_ = At::Top;
            return "0#";
        default: return {};
    }
}

void SimMenu357::hungUp() {
    at_ = At::Locked;
    keyed_.clear();
}

}  // namespace kr::sim
