#include <fmt/format.h>

#include "cli/LinkMethods.h"
#include "data/settings/SerialLink.h"
#include "shell/ConnMethod.h"
#include "shell/LinkControls.h"

namespace kr::cli {

// The modem is on -p (and -b); the number comes from --phone or the settings. Whatever the
// modem will dial is checked here, so a number or passcode it cannot dial is refused before
// anything is sent.
std::string applyModemOptions(const GlobalOptions& opts, int method, data::TKyRen& k) {
    const auto slot = static_cast<std::size_t>(method);
    if (opts.portGiven) {
        if (opts.port.empty()) return "the modem's port given is empty";
        k.sKRcommIFacePort[slot] = opts.port;
    }
    if (opts.baudGiven) {
        if (const auto index = data::baudIndexFromRate(opts.baud)) k.nKRcommIFaceBaud[slot] = *index;
    }
    if (!opts.phone.empty()) k.sKRcommPhoneNo = opts.phone;
    if (k.sKRcommPhoneNo.empty()) return "give --phone NUMBER: the number the modem dials";
    if (!shell::isDialable(k.sKRcommPhoneNo))
        return fmt::format("telephone number \"{}\" refused: a modem dials only digits, +, *, # and ,",
                           k.sKRcommPhoneNo);
    // The landline modem dials the panel number and the passcode as tones.
    if (method == shell::CONNMETHOD_LANDLINE) {
        if (!k.sKRcommPanelNo.empty() && !shell::isDialable(k.sKRcommPanelNo))
            return "the panel number refused: a modem dials only digits, +, *, # and ,";
        if (opts.passcodeGiven && !shell::isDialable(opts.passcode))
            return "passcode refused: the landline modem dials it, so only digits, +, *, # and , are allowed";
    }
    return {};
}

}  // namespace kr::cli
