/*
 * Bridges the controller's serial line to the simulated CAN bus. While it is active, CanPassTask
 * holds the line: each raw byte goes through FrameReader, which rebuilds frames and checks their
 * CRC-16/XMODEM, and good frames are delivered to the bus. poll then advances key presses and tags
 * and writes each frame the bus has due back to the line through frameBytes. loadCanBus and canBus
 * make the bus from the configuration once per controller.
 */
#include "CanPass.h"

#include <array>

#include "CanDtag.h"
#include "CanModuleKeys.h"
#include "Controller.h"
#include "common/Crc16.h"

namespace kr::sim {

namespace {

constexpr std::uint8_t kStart = 0x02;

// The controller's own frame reader: start byte, identifier, length, data, check code.
class FrameReader {
public:
    enum class Got { Nothing, Frame, BadCrc };

    // Bytes before a start byte are skipped. A frame is start, identifier, length and data, then
    // two check bytes, so a frame with 2 data bytes completes at byte 8 (2 + 6). A length above 8
    // restarts the search.
    Got take(std::uint8_t b, CanBusFrame& out) {
        if (n_ == 0 && b != kStart) return Got::Nothing;
        buf_[n_++] = b;
        if (n_ == 4 && buf_[3] > 8) {
            n_ = 0;
            return Got::Nothing;
        }
        if (n_ < 4 || n_ < static_cast<std::size_t>(buf_[3]) + 6) return Got::Nothing;
        const std::size_t len = buf_[3];
        n_ = 0;
        // The check covers every byte before it, start byte included, and is compared high byte
        // first.
        const std::uint16_t crc = crc16Xmodem(buf_.data(), len + 4);
        if (buf_[4 + len] != (crc >> 8) || buf_[5 + len] != (crc & 0xFF)) return Got::BadCrc;
        out.id = static_cast<std::uint16_t>(buf_[1] << 8 | buf_[2]);
        out.data.assign(buf_.begin() + 4, buf_.begin() + 4 + static_cast<std::ptrdiff_t>(len));
        return Got::Frame;
    }

private:
    // The longest frame needs 8 data bytes plus 6 framing bytes.
    std::array<std::uint8_t, 14> buf_{};
    std::size_t n_ = 0;
};

std::string frameBytes(const CanBusFrame& f, bool damage) {
    std::string s;
    s += static_cast<char>(kStart);
    s += static_cast<char>(f.id >> 8);
    s += static_cast<char>(f.id & 0xFF);
    s += static_cast<char>(f.data.size());
    for (std::uint8_t b : f.data) s += static_cast<char>(b);
    std::uint16_t crc = crc16Xmodem(s);
    // A damaged frame keeps its layout but carries a wrong check code, so the receiver counts a
    // CRC error.
    if (damage) crc ^= 0x5A5A;
    s += static_cast<char>(crc >> 8);
    s += static_cast<char>(crc & 0xFF);
    return s;
}

class CanPassTask final : public Task {
public:
    void start(Controller& ctl) override { canBus(ctl).passEntered(); }
    // Raw bytes keep the controller from treating 11 and 13 as flow control inside frames.
    bool takesRawBytes() const override { return true; }

    void input(Controller& ctl, std::uint8_t c) override {
        CanBusState& st = ctl.state().can;
        CanBusFrame f;
        switch (reader_.take(c, f)) {
            case FrameReader::Got::Nothing: return;
            case FrameReader::Got::BadCrc: ++st.badCrc; return;
            case FrameReader::Got::Frame: break;
        }
        ++st.framesIn;
        // The exit frame is matched only after the CRC check, so a corrupted exit frame is just
        // counted as bad.
        if (f.id == 0 && f.data.size() == 1 && f.data[0] == 0x7F) {
            ctl.openMainMenu();  // its title holds "MAIN MENU"
            finish();
            return;
        }
        st.bus.deliver(f, ctl.nowMs());
        poll(ctl);  // a reply due at once goes with this answer
    }

    void poll(Controller& ctl) override {
        CanBusState& st = ctl.state().can;
        pollKeyPresses(st.bus, ctl.nowMs());
        pollDtags(st.bus, ctl.nowMs());
        std::vector<bool> damaged;
        // damaged runs parallel to frames, one flag for each frame.
        const auto frames = st.bus.due(ctl.nowMs(), damaged);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ctl.say(frameBytes(frames[i], damaged[i]));
            ++st.framesOut;
        }
    }

private:
    FrameReader reader_;
};

}  // namespace

bool loadCanBus(Controller& ctl, std::string& error) {
    CanBusState& st = ctl.state().can;
    if (st.made) return true;
    if (!makeCanBus(ctl.config().can, st.bus, error)) return false;
    st.made = true;
    return true;
}

CanBus& canBus(Controller& ctl) {
    std::string ignored;
    // The error is dropped, so when the bus cannot be made the caller gets the bus object unmade.
    loadCanBus(ctl, ignored);
    return ctl.state().can.bus;
}

std::unique_ptr<Task> makeCanPassTask() { return std::make_unique<CanPassTask>(); }

}  // namespace kr::sim
