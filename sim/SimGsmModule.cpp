/*
 * Simulates the controller's pass-through to its GSM module, entered with PC command 2015.
 * GsmPassTask takes raw bytes and runs a phase machine: it asks for an entry, waits out the speed
 * switch after "6" or "7", then plays the module. The module answers AT file-system, camera,
 * XMODEM-send and raw-receive commands over the files and folders kept in the controller's gsm
 * state. A CR on an empty line after a second of silence hands control back to the controller's
 * prompt, where "3" ends the task after a short delay. Inside the module phase, a mode field
 * decides whether bytes are AT text, XMODEM replies or upload data.
 */
#include "SimGsmModule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <utility>

#include "Controller.h"
#include "PcCommands.h"
#include "SimGsmModuleJpeg.h"
#include "common/Crc16.h"

namespace kr::sim {

namespace {

constexpr char kCr = '\r';
constexpr std::uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kSub = 0x1A;
constexpr std::int64_t kSwitchMs = 500;    // the controller's speed switch
constexpr std::int64_t kBreakQuietMs = 1000;  // silence that stands for a break on a pty
constexpr std::int64_t kCloseMs = 300;     // the repeated "3" is swallowed this long

std::string okLine() { return "\r\nOK\r\n"; }
std::string errorLine() { return "\r\nERROR\r\n"; }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A picture of `size` bytes: the camera's JPEG with comment segments of varied bytes
// after its start marker, so every picture differs and stays a JPEG.
std::string cameraPicture(int size, int serial) {
    const std::string jpeg(reinterpret_cast<const char*>(kCameraJpeg), sizeof kCameraJpeg);
    // When the requested size leaves 4 or fewer bytes beyond the stored JPEG, that JPEG comes back
    // unchanged, even if it is larger than asked.
    if (size <= static_cast<int>(jpeg.size()) + 4) return jpeg;
    std::string out = jpeg.substr(0, 2);
    // This is a xorshift32 seed tied to the picture number, so each number gets its own filler
    // bytes and the same number always gets the same bytes.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(serial) * 7919u;
    std::size_t fill = static_cast<std::size_t>(size) - jpeg.size();
    while (fill > 0) {
        // A comment segment's body is capped at 65533 bytes so its length field (body+2) fits 16
        // bits. Example: a size 100 bytes over the JPEG gives one segment with a 96-byte body, and
        // fill drops to 0.
        const std::size_t body = std::min<std::size_t>(fill < 4 ? 0 : fill - 4, 65533);
        if (body == 0) {  // too little room for another segment: stretch the last one
            break;
        }
        out += '\xFF';
        out += '\xFE';
        // The big-endian length counts its own two bytes as well as the body.
        out += static_cast<char>((body + 2) >> 8);
        out += static_cast<char>((body + 2) & 0xFF);
        for (std::size_t i = 0; i < body; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out += static_cast<char>(x & 0xFF);
        }
        fill -= body + 4;
    }
    // The filler segments sit right after the two-byte start marker, ahead of the rest of the
    // original JPEG.
    return out + jpeg.substr(2);
}

// Takes every byte raw for its whole life, because XMODEM replies and uploads carry control bytes
// and CRs that line handling must not swallow.
class GsmPassTask final : public Task {
public:
    void start(Controller& ctl) override {
        ctl.say("\r\nVA[");
        phase_ = Phase::Entry;
    }
    bool takesRawBytes() const override { return true; }

    void input(Controller& ctl, std::uint8_t c) override {
        // The quiet time is taken before lastInputMs_ is updated, so it is the gap since the
        // previous byte; the first byte measures from 0.
        const std::int64_t quiet = ctl.nowMs() - lastInputMs_;
        lastInputMs_ = ctl.nowMs();
        switch (phase_) {
            case Phase::Entry: return entry(ctl, c);
            case Phase::Switching: return;  // the repeated entry, and nothing else, arrives now
            case Phase::Module:
                // A lone CR with no pending text after at least kBreakQuietMs of silence stands in
                // for the break that leaves the module. Any other CR ends an AT line.
                if (c == kCr && quiet >= kBreakQuietMs && line_.empty()) return leaveModule(ctl);
                return module(ctl, c);
            case Phase::Controller: return controller(ctl, c);
            case Phase::Closing: return;
        }
    }

