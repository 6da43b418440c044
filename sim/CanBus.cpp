/*
 * Simulates the modules' side of the CAN bus: load or makeCanBus fills modules_ through add,
 * deliver reads each frame from the PC and queues answers through reply, and due hands back the
 * answers whose time has come, in bus order. Answers wait in pending_ with a due time and a
 * sequence number until due removes them. The fault knobs in cfg_ act at fixed points: loseReply
 * in reply, badCrcReply in due, changeFault in command, dinFromEntry in the scan, duplicate and
 * lateMs in makeCanBus.
 */
#include "CanBus.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CanDtag.h"
#include "CanModuleKeys.h"

namespace kr::sim {

namespace {

constexpr std::uint8_t kScan = 0x80;
constexpr std::uint8_t kUnlock = 0x69, kSetIndex = 0x76, kSetPanel = 0x77, kSetSubType = 0x7E, kSubTypeDone = 0x7D;
constexpr std::uint8_t kKey = 0xA5;
constexpr std::int64_t kUnlockMs = 5000;

// Type goes in bits 6-11, panel in 3-5 and index in 0-2, each masked so it cannot spill into the
// others; type 13, panel 1, index 1 gives 0x349, so its filter requests go to 0x1349 and its F2 is
// 0x2349.
std::uint16_t makeId(int type, int panel, int index) {
    return static_cast<std::uint16_t>(((type & 0x3F) << 6) | ((panel & 7) << 3) | (index & 7));
}

// The types and hardware versions generated buses cycle through.
struct Kind {
    std::uint8_t type, hw, pcb, fwVer, fwRev;
};
constexpr Kind kKinds[] = {
    {13, 1, 3, 1, 5}, {9, 42, 1, 1, 5}, {7, 4, 3, 1, 2}, {15, 34, 1, 1, 0}, {5, 15, 1, 1, 0},
    {13, 7, 1, 1, 3}, {13, 44, 1, 1, 0}, {15, 33, 3, 1, 0}, {9, 46, 1, 2, 0}, {3, 1, 1, 1, 0},
};

}  // namespace

int CanModule::commandFilter() const {
    switch (type) {
        case 0:
        case 3:
        case 13: return 2;
        case 5: return 5;
        case 7: return 4;
        case 9:
        case 15: return 3;
        default: return 0;
    }
}

CanBus::CanBus(SimCanConfig cfg) : cfg_(std::move(cfg)) {}

void CanBus::add(std::uint8_t type, std::uint8_t hw, std::uint8_t pcb, std::uint8_t fwVer, std::uint8_t fwRev, int panel,
                 int index, int delayMs) {
    CanModule m;
    m.id = makeId(type, panel, index);
    m.type = type;
    m.hw = hw;
    m.pcb = pcb;
    m.fwVer = fwVer;
    m.fwRev = fwRev;
    m.delayMs = delayMs;
    m.parts = makeModuleParts(type, hw);
    modules_.push_back(m);
}

// The line number counts blank and comment lines too, so it matches the file as written. A
// firmware field "1.05" splits at the dot into version 1, revision 5. The first bad line returns
// false, while modules from earlier lines stay on the bus.
bool CanBus::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("cannot read the CAN bus file {}", path);
        return false;
    }
    std::string line;
    for (int no = 1; std::getline(in, line); ++no) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream s(line);
        std::vector<std::string> f;
        for (std::string w; s >> w;) f.push_back(w);
        if (f.empty()) continue;
        auto bad = [&](const char* why) {
            error = fmt::format("{}:{}: {} (expected TYPE HW PCB FW PANEL INDEX [delay=MS])", path, no, why);
            return false;
        };
        if (f.size() < 6 || f.size() > 7) return bad("wrong number of fields");
        int type = 0, hw = 0, pcb = 0, ver = 0, rev = 0, panel = 0, index = 0, delay = 0;
        try {
            type = std::stoi(f[0]);
            hw = std::stoi(f[1]);
            pcb = std::stoi(f[2]);
            const auto dot = f[3].find('.');
            if (dot == std::string::npos) return bad("firmware must be V.RR");
            ver = std::stoi(f[3].substr(0, dot));
            rev = std::stoi(f[3].substr(dot + 1));
            panel = std::stoi(f[4]);
            index = std::stoi(f[5]);
            if (f.size() == 7) {
                if (f[6].rfind("delay=", 0) != 0) return bad("unknown field");
                delay = std::stoi(f[6].substr(6));
            }
        } catch (const std::exception&) {
            return bad("not a number");
        }
        auto byte = [](int v) { return v >= 0 && v <= 255; };
        if (type < 0 || type > 63 || !byte(hw) || !byte(pcb) || !byte(ver) || !byte(rev)) return bad("value out of range");
        if (panel < 0 || panel > 7 || index < 0 || index > 7) return bad("panel and index are 0 to 7");
        if (delay < 0 || delay > 600000) return bad("delay out of range");
        add(static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(hw), static_cast<std::uint8_t>(pcb),
            static_cast<std::uint8_t>(ver), static_cast<std::uint8_t>(rev), panel, index, delay);
    }
    return true;
}

