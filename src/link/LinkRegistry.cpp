/*
 * Gathers the engine's behaviour into tables indexed by link state, machine query and command;
 * each part's register function fills them, and the engine reads them afterwards. Single-slot
 * entries (state steps, receivers, queries, commands, the IDLE rule) go through place, while
 * hooks, filters, decorators and backlogs pile up in registration order. Registration mistakes,
 * such as an out-of-range state or a prompt receive with no receiver, throw std::logic_error.
 */
#include "link/LinkRegistry.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "link/KrLink.h"

namespace kr {

namespace detail {
// Every call returns a number no earlier call returned, counting up from 0, even when threads call
// at once.
std::size_t nextLinkContextId() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1);
}
}  // namespace detail

LinkRegistry::LinkRegistry()
    : states_(kLinkStateCount), receivers_(kLinkStateCount), promptReceive_(kLinkStateCount, false) {}

void LinkRegistry::duplicate(const char* what, int index) {
    throw std::logic_error(fmt::format("link registry: {} {} registered twice", what, index));
}

static void checkState(TLinkState s) {
    // The unary plus turns the enum into a number that fmt can format.
    if (s >= kLinkStateCount) throw std::logic_error(fmt::format("link registry: state {} out of range", +s));
}

void LinkRegistry::addState(TLinkState s, LinkStep step) {
    checkState(s);
    place(states_[s], std::move(step), linkStateName(s), s);
}

// The range includes both ends, and each state gets its own copy of step.
void LinkRegistry::addStates(TLinkState first, TLinkState last, LinkStep step) {
    for (int s = first; s <= last; ++s) addState(static_cast<TLinkState>(s), step);
}

void LinkRegistry::addMach(TLinkMach m, LinkStep setup) {
    place(machs_[m], std::move(setup), linkMachName(m), m);
}

void LinkRegistry::addCommand(TLinkCmnd c, LinkCommandRow row) {
    place(commands_[c], std::move(row), linkCmndName(c), c);
}

void LinkRegistry::addReceiver(TLinkState first, TLinkState last, LinkStep receiver) {
    for (int s = first; s <= last; ++s) {
        checkState(static_cast<TLinkState>(s));
        place(receivers_[s], receiver, "receiver for state", s);
    }
}

void LinkRegistry::addPromptReceive(TLinkState first, TLinkState last) {
    for (int s = first; s <= last; ++s) {
        checkState(static_cast<TLinkState>(s));
        // A receiver for the state must already be registered, so addReceiver has to come before
        // this call for the same states.
        if (!receivers_[s])
            throw std::logic_error(fmt::format("link registry: prompt receive for state {} without a receiver", s));
        promptReceive_[s] = true;
    }
}

void LinkRegistry::addExchangeState(TLinkState s, LinkExchange ex) {
    // The exchange is copied into the step once, and the same exchange starts each time the state
    // runs.
    addState(s, [ex = std::move(ex)](TKrLink& link) { link.startExchange(ex); });
}

void LinkRegistry::addMachExchange(TLinkMach m, LinkExchange ex) {
    addMach(m, [ex = std::move(ex)](TKrLink& link) { link.startExchange(ex); });
}

void LinkRegistry::waitForPcMenu(TLinkCmnd c) {
    holdWhile(c, [](const TKrLink& link) { return link.onWayToPcMenu(); });
}

void LinkRegistry::addQueueCommand(TLinkCmnd c, std::vector<TLinkMach> queries, bool clear, TLinkProg progress) {
    waitForPcMenu(c);
    addCommand(c, [queries = std::move(queries), clear, progress](TKrLink& link, const std::string&) {
        // The return is taken before any queueing, so a refused command leaves the machine queue
        // untouched.
        if (!link.isLoggedIn()) return link.refuseCommand("not logged in");
        if (progress != LINKPROG_IDLE) link.setDataProgress(progress);
        // With clear set, the queue is emptied before the new queries go in, in the order listed.
        if (clear) link.clearMachineQueue();
        for (TLinkMach m : queries) link.AddMachineCommand(m);
    });
}

void LinkRegistry::addHook(LinkTickPoint at, LinkStep hook) { hooks_[static_cast<int>(at)].push_back(std::move(hook)); }

void LinkRegistry::addLineHook(LinkLinePoint at, LinkLineHook hook) {
    lineHooks_[static_cast<int>(at)].push_back(std::move(hook));
}

void LinkRegistry::addCharHook(LinkCharHook hook) { charHooks_.push_back(std::move(hook)); }
void LinkRegistry::addCharFilter(LinkCharFilter filter) { charFilters_.push_back(std::move(filter)); }
void LinkRegistry::addTypedCharHook(LinkCharHook hook) { typedCharHooks_.push_back(std::move(hook)); }
void LinkRegistry::addIdleClose(LinkIdleClose close) { idleCloses_.push_back(std::move(close)); }

void LinkRegistry::setIdleNext(LinkIdleNext next) {
    place(idleNext_, std::move(next), "IDLE next-state rule", 0);
}

void LinkRegistry::addLogDecorator(LinkLogDecorator decorator) { logDecorators_.push_back(std::move(decorator)); }
void LinkRegistry::addTxBacklog(LinkTxBacklog backlog) { txBacklogs_.push_back(std::move(backlog)); }

void LinkRegistry::setListTransmitEnd(TLinkMach m, TLinkState next, bool clearRx) {
    // A second end for the same query throws unless replacing_ is set, in which case the later
    // call overwrites the first.
    if (listEndSet_[m] && !replacing_) duplicate("list transmission end for", m);
    listEndSet_[m] = true;
    listEnds_[m] = {next, clearRx};
}

void LinkRegistry::addDotProgressMach(TLinkMach m) { dotMachs_.set(m); }

}  // namespace kr