    void poll(Controller& ctl) override {
        // poll drives the timed phases. The speed switch ends kSwitchMs after the entry and resets
        // the module to AT mode; closing finishes the task kCloseMs after "3".
        if (phase_ == Phase::Switching && ctl.nowMs() >= phaseAt_) {
            phase_ = Phase::Module;
            mode_ = Mode::At;
            line_.clear();
        }
        if (phase_ == Phase::Closing && ctl.nowMs() >= phaseAt_) finish();
    }

private:
    enum class Phase { Entry, Switching, Module, Controller, Closing };
    enum class Mode { At, XmodemWaitC, XmodemWaitAck, XmodemWaitEotAck, Raw };

    GsmModuleStore& store(Controller& ctl) { return ctl.state().gsm; }

    // Builds a line up to CR, ignoring LF and NUL. Text past 4096 characters is dropped, and
    // std::exchange hands the line out while leaving line_ empty for the next one.
    bool takeLine(std::uint8_t c, std::string& done) {
        if (c == '\n' || c == 0) return false;
        if (c != kCr) {
            if (line_.size() < 4096) line_ += static_cast<char>(c);
            return false;
        }
        done = std::exchange(line_, {});
        return true;
    }

    void entry(Controller& ctl, std::uint8_t c) {
        std::string l;
        if (!takeLine(c, l)) return;
        // "6" and "7" both lead into the module the same way. "3" returns straight to the
        // controller's prompt, and anything else is asked for again.
        if (l == "6" || l == "7") {
            phase_ = Phase::Switching;
            phaseAt_ = ctl.nowMs() + kSwitchMs;
        } else if (l == "3") {
            ctl.pcPrompt();
            finish();
        } else {
            ctl.say("\r\nVA[");
        }
    }

    void leaveModule(Controller& ctl) {
        phase_ = Phase::Controller;
        mode_ = Mode::At;
        line_.clear();
        ctl.say("\r\nPC[");
    }

    void controller(Controller& ctl, std::uint8_t c) {
        std::string l;
        if (!takeLine(c, l)) return;
        // "2016" only gets a fresh VA[ prompt; the phase stays at the controller.
        if (l == "2016") {
            ctl.say("\r\nVA[");
        } else if (l == "3") {
            phase_ = Phase::Closing;
            phaseAt_ = ctl.nowMs() + kCloseMs;
        } else {
            ctl.say("\r\nPC[");
        }
    }

    // ---- the module --------------------------------------------------------------------

    void module(Controller& ctl, std::uint8_t c) {
        switch (mode_) {
            // Only AT mode falls through to the echo and line handling; the XMODEM and raw modes
            // consume each byte without echoing it.
            case Mode::At: break;
            case Mode::Raw: return rawByte(ctl, c);
            case Mode::XmodemWaitC:
                if (c == 'C') sendPacket(ctl);
                else if (c == kCan) mode_ = Mode::At;
                return;
            case Mode::XmodemWaitAck: return packetAnswer(ctl, c);
            case Mode::XmodemWaitEotAck:
                if (c == kAck) mode_ = Mode::At;
                else if (c == kNak) ctl.say(std::string(1, static_cast<char>(kEot)));
                return;
        }
        ctl.say(std::string(1, static_cast<char>(c)));  // echo
        std::string l;
        if (!takeLine(c, l)) return;
        command(ctl, l);
    }

