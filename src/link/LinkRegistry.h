#pragma once
// The tables that make up the link engine. Each group of states (login, information
// queries, transfers, CAN pass-through ...) lives in its own source file with one
// registration function, listed once in registerLinkParts (LinkParts.cpp). The engine
// builds a registry in its constructor and never changes it afterwards, so the tables are
// read by the link thread without locking.
//
//   state handler     one step of a state, indexed by TLinkState
//   mach set-up       request set-up of a machine query served in PCMENUIDLE, by TLinkMach
//   command row       dispatch of a posted TLinkCmnd (a command without a row is refused)
//   receiver          replaces the text receive step in the states it is set for
//   prompt receive    states whose receiver also runs between ticks, as soon as bytes wait
//   hooks             extra work at fixed points of the tick, of IDLE and of reception
//   context           a per-part record of fields owned by the engine (see TKrLink::part)
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkEnums.h"
#include "link/LinkResponse.h"

namespace kr {

class TKrLink;

// Base of the per-part field records the engine owns (one instance per engine).
class LinkPartContext {
public:
    virtual ~LinkPartContext() = default;
};

namespace detail {
std::size_t nextLinkContextId();
template <class T>
std::size_t linkContextId() {
    static const std::size_t id = nextLinkContextId();
    return id;
}
}  // namespace detail

using LinkStep = std::function<void(TKrLink&)>;
using LinkCommandRow = std::function<void(TKrLink&, const std::string& param)>;
// A received complete line; return true to leave the rest of this tick's input queued.
using LinkLineHook = std::function<bool(TKrLink&, const std::string& line)>;
using LinkCharHook = std::function<void(TKrLink&, std::uint8_t c)>;
// Offered each received text character first; return true when it was consumed.
using LinkCharFilter = std::function<bool(TKrLink&, std::uint8_t c)>;
// IDLE's close step: close what the part owns; overwrite status with its text when it was open.
using LinkIdleClose = std::function<void(TKrLink&, std::string& status)>;
// IDLE's last step: return true when the part chose the next state itself.
using LinkIdleNext = std::function<bool(TKrLink&)>;
// While it holds, a command at the head of the queue is not taken yet.
using LinkHoldRule = std::function<bool(const TKrLink&)>;
// Text appended to every connection log line before display (e.g. socket monitors).
using LinkLogDecorator = std::function<std::string(TKrLink&)>;
// Characters still on their way to the controller that the carriers' queues cannot see
// (a pseudo-terminal's buffer, the line itself); list transmission waits for the largest.
using LinkTxBacklog = std::function<std::size_t(TKrLink&)>;

enum class LinkTickPoint : std::uint8_t {
    AfterTimers,  // after the timers are counted down (a part's own timers)
    Pump,         // before the command ring is read (socket pumps)
    PostStep,     // after the wait handling (streaming, manufacturing, GPS)
    IdleReset,    // inside IDLE, after the core's own reset
    Count
};

enum class LinkLinePoint : std::uint8_t {
    Track,        // first, before the line is stored (menu tracking)
    AfterStore,   // after a list line was stored (gate interrogator)
    AfterLog,     // after the line was logged (terminal capture, log download)
    Count
};

struct LinkListTransmitEnd {
    TLinkState next = LSTATE_PCMENUSETIDLE;
    bool clearRx = false;
};

class LinkRegistry {
public:
    LinkRegistry();

    // After this, a registration replaces an earlier one instead of being refused. The
    // engine allows it only for the extra registrations a test hands it (stub states).
    void allowReplacing() { replacing_ = true; }

    // Every add* refuses a second registration of the same slot (std::logic_error), so two
    // parts can never silently replace each other's rows.
    void addState(TLinkState s, LinkStep step);
    void addStates(TLinkState first, TLinkState last, LinkStep step);
    void addMach(TLinkMach m, LinkStep setup);
    void addCommand(TLinkCmnd c, LinkCommandRow row);
    void addReceiver(TLinkState first, TLinkState last, LinkStep receiver);
    // In these states the receiver is also run between ticks whenever bytes are waiting, so
    // a reply the peer waits for (a packet's acknowledgement) leaves at the pace of the line,
    // not of the tick. Each state must have a receiver.
    void addPromptReceive(TLinkState first, TLinkState last);

    // A state whose whole step is one exchange.
    void addExchangeState(TLinkState s, LinkExchange ex);
    // A machine query whose whole set-up is one exchange.
    void addMachExchange(TLinkMach m, LinkExchange ex);
    // "Logged in: (clear;) queue these queries" rows. With clear the queue is emptied first.
    void addQueueCommand(TLinkCmnd c, std::vector<TLinkMach> queries, bool clear = true,
                         TLinkProg progress = LINKPROG_IDLE);
    // A command whose whole work is the queries it queues: posted with an outcome, it ends
    // done once the engine is back at rest in its PC menu with nothing queued and no failure
    // logged on the way (a command without this ends failed there, having missed its end).
    void endAtRest(TLinkCmnd c) { endsAtRest_[c] = true; }
    bool endsAtRest(TLinkCmnd c) const { return c < endsAtRest_.size() && endsAtRest_[c]; }
    // A state the engine rests in between operations besides its PC menu's idle (a
    // pass-through's resting state): a command still running there has missed its end,
    // and a settle ends there.
    void addRestState(TLinkState s) { restStates_[s] = true; }
    bool restState(TLinkState s) const { return s < restStates_.size() && restStates_[s]; }
    // A command whose work is to end the link: posted with an outcome, it ends done once the
    // engine is back at rest with no link (the PC menu's idle is a step on its way, and the
    // progress events of the logout are not its end).
    void endUnlinked(TLinkCmnd c) { endsUnlinked_[c] = true; }
    // A command taken while `rule` holds would be refused or cut something short: it waits at
    // the head of the queue until the rule no longer holds (for at most kHoldTicks, then it
    // is taken and its row decides).
    static constexpr int kHoldTicks = 3000;
    void holdWhile(TLinkCmnd c, LinkHoldRule rule) { holdRules_[c] = std::move(rule); }
    bool heldBack(TLinkCmnd c, const TKrLink& link) const {
        return c < holdRules_.size() && holdRules_[c] && holdRules_[c](link);
    }
    // A command that works from the PC menu: held while the engine, logged in, is still on
    // its way back to the PC menu's idle (where it would be refused). Queue commands have it.
    void waitForPcMenu(TLinkCmnd c);
    bool endsUnlinked(TLinkCmnd c) const { return c < endsUnlinked_.size() && endsUnlinked_[c]; }

