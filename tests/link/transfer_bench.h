#pragma once
// An engine logged in at the PC menu over a FakePort, with a scripted controller: each
// tick, what the engine wrote is offered to the script, and the script's reply is what the
// controller sends back. A few ready-made scripts answer the transfer dialogue the way the
// controller does.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkTransfer.h"
#include "support/LinkBench.h"

namespace kr::test {

// The PC menu of a controller: a text typed in one go (e.g. "600\r9\r") gets its reply; an
// upload entry gets "Send file now...", then the lines are collected up to CTRL-Z and the
// processing reply is sent; a download entry gets its data and the prompt.
class PcMenuScript {
public:
    std::map<std::string, std::string> replies;   // typed text -> reply
    std::map<std::string, std::string> uploads;   // upload entry -> processing reply after CTRL-Z
    std::map<std::string, std::string> downloads; // download entry -> data (the prompt is added)
    std::string received;                         // lines of the last upload, up to CTRL-Z
    int uploadsDone = 0;
    bool ignoreUnknown = false;

    PcMenuScript() {
        replies["600\r9\r"] = "\r\nPC[";
        replies["204\r0\r"] = "\r\nPC[";
    }

    std::string feed(const std::string& bytes) {
        if (bytes.empty()) return {};
        if (receiving_) {
            const std::size_t z = bytes.find('\x1a');
            received += bytes.substr(0, z);
            if (z == std::string::npos) return {};
            receiving_ = false;
            ++uploadsDone;
            return processing_;
        }
        if (auto u = uploads.find(bytes); u != uploads.end()) {
            receiving_ = true;
            received.clear();
            processing_ = u->second;
            return "\r\nSend file now...\r\n";
        }
        if (auto d = downloads.find(bytes); d != downloads.end()) return "\r\n" + d->second + "\r\nPC[";
        if (auto r = replies.find(bytes); r != replies.end()) return r->second;
        // A text typed into the PC menu that the script does not know gets the prompt.
        return ignoreUnknown ? std::string() : std::string("\r\nPC[");
    }

private:
    bool receiving_ = false;
    std::string processing_;
};

struct TransferBench {
    explicit TransferBench(int firmVer = 3, int firmRev = 94) {
        TKrLink::Options o;
        o.portFactory = port.factory();
        o.notify = &notify;
        o.extraParts = [](LinkRegistry& reg) {
            reg.addState(LSTATE_PCMENUGETINFO, [](TKrLink& l) { l.setState(LSTATE_PCMENUIDLE); });
            reg.addState(LSTATE_EXITMAINMENU, [](TKrLink& l) {
                l.setDataProgress(LINKPROG_IDLE);
                l.setState(LSTATE_WAITIDLE);
            });
        };
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttyFAKE0");
        link->tick();  // IDLE, then WAITIDLE
        link->openSerialPort(false, false);
        markPortOpen(*link);
        markFirmware(*link, firmVer, firmRev);
        link->setNoKrTransferOn(true);  // no periodic queries in between
        link->setState(LSTATE_PCMENUIDLE);
        port.takeWritten();
        notify.clear();
    }

    LinkTransferPart& part() { return linkTransfer(*link); }

    // Posts a command with its list, as a caller does; `list` shows the engine's list while
    // the command runs and the outcome's list once it has ended.
    void post(TLinkCmnd cmnd, std::vector<std::string> lines = {}) {
        list = lines;
        link->ClearDataProgress();
        posted = link->postCommand(cmnd, {}, std::move(lines));
        outcome.reset();
    }

    // One tick with the script as the controller; the progress value is recorded when it changes.
    void tick() {
        link->tick();
        const std::string w = port.takeWritten();
        wire += w;
        const std::string reply = script.feed(w);
        if (!reply.empty()) port.inject(reply);
        const TLinkProg p = link->DataProgress();
        if (seen.empty() || seen.back() != p) seen.push_back(p);
        if (auto* l = link->DataList()) list = *l;
        if (auto o = link->takeOutcome(posted)) {
            list = o->lines;
            outcome = std::move(o);
        }
    }
    // Ticks until done() or n ticks; true when done() held.
    bool runUntil(const std::function<bool()>& done, int n = 20000) {
        for (int i = 0; i < n; ++i) {
            tick();
            if (done()) return true;
        }
        return false;
    }
    bool runUntilProgress(TLinkProg p, int n = 20000) {
        return runUntil([&] { return link->DataProgress() == p; }, n);
    }
    bool runUntilState(TLinkState s, int n = 20000) {
        return runUntil([&] { return link->state() == s; }, n);
    }

    FakePort port;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
    PcMenuScript script;
    std::vector<std::string> list;
    LinkCommandId posted = 0;
    std::optional<LinkOutcome> outcome;  // the posted command's, once it ended
    std::string wire;
    std::vector<TLinkProg> seen;
};

// An upload list as the data store builds it: title, column titles, rows, END, a CR line.
inline std::vector<std::string> uploadList(int rows, const std::string& tag = "CP") {
    std::vector<std::string> l{"KY-REN\tSER:102345\tERASE\tMain Street", "GROUP\tID\tNAME"};
    for (int i = 1; i <= rows; ++i) l.push_back(std::to_string(i) + "\t" + tag + std::to_string(i) + "\tName " + std::to_string(i));
    l.push_back("END");
    l.push_back("\r");
    return l;
}

}  // namespace kr::test
