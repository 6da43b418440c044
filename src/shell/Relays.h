#pragma once
// RelayRunner: relay modules, EE labels and the gate interrogator for every front end
// (kyrenctl now, the window later).
//
// Each operation fills the engine's relay properties, posts the commands, and waits until
// the engine has served every query it queued. A query without answer ends the connection
// (the engine's rule), so a wait also ends, as a failure, when the engine leaves the PC
// menu. A reading whose answer is missing or malformed is a failure too, and the link is
// kept. The engine must be logged in and running on its own thread (or, in tests, be
// ticked by the wait step); one operation at a time per engine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Relay.h"
#include "link/KrLink.h"
#include "link/LinkRelay.h"
#include "shell/Job.h"

namespace kr::shell {

struct RelayWait {
    // True stops the wait (reported as failed; the engine goes on alone).
    std::function<bool()> cancelled;
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // Longest wait for the queries of one step (each query has the engine's 10 s limit).
    std::chrono::milliseconds timeout = std::chrono::seconds(90);
};

struct RelayOutcome {
    bool ok = false;
    std::string error;
};

// One relay of a module as read from the controller.
struct RelayState {
    int panel = 0;
    int slot = 0;             // slot index (0 for slot 1)
    int type = 0;             // module type
    TRelayAB ab = RELAY_A;
    int pulseTime = 0;        // seconds
    bool override = false;
    TRelayNState normal = NSTATE_DEENERGISED;
    TRelayOp contactOp = RLOP_NONE;  // what the contact state means
    int contact = 0;                 // contact state 0..9
};

struct RelayListOutcome : RelayOutcome {
    std::vector<int> panels;          // panels present
    std::vector<int> slotCounts;      // per present panel
    std::vector<RelayState> relays;   // every relay of a module of type 1..14
};

// "Empty", "Slot fault", ... "Opto assisted relay" (nRlModIdent 0..14); "" beyond.
std::string_view relayModuleTypeName(int type);
// Types whose second relay (side B) is a relay of its own: 3, 4 and 13.
bool relayTypeHasSideB(int type);
// "pulse", "latch", "unlatch", "toggle" and back; nullopt for other words.
std::optional<TRelayOp> relayOpOfWord(std::string_view word);

// A whole gate interrogator reading: "#~", then later "~#". A line cut short or garbled on
// the way holds "#~" without its end.
bool giReadingComplete(std::string_view line);

class RelayRunner {
public:
    explicit RelayRunner(TKrLink& link) : link_(link) {}

    // Panels, slot counts, module types and every relay's states.
    RelayListOutcome list(const RelayWait& wait = {});
    // One relay's pulse time, override, normal state and contact state.
    RelayOutcome read(int panel, int slot, TRelayAB ab, RelayState& out, const RelayWait& wait = {});
    // Override on for `seconds` (1..31999), or off with 0.
    RelayOutcome setOverride(int panel, int slot, TRelayAB ab, int seconds, const RelayWait& wait = {});
    RelayOutcome setNormal(int panel, int slot, TRelayAB ab, TRelayNState normal, const RelayWait& wait = {});
    RelayOutcome operate(int panel, int slot, TRelayAB ab, TRelayOp op, const RelayWait& wait = {});

    // Reads an integer by EE label.
    RelayOutcome eeGet(const std::string& label, std::int32_t& value, const RelayWait& wait = {});
    // Writes an integer by EE label and reads it back: done only when the controller holds it.
    RelayOutcome eeSet(const std::string& label, std::int32_t value, const RelayWait& wait = {});

    // Monitors the gate interrogator for `duration`, handing each "#~" line on (called on
    // the engine's thread), then stops the monitoring.
    RelayOutcome giMonitor(std::chrono::milliseconds duration, const std::function<void(const std::string&)>& onLine,
                           const RelayWait& wait = {});

    // The address an EE label names.
    RelayOutcome eeAddress(const std::string& label, std::int32_t& address, const RelayWait& wait = {});
    // Writes an integer by address (done when the controller confirmed it).
    RelayOutcome eeWriteAddress(std::int32_t address, std::int32_t value, const RelayWait& wait = {});

    // A gate interrogator input command (observe 3032, invert 3022, name 3012) for one input.
    RelayOutcome giInput(int command, int panel, int input, const std::string& value, const RelayWait& wait = {});

private:
    // Waits until the engine is back at rest in its PC menu, runs `post` (which queues the
    // queries), then waits until they have been served: the engine at rest again with
    // nothing queued. False, with out.error, when the link ended, the caller cancelled or
    // the time ran out first.
    bool run(const std::function<bool()>& post, const RelayWait& wait, RelayOutcome& out);
    bool settle(const RelayWait& wait, RelayOutcome& out);
    bool select(int panel, int slot, TRelayAB ab, RelayOutcome& out);
    // Reads an EE label's address or value with `mach`.
    RelayOutcome eeByLabel(const std::string& label, TLinkMach mach, bool address, std::int32_t& value,
                           const RelayWait& wait);
    bool firmwareOk(RelayOutcome& out);

    TKrLink& link_;
};

// Relay, EE or gate interrogator work as a job: `op` runs on a runner with the job's
// waits; its error is the job's failure. With `afterQueries`, the job first waits (up to
// 30 s) until the engine idles in the PC menu with nothing queued, so that queries asked
// before (a monitor's) are not counted as the job's.
using RelayOperation = std::function<RelayOutcome(RelayRunner& runner, const RelayWait& wait)>;
Job relayJob(std::string what, RelayOperation op, bool afterQueries = false);

}  // namespace kr::shell