    void addHook(LinkTickPoint at, LinkStep hook);
    void addLineHook(LinkLinePoint at, LinkLineHook hook);
    void addCharHook(LinkCharHook hook);        // every character read, any state
    void addCharFilter(LinkCharFilter filter);  // text reception, before the normal path
    void addTypedCharHook(LinkCharHook hook);   // characters typed by the user, when sent
    void addIdleClose(LinkIdleClose close);
    void setIdleNext(LinkIdleNext next);
    void addLogDecorator(LinkLogDecorator decorator);
    void addTxBacklog(LinkTxBacklog backlog);
    void setListTransmitEnd(TLinkMach m, TLinkState next, bool clearRx = false);
    // While one of these queries is served, each "." received advances the progress.
    void addDotProgressMach(TLinkMach m);

    template <class T>
    void addContext() {
        const std::size_t id = detail::linkContextId<T>();
        if (contexts_.size() <= id) contexts_.resize(id + 1);
        if (contexts_[id]) return;  // one record per part, however often it is asked for
        contexts_[id] = [] { return std::unique_ptr<LinkPartContext>(new T()); };
    }

    // Read side, used by the engine.
    const LinkStep& state(TLinkState s) const { return states_[s]; }
    const LinkStep& mach(TLinkMach m) const { return machs_[m]; }
    const LinkCommandRow& command(TLinkCmnd c) const { return commands_[c]; }
    const LinkStep& receiver(TLinkState s) const { return receivers_[s]; }
    bool promptReceive(TLinkState s) const { return s < promptReceive_.size() && promptReceive_[s]; }
    const std::vector<LinkStep>& hooks(LinkTickPoint at) const { return hooks_[static_cast<int>(at)]; }
    const std::vector<LinkLineHook>& lineHooks(LinkLinePoint at) const {
        return lineHooks_[static_cast<int>(at)];
    }
    const std::vector<LinkCharHook>& charHooks() const { return charHooks_; }
    const std::vector<LinkCharFilter>& charFilters() const { return charFilters_; }
    const std::vector<LinkCharHook>& typedCharHooks() const { return typedCharHooks_; }
    const std::vector<LinkIdleClose>& idleCloses() const { return idleCloses_; }
    const LinkIdleNext& idleNext() const { return idleNext_; }
    const std::vector<LinkLogDecorator>& logDecorators() const { return logDecorators_; }
    const std::vector<LinkTxBacklog>& txBacklogs() const { return txBacklogs_; }
    LinkListTransmitEnd listTransmitEnd(TLinkMach m) const { return listEnds_[m]; }
    bool isDotProgressMach(TLinkMach m) const { return dotMachs_[m]; }
    const std::vector<std::function<std::unique_ptr<LinkPartContext>()>>& contexts() const {
        return contexts_;
    }

private:
    [[noreturn]] static void duplicate(const char* what, int index);
    template <class Slot>
    void place(Slot& slot, Slot value, const char* what, int index) {
        if (slot && !replacing_) duplicate(what, index);
        slot = std::move(value);
    }

    bool replacing_ = false;

    std::vector<LinkStep> states_;
    std::array<LinkStep, 256> machs_;
    std::array<LinkCommandRow, 256> commands_;
    std::array<bool, 256> endsAtRest_{};
    std::array<bool, 256> endsUnlinked_{};
    std::array<LinkHoldRule, 256> holdRules_{};
    std::array<bool, kLinkStateCount> restStates_{};
    std::vector<LinkStep> receivers_;
    std::vector<bool> promptReceive_;
    std::array<std::vector<LinkStep>, static_cast<int>(LinkTickPoint::Count)> hooks_;
    std::array<std::vector<LinkLineHook>, static_cast<int>(LinkLinePoint::Count)> lineHooks_;
    std::vector<LinkCharHook> charHooks_;
    std::vector<LinkCharFilter> charFilters_;
    std::vector<LinkCharHook> typedCharHooks_;
    std::vector<LinkIdleClose> idleCloses_;
    LinkIdleNext idleNext_;
    std::vector<LinkLogDecorator> logDecorators_;
    std::vector<LinkTxBacklog> txBacklogs_;
    std::array<LinkListTransmitEnd, 256> listEnds_{};
    std::array<bool, 256> listEndSet_{};
    std::bitset<256> dotMachs_;
    std::vector<std::function<std::unique_ptr<LinkPartContext>()>> contexts_;
};

// Fills a registry with every part of the engine (LinkParts.cpp). Each part adds one line.
void registerLinkParts(LinkRegistry& reg);
// The core's own rows and states.
void registerLinkCore(LinkRegistry& reg);

}  // namespace kr