    // A name as the module takes it: "C:..." is whole, "/..." starts at the current
    // drive's root, anything else is in the current folder.
    std::string resolve(const std::string& name) const {
        std::string path = name;
        // With cwd_ "C:/Picture", "a.jpg" becomes "C:/Picture/a.jpg" and "/a.jpg" becomes
        // "C:/a.jpg". Doubled slashes collapse and trailing ones are removed, but "C:" itself is
        // kept.
        if (!startsWith(path, "C:"))
            path = (path.rfind('/', 0) == 0 ? cwd_.substr(0, 2) : cwd_ + "/") + path;
        for (std::size_t i = path.find("//"); i != std::string::npos; i = path.find("//")) path.erase(i, 1);
        while (path.size() > 2 && path.back() == '/') path.pop_back();
        return path;
    }

    // "*.*" (also written "\*.*") deletes every file of the current folder.
    void deleteFiles(Controller& ctl, const std::string& name) {
        GsmModuleStore& st = store(ctl);
        if (name == "*.*" || name == "\\*.*") {
            const std::string prefix = cwd_ + "/";
            for (auto it = st.files.begin(); it != st.files.end();) {
                // Only direct children are deleted; a path with another slash past the prefix lies
                // in a subfolder and is kept.
                const bool here = startsWith(it->first, prefix) && it->first.find('/', prefix.size()) == std::string::npos;
                it = here ? st.files.erase(it) : std::next(it);
            }
            return ctl.say(okLine());
        }
        // A single name deletes one file; when erase removes nothing, the answer is ERROR.
        if (st.files.erase(resolve(name)) == 0) return ctl.say(errorLine());
        ctl.say(okLine());
    }

    void command(Controller& ctl, const std::string& l) {
        const SimGsmConfig& cfg = ctl.config().gsm;
        if (l.empty()) return;
        // The fault prefixes are checked before any real command, so a configured prefix shadows
        // every command it matches. The silent one gets no answer at all.
        if (!cfg.silentCommand.empty() && startsWith(l, cfg.silentCommand)) return;
        if (!cfg.errorCommand.empty() && startsWith(l, cfg.errorCommand)) return ctl.say(errorLine());
        if (!cfg.goodbyeCommand.empty() && startsWith(l, cfg.goodbyeCommand)) {
            // The controller drops the pass-through and logs out; the module never answers.
            ctl.logout("\r\nGoodbye\r\n");
            return finish();
        }
        GsmModuleStore& st = store(ctl);
        auto arg = [&](std::string_view cmd) { return l.substr(cmd.size()); };
        if (l == "AT") return ctl.say(okLine());
        // netScanAnswer sees the text after the first two characters in upper case, and any answer
        // it gives is the whole reply.
        if (l.size() > 2) {
            std::string up = l.substr(2);
            std::transform(up.begin(), up.end(), up.begin(), [](unsigned char ch) { return std::toupper(ch); });
            if (auto scan = netScanAnswer(up, cfg.netScan)) return ctl.say(*scan);
        }
        if (startsWith(l, "AT+FSCD=")) {
            const std::string path = resolve(arg("AT+FSCD="));
            // The target must already be listed in the folders.
            if (!st.folders.count(path)) return ctl.say(errorLine());
            cwd_ = path;
            return ctl.say(okLine());
        }
        if (startsWith(l, "AT+FSMKDIR=")) {
            const std::string path = resolve(arg("AT+FSMKDIR="));
            // A name already taken by a folder or a file is refused; the parent folder is not
            // checked.
            if (st.folders.count(path) || st.files.count(path)) return ctl.say(errorLine());
            st.folders.insert(path);
            return ctl.say(okLine());
        }
        if (startsWith(l, "AT+FSDEL=")) return deleteFiles(ctl, arg("AT+FSDEL="));
        if (l == "AT+FSLS=0" || l == "AT+FSLS") return list(ctl);
        if (startsWith(l, "AT+CCAMTPEXT=")) return takePicture(ctl);
        if (startsWith(l, "AT+CTXFILE=")) return startXmodem(ctl, arg("AT+CTXFILE="));
        if (startsWith(l, "AT+CFTRANRX=")) return startRaw(ctl, arg("AT+CFTRANRX="), false);
        // LFOTA mode 0 is only acknowledged. Mode 1 is rewritten into the ",<n>" form that
        // startRaw takes for firmware.
        if (startsWith(l, "AT+LFOTA=0,")) return ctl.say(okLine());
        if (startsWith(l, "AT+LFOTA=1,")) return startRaw(ctl, "," + arg("AT+LFOTA=1,"), true);
        ctl.say(errorLine());
    }