// Each call counts toward loseReply, and the matching one is dropped before it takes a sequence
// number. The due time is nowMs plus replyMs, the module's delay and laterMs: replyMs 1, no delay
// and nowMs 100 give 101. The frame carries m.id as it is at this call.
void CanBus::reply(const CanModule& m, std::vector<std::uint8_t> data, std::int64_t nowMs, std::int64_t laterMs) {
    ++repliesMade_;
    if (repliesMade_ == cfg_.loseReply) return;
    pending_.push_back({nowMs + cfg_.replyMs + m.delayMs + laterMs, m.id, seq_++, {m.id, std::move(data)}});
}

// Empty frames are counted, then dropped. Identifier 0 is a scan, kDtagId goes to the display
// tags, and anything else is offered to every online module in turn, so modules sharing an
// identifier each answer.
void CanBus::deliver(const CanBusFrame& f, std::int64_t nowMs) {
    ++received_;
    if (f.data.empty()) return;
    const std::uint8_t d0 = f.data[0];
    if (f.id == kDtagId) {
        dtagMessage(*this, f, nowMs);
        return;
    }
    if (f.id == 0) {
        // The plain scan (80) and its relay-test form (80 A5 17 70).
        const bool scan = (f.data.size() == 1 && d0 == kScan) ||
                          (f.data.size() == 4 && d0 == kScan && f.data[1] == kKey && f.data[2] == 0x17 && f.data[3] == 0x70);
        if (!scan) return;
        // Each online module answers with its identity and its filter request identifier, high
        // byte first; a type 15, hardware 34 board keeps silent until passEntered was called
        // dinFromEntry times.
        for (const CanModule& m : modules_)
            if (m.offlineUntil <= nowMs && (m.type != 15 || m.hw != 34 || passEntries_ >= cfg_.dinFromEntry))
                reply(m,
                  {kScan, m.type, m.hw, m.pcb, m.fwVer, m.fwRev, static_cast<std::uint8_t>(m.filterRequestId() >> 8),
                   static_cast<std::uint8_t>(m.filterRequestId() & 0xFF)},
                  nowMs);
        return;
    }
    for (CanModule& m : modules_) {
        if (m.offlineUntil > nowMs) continue;
        // Bytes 72..75 ask for F2..F5, so 74 returns filter(4); the else keeps a filter request
        // from also being read as a command.
        if (f.id == m.filterRequestId() && f.data.size() == 1 && d0 >= 0x72 && d0 <= 0x75) {
            const std::uint16_t filt = m.filter(d0 - 0x70);
            reply(m, {d0, 0, 0, static_cast<std::uint8_t>(filt >> 8), static_cast<std::uint8_t>(filt & 0xFF)}, nowMs);
        } else if (m.commandFilter() != 0 && f.id == m.filter(m.commandFilter())) {
            command(m, f, nowMs);
        }
        // If command just moved the module, this test and the next already use its new identifier.
        if (f.id == m.filter(2)) keyModuleMessage(*this, m, f, nowMs);
        if (f.id != m.filterRequestId() && (f.id & 0xFFF) == m.id && (f.id >> 12) >= 2 && (f.id >> 12) <= 5) {
            std::vector<std::vector<std::uint8_t>> replies;
            answerModuleFrame(m, f.data, replies);
            for (auto& r : replies) reply(m, std::move(r), nowMs);
        }
    }
}

