// Character I/O of the engine: the serial port it owns and the carriers the TCP/IP links
// attach, the send-text routine, and opening and closing the serial port.
#include <fmt/format.h>

#include "common/CodePage.h"
#include "link/KrLink.h"
#include "platform/PortName.h"
#include "platform/SerialPort.h"

namespace kr {

namespace {
constexpr int kNoCarrier = -13;  // no carrier open
constexpr int kNothingWaiting = -100;
constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;
}  // namespace

void TKrLink::attachCarrier(LinkCarrier which, IPort* port) {
    carriers_[static_cast<int>(which)] = port;
    if (which == LinkCarrier::Serial) return;
    bool any = false;
    for (IPort* p : carriers_) any = any || (p && p->isOpen());
    bKrLinkPortActive = any;
}

// Every open carrier gets the character. 1 when at least one took it, -1 when a queue
// refused it (full: the caller hears of it), -13 when nothing is open.
int TKrLink::KrIoPutc(std::uint8_t c) {
    int result = kNoCarrier;
    bool refused = false;
    for (int i = 0; i < static_cast<int>(LinkCarrier::Count); ++i) {
        IPort* p = carriers_[i];
        if (!p) continue;
        if (i == static_cast<int>(LinkCarrier::Serial) ? !FbPortOpen.load() : !p->isOpen()) continue;
        if (p->putc(c))
            result = 1;
        else
            refused = true;
    }
    return refused ? -1 : result;
}

// The last open carrier in LinkCarrier order gives the received characters; the others are
// not read (and so lose nothing) while it is open.
static IPort* receivingCarrier(const std::array<IPort*, static_cast<int>(LinkCarrier::Count)>& carriers,
                               bool serialOpen) {
    IPort* last = nullptr;
    for (int i = 0; i < static_cast<int>(LinkCarrier::Count); ++i) {
        IPort* p = carriers[i];
        if (!p) continue;
        if (i == static_cast<int>(LinkCarrier::Serial) ? serialOpen : p->isOpen()) last = p;
    }
    return last;
}

int TKrLink::KrIoGetc() {
    IPort* p = receivingCarrier(carriers_, FbPortOpen.load());
    if (!p) return kNoCarrier;
    const int c = p->getc();
    return c < 0 ? kNothingWaiting : c;
}

int TKrLink::KrIoRxQue() {
    IPort* p = receivingCarrier(carriers_, FbPortOpen.load());
    if (!p) return kNoCarrier;
    const std::size_t n = p->rxCount();
    return n == 0 ? kNothingWaiting : static_cast<int>(std::min<std::size_t>(n, 1u << 30));
}

void TKrLink::setBinaryUse(bool on) {
    binaryUse_ = on;
    for (IPort* p : carriers_)
        if (p) p->setBinaryUse(on);
}

void TKrLink::flushBinary() {
    for (IPort* p : carriers_)
        if (p) p->flushBinary();
}

std::size_t TKrLink::putBinary(const std::uint8_t* data, std::size_t n) {
    const bool wasBinary = binaryUse_;
    if (!wasBinary) setBinaryUse(true);
    std::size_t refused = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (KrIoPutc(data[i]) == -1) ++refused;
    flushBinary();
    if (!wasBinary) setBinaryUse(false);
    return refused;
}

std::size_t TKrLink::putText(const std::string& text) {
    std::size_t replaced = 0;
    const std::string wire = utf8ToCp1252(text, &replaced);
    std::size_t refused = 0;
    for (char ch : wire)
        if (KrIoPutc(static_cast<std::uint8_t>(ch)) == -1) ++refused;
    if (replaced > 0) log(fmt::format("ERR: {} characters cannot be sent in Windows-1252, sent as \"?\"", replaced), 5);
    if (refused > 0) log(fmt::format("ERR: transmit queue full, {} characters not sent", refused), 5);
    return wire.size() - refused;
}

void TKrLink::sendText(const std::string& text, int cls) {
    if (!bKrLinkPortActive.load() || text.empty()) return;
    putText(text);
    if (text.size() == 1) {
        // Single characters (ESC, CTRL-Z ...) are not logged, except flow control.
        if (text[0] == static_cast<char>(kXoff)) log("<XOFF>", cls);
        if (text[0] == static_cast<char>(kXon)) log("<XON>", cls);
    } else {
        log(text, cls);
    }
}

std::string TKrLink::serialSettingsText() const {
    return fmt::format("{},{},{},{},{}", baudCodeText(BaudRate()), parityCodeText(Parity()),
                       dataBitsCodeText(DataBits()), stopBitsCodeText(StopBits()),
                       FbKrLinkIFaceFlow.load() ? "hw" : "no");
}

bool TKrLink::openSerialPort(bool hwFlow, bool report) {
    bKrLinkRxOFF = false;
    const std::string device = portDevicePath(PortName());
    if (!serial_ && portFactory_) serial_ = portFactory_();
    std::string error = serial_ ? std::string() : std::string("no serial port available");
    SerialSettings settings;
    settings.device = device;
    settings.baud = BaudRate();
    settings.parity = Parity();
    settings.dataBits = DataBits();
    settings.stopBits = StopBits();
    settings.flow = hwFlow;
    if (serial_ && serial_->isOpen()) serial_->close();
    if (!serial_ || !serial_->open(settings, error)) {
        if (report) {
            const std::string text = portOpenFailedText(device);
            statusLine(text);
            log(text, 5);
            if (!error.empty()) log("ERR: " + error, 5);
        }
        bKrLinkErr = true;
        bKrLinkPortActive = false;
        return false;
    }
    carriers_[static_cast<int>(LinkCarrier::Serial)] = serial_.get();
    std::string warning;
    if (!serial_->setDtr(true, warning) && report && !warning.empty()) log(warning, 0);
    warning.clear();
    if (!serial_->setRts(true, warning) && report && !warning.empty()) log(warning, 0);
    bKrLinkPortActive = true;
    if (report) {
        statusLine(portOpenedText(device));
        log(portOpenedLogText(device, hwFlow), 0);
    }
    bKrLinkOk = true;
    return true;
}

// Reports what the serial port noticed on its own thread, and ends the link when the
// device itself has gone (a USB lead pulled out): bytes can no longer reach the
// controller, so waiting for answers would only end in time-outs.
void TKrLink::portHealthStep() {
    if (!serial_ || !serial_->isOpen()) return;
    for (const std::string& w : serial_->takeWarnings()) log("ERR: " + w, 5);
    const TLinkState s = state();
    if (!serial_->deviceLost() || s == LSTATE_IDLE || s == LSTATE_WAITIDLE) return;
    fail(fmt::format("ERR: {} has gone away", portDevicePath(PortName())), portClosedText(portDevicePath(PortName())));
    setState(LSTATE_IDLE);
}

bool TKrLink::closeSerialPort() {
    if (!serial_ || !serial_->isOpen()) return false;
    const bool wasLinkPort = bKrLinkPortActive.load() && FbPortOpen.load();
    std::string warning;
    serial_->setDtr(false, warning);
    serial_->setRts(false, warning);
    serial_->close();
    carriers_[static_cast<int>(LinkCarrier::Serial)] = nullptr;
    bool any = false;
    for (IPort* p : carriers_) any = any || (p && p->isOpen());
    bKrLinkPortActive = any;
    return wasLinkPort;
}

}  // namespace kr