    void list(Controller& ctl) {
        const GsmModuleStore& st = store(ctl);
        std::string out = "\r\n+FSLS: SUBDIRECTORIES:\r\n";
        const std::string prefix = cwd_ + "/";
        auto direct = [&](const std::string& path) {
            return startsWith(path, prefix) && path.find('/', prefix.size()) == std::string::npos;
        };
        for (const std::string& f : st.folders)
            if (direct(f)) out += f.substr(prefix.size()) + "\r\n";
        out += "\r\n+FSLS: FILES:\r\n";
        const std::string& hidden = ctl.config().gsm.hideFile;
        for (const auto& [path, bytes] : st.files)
            if (direct(path) && path.substr(prefix.size()) != hidden) out += path.substr(prefix.size()) + "\r\n";
        ctl.say(out + okLine());
    }

    void takePicture(Controller& ctl) {
        const SimGsmConfig& cfg = ctl.config().gsm;
        GsmModuleStore& st = store(ctl);
        ++st.picturesTaken;
        char seq[16];
        // Names run IMG0001.jpg upward from a count kept in the controller's state. A fixed
        // pictureName instead overwrites the same file every time.
        std::snprintf(seq, sizeof seq, "IMG%04d.jpg", st.picturesTaken);
        const std::string name = cfg.pictureName.empty() ? std::string(seq) : cfg.pictureName;
        const std::string bytes = cameraPicture(cfg.pictureBytes, st.picturesTaken);
        st.files["C:/Picture/" + name] = bytes;
        if (!cfg.pictureCopy.empty()) {
            // The host copy is truncated on each picture, so it holds only the latest one.
            std::ofstream out(cfg.pictureCopy, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        ctl.say("\r\nC:/Picture/" + name + "\r\n" + okLine());
    }

    // ---- XMODEM sender ----

    void startXmodem(Controller& ctl, std::string a) {
        // "<name>",0,0
        if (a.size() < 2 || a[0] != '"') return ctl.say(errorLine());
        const std::size_t end = a.find('"', 1);
        if (end == std::string::npos) return ctl.say(errorLine());
        // The name runs from the opening quote to the next quote, and nothing after it is parsed.
        // The file's bytes are copied into file_, so later changes to the store leave the transfer
        // alone.
        const auto it = store(ctl).files.find(resolve(a.substr(1, end - 1)));
        if (it == store(ctl).files.end()) return ctl.say(errorLine());
        file_ = it->second;
        // Block numbering, the per-block send counts and the duplicate flag all start fresh for
        // each transfer.
        block_ = 1;
        sentTimes_.clear();
        duplicated_ = false;
        mode_ = Mode::XmodemWaitC;
        ctl.say(okLine());
    }

    // Files go in 128-byte blocks, rounded up. A 300-byte file is 3 packets, the last padded with
    // SUB; an empty file sends EOT at once.
    std::size_t packetCount() const { return (file_.size() + 127) / 128; }

    void sendPacket(Controller& ctl) {
        const SimGsmConfig& cfg = ctl.config().gsm;
        if (static_cast<std::size_t>(block_) > packetCount()) {
            mode_ = Mode::XmodemWaitEotAck;
            return ctl.say(std::string(1, static_cast<char>(kEot)));
        }
        std::string data = file_.substr(static_cast<std::size_t>(block_ - 1) * 128, 128);
        data.resize(128, static_cast<char>(kSub));
        std::uint16_t crc = crc16Xmodem(data);
        // Sends are counted per block, so the corruptPacket block gets a bad CRC on its first
        // corruptTimes sends and a good one after that, which lets NAK retries succeed.
        const int times = sentTimes_[block_]++;
        if (block_ == cfg.corruptPacket && times < cfg.corruptTimes) crc ^= 0x0101;
        std::string p;
        p += static_cast<char>(kSoh);
        // The block number goes out modulo 256 with its complement, so block 256 is sent as 0x00
        // and 0xFF.
        p += static_cast<char>(block_ & 0xFF);
        p += static_cast<char>(~block_ & 0xFF);
        p += data;
        p += static_cast<char>(crc >> 8);
        p += static_cast<char>(crc & 0xFF);
        ++store(ctl).packetsSent;
        mode_ = Mode::XmodemWaitAck;
        ctl.say(p);
    }

    void packetAnswer(Controller& ctl, std::uint8_t c) {
        // A NAK resends the same block, a CAN drops back to AT mode, and any byte other than ACK
        // is ignored.
        if (c == kNak) return sendPacket(ctl);
        if (c == kCan) {
            mode_ = Mode::At;
            return;
        }
        if (c != kAck) return;
        // As if this ACK was lost: the same packet goes again once.
        if (block_ == ctl.config().gsm.duplicatePacket && !duplicated_) {
            duplicated_ = true;
            return sendPacket(ctl);
        }
        // Only an ACK advances to the next block; past the last block, sendPacket sends EOT.
        ++block_;
        sendPacket(ctl);
    }

    // ---- raw receive ----

    void startRaw(Controller& ctl, const std::string& a, bool firmware) {
        // "<path>",<n>   or   ,<n> for firmware
        const std::size_t comma = a.rfind(',');
        // The path and count are split at the last comma, so a comma inside the quoted path stays
        // part of the path.
        if (comma == std::string::npos) return ctl.say(errorLine());
        long n = 0;
        try {
            n = std::stol(a.substr(comma + 1));
        } catch (...) {
            return ctl.say(errorLine());
        }
        // A count of zero or less is refused before the mode changes, so Raw mode always waits for
        // at least one byte.
        if (n <= 0) return ctl.say(errorLine());
        rawPath_.clear();
        if (!firmware) {
            const std::string quoted = a.substr(0, comma);
            if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return ctl.say(errorLine());
            rawPath_ = resolve(quoted.substr(1, quoted.size() - 2));
            const std::string folder = rawPath_.substr(0, rawPath_.rfind('/'));
            // Uploads go only into an existing folder, meaning the resolved path up to its last
            // slash.
            if (!store(ctl).folders.count(folder)) return ctl.say(errorLine());
        }
        rawFirmware_ = firmware;
        rawLeft_ = n;
        raw_.clear();
        mode_ = Mode::Raw;
        ctl.say("\r\n>");
    }

    void rawByte(Controller& ctl, std::uint8_t c) {
        raw_ += static_cast<char>(c);
        // Once exactly n bytes have arrived, they replace any file at that path, or the previous
        // firmware, and OK follows.
        if (--rawLeft_ > 0) return;
        mode_ = Mode::At;
        if (rawFirmware_)
            store(ctl).firmware = raw_;
        else
            store(ctl).files[rawPath_] = raw_;
        ctl.say(okLine());
    }

    Phase phase_ = Phase::Entry;
    Mode mode_ = Mode::At;
    std::int64_t phaseAt_ = 0;
    std::int64_t lastInputMs_ = 0;
    std::string line_;
    // The current folder has no trailing slash; resolve and the listings add the "/".
    std::string cwd_ = "C:";
    // XMODEM
    std::string file_;
    int block_ = 1;
    std::map<int, int> sentTimes_;
    bool duplicated_ = false;
    // raw receive
    std::string rawPath_, raw_;
    bool rawFirmware_ = false;
    long rawLeft_ = 0;
};

}  // namespace

std::unique_ptr<Task> makeGsmPassTask() { return std::make_unique<GsmPassTask>(); }

void registerPcGsmModule(PcCommandTable& table) {
    // Each 2015 builds a fresh task, so the current folder and transfer state reset while the
    // stored files and folders remain.
    table.add(2015, [](Controller&) { return makeGsmPassTask(); });
    registerModuleReady(table);
}

}  // namespace kr::sim