// The unlock frame only opens the window and gets no answer. Under Silent every other command is
// ignored without answer and leaves the window open; under Fail, or when locked, a change is
// answered with FF.
void CanBus::command(CanModule& m, const CanBusFrame& f, std::int64_t nowMs) {
    const auto& d = f.data;
    if (d.size() == 3 && d[0] == kUnlock && d[1] == kKey && d[2] == 0x0F) {
        m.unlockedUntil = nowMs + kUnlockMs;
        return;
    }
    const bool unlocked = m.unlockedUntil >= nowMs;
    if (cfg_.changeFault == CanChangeFault::Silent) return;
    const bool refuse = cfg_.changeFault == CanChangeFault::Fail || !unlocked;
    if (d.size() == 4 && (d[0] == kSetPanel || d[0] == kSetIndex) && d[1] == kKey) {
        // Every attempt, taken or refused, closes the window, so each change needs its own unlock.
        m.unlockedUntil = -1;
        if (refuse || d[2] != m.hw || d[3] > 7) {
            reply(m, {d[0], 0xFF, 0xFF}, nowMs);
            return;
        }
        const int panel = d[0] == kSetPanel ? d[3] : (m.id >> 3) & 7;
        const int index = d[0] == kSetIndex ? d[3] : m.id & 7;
        // Keeps the type bits: 0x349 (panel 1, index 1) told panel 5 becomes 0x369.
        m.id = static_cast<std::uint16_t>((m.id & 0xFC0) | (panel << 3) | index);
        reply(m, {d[0], 0x00, d[3]}, nowMs);  // from the new identifier
    } else if (d.size() == 3 && d[0] == kSetSubType && d[1] == kKey) {
        m.unlockedUntil = -1;
        if (refuse) {
            reply(m, {kSubTypeDone, 0xFF}, nowMs);
            return;
        }
        // The sub-type change checks no hardware version; byte 2 simply becomes the new one.
        m.hw = d[2];
        reply(m, {kSubTypeDone, 0x00}, nowMs);
    }
}

// Ready replies go out by due time, then lowest identifier, then queue order. damaged runs in step
// with the result and marks the reply whose sequence number plus one equals badCrcReply; with 0 it
// marks none.
std::vector<CanBusFrame> CanBus::due(std::int64_t nowMs, std::vector<bool>& damaged) {
    std::vector<Pending> ready;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->at <= nowMs) {
            ready.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(ready.begin(), ready.end(), [](const Pending& a, const Pending& b) {
        return a.at != b.at ? a.at < b.at : a.id != b.id ? a.id < b.id : a.seq < b.seq;
    });
    std::vector<CanBusFrame> out;
    damaged.clear();
    for (Pending& p : ready) {
        damaged.push_back(cfg_.badCrcReply > 0 && static_cast<int>(p.seq) + 1 == cfg_.badCrcReply);
        out.push_back(std::move(p.frame));
    }
    return out;
}

bool makeCanBus(const SimCanConfig& cfg, CanBus& bus, std::string& error) {
    // Replaces whatever bus was passed in. A bus file wins over a module count; with neither, the
    // first six kinds sit at panel 1, indexes 0-3, then panel 2, indexes 0-1.
    bus = CanBus(cfg);
    if (!cfg.busFile.empty()) {
        if (!bus.load(cfg.busFile, error)) return false;
    } else if (cfg.modules >= 0) {
        for (int i = 0; i < cfg.modules; ++i) {
            const Kind& k = kKinds[i % std::size(kKinds)];
            bus.add(k.type, k.hw, k.pcb, k.fwVer, k.fwRev, (i / 8) % 8, i % 8);
        }
    } else {
        for (int i = 0; i < 6; ++i) {
            const Kind& k = kKinds[i];
            bus.add(k.type, k.hw, k.pcb, k.fwVer, k.fwRev, 1 + i / 4, i % 4);
        }
    }
    // Same type, panel and index give the copy the first module's identifier, though not its
    // delay.
    if (cfg.duplicate && !bus.modules().empty()) {
        const CanModule& m = bus.modules().front();
        bus.add(m.type, m.hw, m.pcb, m.fwVer, m.fwRev, (m.id >> 3) & 7, m.id & 7);
    }
    // Rebuilds the bus with the last module's delay raised by lateMs; as this runs after the
    // duplicate knob, a duplicate becomes the late module.
    if (cfg.lateMs > 0 && !bus.modules().empty()) {
        std::vector<CanModule> mods = bus.modules();
        const CanModule last = mods.back();
        bus = CanBus(cfg);
        for (std::size_t i = 0; i + 1 < mods.size(); ++i)
            bus.add(mods[i].type, mods[i].hw, mods[i].pcb, mods[i].fwVer, mods[i].fwRev, (mods[i].id >> 3) & 7,
                    mods[i].id & 7, mods[i].delayMs);
        bus.add(last.type, last.hw, last.pcb, last.fwVer, last.fwRev, (last.id >> 3) & 7, last.id & 7,
                last.delayMs + cfg.lateMs);
    }
    return true;
}

}  // namespace kr::sim
