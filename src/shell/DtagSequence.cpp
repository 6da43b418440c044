/*
 * Runs the display tag configuration through a DtagEnv and reports to a DtagView. runDtagSequence
 * builds a one-shot Run whose go() connects to the CAN pass-through and lists the bus. It then
 * switches LCD controllers or moves satellites as the counts demand, waits for the illumination
 * check and assigns tags to call points one press at a time. finish always runs afterwards, to
 * leave the bus, upload the call points and write the panel offsets. The first Stop recorded
 * becomes the run's stopped step and message. Helpers clamp, read and write the configuration,
 * build call-point records and name pictures.
 */
#include "shell/DtagSequence.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/SettingsStore.h"

namespace kr::shell {

namespace {

const std::string kFolder = "DtagConfig";
// Every frame sendDtag builds begins with kDtag, and most commands carry kKey after the hardware
// type.
constexpr std::uint8_t kDtag = 0xD0, kKey = 0xA5;
constexpr std::uint8_t kUnlock = 0x69, kSetMode = 0x6C, kIllum = 0x2B, kStartAssign = 0x86, kContinueAssign = 0x87,
                       kEndAssign = 0x89, kSetPanelIndex = 0x8A;

// Keeps the low eight bits, so 300 goes out as 44 and -1 as 255.
std::uint8_t b(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Why a run stopped, for the stop steps: the cause's message and picture stay.
struct Stop {
    std::string step, message, picture;
};

// One Run serves one sequence. Its fields carry the panel, index, call point and offsets from tag
// to tag, and finish reads r_ and stop_ out.
class Run {
public:
    // The configuration is clamped once here, so the starting panel, index and tag counts all lie
    // within 0 to 7.
    Run(DtagEnv& env, const DtagRunOptions& o, const DtagView& view)
        : env_(env),
          c_(o.config.clamped()),
          t_(o.timings),
          endWhenAll_(o.endWhenAllAssigned),
          endAfterLast_(o.endAfterLastPanel),
          freshLogin_(o.freshLogin),
          view_(view) {}

    DtagResult go();

private:
    // ---- page output
    void say(const std::string& text, bool failure = false) {
        if (view_.progress) view_.progress(text, failure);
    }
    void picture(const std::string& p) {
        if (view_.picture) view_.picture(p);
    }
    void info(const std::string& line) {
        if (view_.info) view_.info(line);
    }

    // Only the first stop is kept, so a later failure while finish cleans up does not hide the
    // cause.
    void stop(std::string step, std::string message, std::string pic = "Fail") {
        if (!stop_) stop_ = Stop{std::move(step), std::move(message), std::move(pic)};
    }
    // Shows the failure as a progress line and records it as the stop, with the Fail picture.
    void fail(std::string step, const std::string& failure, std::string message) {
        say(failure, true);
        stop(std::move(step), std::move(message));
    }
    // A user stop is recorded under the step given, with the Stop picture, so finish reports where
    // the run was stopped.
    bool cancelled(const char* step) {
        if (!env_.cancelled()) return false;
        stop(step, "- Stopped by user -", "Stop");
        return true;
    }
    // Waits ms; false when cancelled (unless the step takes no cancel).
    bool hold(int ms, const char* step, bool cancellable = true) {
        // The deadline is fixed before the loop, and each pass yields through env_.pause. A
        // non-cancellable hold always returns true.
        const std::int64_t until = env_.nowMs() + ms;
        while (env_.nowMs() < until) {
            if (cancellable && cancelled(step)) return false;
            env_.pause();
        }
        return true;
    }

    void initialise();
    bool calcNextPanel();
    // Returns the highest panel with at least one tag, or -1 when no panel has any.
    int lastPanelWithTags() const {
        int last = -1;
        for (int p = 0; p < kDtagPanels; ++p)
            if (c_.tagsPerPanel[static_cast<std::size_t>(p)] > 0) last = p;
        return last;
    }
    bool sendDtag(std::initializer_list<int> bytes);
    bool list(const char* step);
    void showCounts(bool satelliteLine);
    bool switchLcds();
    bool moveSatellites();
    bool illumination();
    void assign();
    void finish();

    DtagEnv& env_;
    DtagConfig c_;
    DtagTimings t_;
    bool endWhenAll_;
    bool endAfterLast_;
    bool freshLogin_;
    const DtagView& view_;
    DtagResult r_;
    std::optional<Stop> stop_;

    // cp_ is the call point the next press gets, dtPanel_ and dtIndex_ are the tag offered, and
    // oc_ and on_ are the two button values sent with each offer.
    int cp_ = 1, dtPanel_ = 0, dtIndex_ = 0, oc_ = 1, on_ = 1;
    // po_[p] is panel p's call-point offset. The extra slot takes the value calcNextPanel stores
    // when it steps past the last panel.
    std::array<int, kDtagPanels + 1> po_{};
    // real_ means call points follow the 10 x panel numbering; setCPO_ means offsets must be
    // written after the upload.
    bool real_ = false, setCPO_ = false;
    DtagCounts counts_;
};

void Run::initialise() {
    // A real panel numbers its call points from 10 x P + 1, so its tags are offered from P
    // on: tags offered on an earlier panel would send call points that were never made.
    int realPanel = -1;
    // Only the first panel marked real counts.
    for (int i = 0; i < kDtagPanels && realPanel < 0; ++i)
        if (c_.realPanel[static_cast<std::size_t>(i)]) realPanel = i;
    dtPanel_ = -1;
    // Example: with initialTagPanel 0, first real panel 2 and tags only on panel 3, the search
    // starts at 2 and settles on 3.
    for (int p = std::max(c_.initialTagPanel, realPanel); p < kDtagPanels; ++p)
        if (c_.tagsPerPanel[static_cast<std::size_t>(p)] != 0) {
            dtPanel_ = p;
            break;
        }
    // With no tags anywhere, the starting panel is still set, so the indexing below stays in
    // range.
    if (dtPanel_ < 0) {
        info("There are no panels set to have any tags");
        dtPanel_ = std::max(c_.initialTagPanel, realPanel);
    }
    const int count = c_.tagsPerPanel[static_cast<std::size_t>(dtPanel_)];
    // The start index is capped at the panel's last tag: index 5 on a panel of 3 tags becomes 2.
    dtIndex_ = count > 0 ? std::min(c_.initialTagIndex, count - 1) : c_.initialTagIndex;
    oc_ = c_.buttonOC;
    on_ = c_.buttonON;
    cp_ = c_.initialCallPoint;
    real_ = false;
    po_.fill(0);
    // Example: real panel 2 gives panel 2 the offset 20 and a first call point of 21.
    if (realPanel >= 0) {
        po_[static_cast<std::size_t>(realPanel)] = 10 * realPanel;
        cp_ = 10 * realPanel + 1;
        real_ = true;
    }
    // The first panel's offset is the call point before its first tag.
    if (!real_) po_[static_cast<std::size_t>(dtPanel_)] = cp_ - 1;
    // Offsets are due when the numbering is real or any offset is non-zero. Starting at call point
    // 1 on an ordinary panel gives offset 0, so there is nothing to write yet.
    setCPO_ = real_ || std::any_of(po_.begin(), po_.end(), [](int v) { return v != 0; });
}

// After a tag: the next index, or the first of the next panel. True when the panels are
// used up.
bool Run::calcNextPanel() {
    ++dtIndex_;
    // An index past the panel's tag count, or past 7, moves on to the next panel.
    if (dtIndex_ >= c_.tagsPerPanel[static_cast<std::size_t>(dtPanel_)] || dtIndex_ > 7) {
        const int old = dtPanel_;
        dtIndex_ = c_.initialTagIndex;
        ++dtPanel_;
        // Real numbering jumps to the next panel's block: after panel 2, cp_ becomes 30 here and
        // 31 below, and panel 3's offset is 30.
        if (real_) cp_ = 10 * old + 10;
        // With ordinary numbering the offset is simply the last call point given. It is stored
        // before the end check, which is why po_ has a slot beyond the last panel.
        po_[static_cast<std::size_t>(dtPanel_)] = cp_;
        setCPO_ = true;
        // Moving past panel 7 ends the assignment.
        if (dtPanel_ > 7) return true;
        const int count = c_.tagsPerPanel[static_cast<std::size_t>(dtPanel_)];
        if (count > 0) dtIndex_ = std::min(dtIndex_, count - 1);
        dtIndex_ = std::min(dtIndex_, 7);
    }
    // The button number is the index plus one, so index 0 is button 1.
    on_ = dtIndex_ + 1;
    ++cp_;
    return false;
}

// Prepends kDtag and cuts each value to a byte, so a call with seven values fills an eight-byte
// frame.
bool Run::sendDtag(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> d{kDtag};
    for (int v : bytes) d.push_back(b(v));
    return env_.send(d);
}

// A failed scan stops the run at the given step and adds the environment's reason when it gave
// one.
bool Run::list(const char* step) {
    say("Getting CANbus list...");
    std::string why;
    const auto got = env_.listBus(why);
    if (!got) {
        fail(step, "Err: CANbus list failed", why.empty() ? "Could not get CAN list" : "Could not get CAN list: " + why);
        return false;
    }
    // The counts are also kept in the result, so the caller sees the last scan even after a stop.
    counts_ = *got;
    r_.lastCounts = counts_;
    say("CANbus list received");
    return true;
}

// satelliteLine picks the extra line: the LCDs still to switch on a first listing, or the
// satellites to move after a switch.
void Run::showCounts(bool satelliteLine) {
    info(fmt::format("Total CANbus items detected: {}", counts_.total));
    info(fmt::format("Tavro LCDC displays detected: {}", counts_.lcd));
    info(fmt::format("Tavro Display tags detected: {}", counts_.tags));
    info(fmt::format("Display tag satellites detected: {}", counts_.satellites));
    if (counts_.lcd > 0 && !satelliteLine) info(fmt::format("Tavro LCDCs to switch to Dtags: {}", counts_.lcd));
    if (satelliteLine && counts_.satellites > 0)
        info(fmt::format("Display tag satellites to move: {}", counts_.satellites));
}

bool Run::switchLcds() {
    say("Unlocking...");
    picture("LCDtoDtag");
    say("Switch Tavro LCDC to Dtag");
    // Unlock comes before set mode, and if the unlock send fails the second frame is not tried.
    if (!sendDtag({kUnlock, kDtagHwLcd, kKey, t_.unlockSeconds}) || !sendDtag({kSetMode, kDtagHwLcd, kKey, 1})) {
        fail("switch", "Err: CANbus send failed", "Could not switch the Tavro LCDs");
        return false;
    }
    say("Waiting for Dtag reboot");
    if (!hold(t_.rebootMs, "switch")) return false;
    picture("CANbus");
    if (!list("list after switch")) return false;
    showCounts(true);
    if (!hold(t_.laterCountsMs, "list after switch")) return false;
    // After the reboot, any LCD still listed stops the run. Satellites found are moved next;
    // otherwise tags must be present.
    if (counts_.lcd > 0) {
        stop("list after switch", "Err: not all LCDs switched");
        return false;
    }
    if (counts_.satellites > 0) return moveSatellites();
    if (counts_.tags > 0) return true;
    stop("list after switch", "Err: no Dtags to config");
    return false;
}

// Not cancellable: the satellites are half moved until they are listed again.
bool Run::moveSatellites() {
    say("Unlocking...");
    say("Moving Dtag satellite");
    if (!sendDtag({kUnlock, kDtagHwSatellite, kKey, t_.unlockSeconds}) ||
        !sendDtag({kSetPanelIndex, kDtagHwSatellite, kKey, 7, 6})) {
        fail("move satellites", "Err: CANbus send failed", "Could not move the display tag satellites");
        return false;
    }
    say("Wait Dtag satellite reboot");
    picture("PCBreboot");
    // Both holds here ignore cancel and their results, so the full wait always passes before the
    // bus is listed again.
    hold(t_.rebootMs, "move satellites", false);
    if (!list("list after move")) return false;
    showCounts(false);
    hold(t_.laterCountsMs, "list after move", false);
    if (counts_.tags > 0) return true;
    stop("list after move", "Err: no Dtags to config");
    return false;
}

bool Run::illumination() {
    say("Set 50% illumination");
    // Failing either send fails the check before the engineer is asked anything.
    if (!sendDtag({kIllum, kDtagHwTag, 3, 100}) || !sendDtag({kIllum, kDtagHwTag, 4, 100})) {
        fail("illumination check", "Err: CANbus send failed", "Could not light the tags");
        return false;
    }
    say("Check for even illumination");
    picture("ChkIllum");
    env_.nextPressed();  // a "Next" from before the check does not answer it
    // One deadline of timeoutSeconds covers the whole check, however long the engineer looks.
    const std::int64_t until = env_.nowMs() + c_.timeoutSeconds * 1000LL;
    int shown = -1;
    for (;;) {
        if (cancelled("illumination check")) return false;
        if (env_.nextPressed()) return true;
        const std::int64_t left = until - env_.nowMs();
        if (left <= 0) {
            say("Err: illum check timeout", true);
            stop("illumination check", "- Illumination chk timeout -", "Timeout");
            return false;
        }
        // Seconds left round up, so 1500 ms shows 2 and 1 ms shows 1. The view hears only when the
        // figure changes.
        const int secs = static_cast<int>((left + 999) / 1000);
        if (secs != shown && view_.remaining) view_.remaining(shown = secs);
        env_.pause();
    }
}

void Run::assign() {
    say("Make Call template...");
    // Clearing the call points and initialising again gives each assignment the same starting
    // panel, index and numbering.
    r_.callPoints.clear();
    initialise();
    // The deadline is set once for the whole assignment, not per tag: with timeoutSeconds 60,
    // every press must come within that minute.
    const std::int64_t until = env_.nowMs() + c_.timeoutSeconds * 1000LL;
    if (!sendDtag({kUnlock, kDtagHwTag, kKey, t_.unlockSeconds})) {
        fail("assign tags", "Err: CANbus send failed", "Could not unlock the tags");
        return;
    }
    say("Press buttons sequentially...");
    picture("PressButtons");
    // Each offer shows the view the panel, index, button values and call point before sending them
    // under the given command.
    auto offer = [&](std::uint8_t kind) {
        if (view_.offer) view_.offer(dtPanel_, dtIndex_, oc_, on_, cp_);
        return sendDtag({kind, kDtagHwTag, kKey, dtPanel_, dtIndex_, oc_, on_});
    };
    // A failed first offer is caught at the top of the loop, which still breaks out to the
    // end-assign frame.
    bool offered = offer(kStartAssign);
    while (env_.tagEvent()) {
    }  // events from before the first offer answer nothing
    env_.nextPressed();
    int shown = -1;
    int assigned = 0;
    for (;;) {
        if (!offered) {
            fail("assign tags", "Err: CANbus send failed", "Could not offer the next tag");
            break;
        }
        if (cancelled("assign tags")) break;
        if (const auto ev = env_.tagEvent()) {
            picture("Wait");
            const int tagPanel = dtPanel_;
            // The record takes cp_, the panel and the button number of the tag just pressed,
            // before calcNextPanel moves them on.
            r_.callPoints.push_back(dtagCallPoint(cp_, dtPanel_, on_, real_));
            ++r_.tagsAssigned[static_cast<std::size_t>(tagPanel)];
            ++assigned;
            if (view_.assigned) view_.assigned(*ev, cp_);
            if (calcNextPanel()) break;
            // Optional ends: every tag counted by the last scan has been assigned, or the panel
            // reached lies beyond the last panel with tags.
            if (endWhenAll_ && assigned >= counts_.tags) break;
            if (endAfterLast_ && dtPanel_ > lastPanelWithTags()) break;
            offered = offer(kContinueAssign);
            picture("PressButtons");
            continue;
        }
        // Next ends assigning early, and the call points made so far are kept.
        if (env_.nextPressed()) break;
        const std::int64_t left = until - env_.nowMs();
        if (left <= 0) {
            say("Err: timeout assigning tags", true);
            stop("assign tags", "- Assign tags timeout -", "Timeout");
            break;
        }
        const int secs = static_cast<int>((left + 999) / 1000);
        if (secs != shown && view_.remaining) view_.remaining(shown = secs);
        env_.pause();
    }
    // Every way out tells the tags to end assigning, so none is left waiting for an offer.
    say("Rebooting tags...");
    picture("TagsReboot");
    // The end frame's result is not checked, and the reboot wait cannot be cancelled.
    sendDtag({kEndAssign, kDtagHwTag, kKey, 0, 0});
    hold(t_.rebootMs, "assign tags", false);
}

void Run::finish() {
    picture("");
    say("Disconnecting CANbus...");
    // A failed leave is recorded but finish goes on; the upload below is then skipped because the
    // pass-through is still open.
    if (env_.inCanPass()) {
        const std::string why = env_.leaveCanPass(20000);
        if (!why.empty()) {
            say("Err: CANbus disconnect failed", true);
            stop("leave CAN bus", "Cannot leave the CANbus: " + why);
        }
    }
    say("Reconnecting to menu...");

    // With no call points made, uploaded starts true, so a run that assigned nothing can still
    // finish.
    bool uploaded = r_.callPoints.empty();
    if (!r_.callPoints.empty() && !env_.inCanPass()) {
        say("Uploading Call Points...");
        picture("UploadCP");
        const std::string why = env_.uploadCallPoints(r_.callPoints);
        if (!why.empty()) {
            say("Call upload failed...", true);
            stop("upload call points", "Call Points upload failed: " + why);
        } else {
            r_.uploaded = uploaded = true;
            say("Call Points upload done");
        }
    }
    // The offsets go into the result whether or not they are written.
    for (int i = 0; i < kDtagPanels; ++i) r_.offsets[static_cast<std::size_t>(i)] = po_[static_cast<std::size_t>(i)];
    // Offsets are written only after a successful upload.
    if (setCPO_ && r_.uploaded) {
        picture("PnlOffsets");
        say("Setting panel offsets...");
        const auto base = env_.eeAddress("EE_CALLPOINTVALUEADD");
        if (!base) {
            say("Get EE address fail", true);
            stop("write panel offsets", "- Failed to set offsets -");
        } else {
            bool ok = true;
            for (int i = 0; i < kDtagPanels && ok; ++i) {
                say(fmt::format("Uploading offset: {}", i));
                // Each panel's offset sits two bytes past the previous one, kept within 16 bits: a
                // base of 0x100 puts panel 3 at 0x106. The loop stops at the first failed write.
                ok = env_.eeWrite((*base + 2 * i) & 0xFFFF, po_[static_cast<std::size_t>(i)]);
            }
            if (!ok) {
                say("Err: panel offset write failed", true);
                stop("write panel offsets", "- Failed to set offsets -");
            } else {
                r_.offsetsWritten = true;
            }
        }
    }
    say("Staying logged in...");
    // A recorded stop wins; otherwise finished follows whether the upload succeeded.
    if (stop_) {
        r_.stoppedAt = stop_->step;
        r_.stopMessage = stop_->message;
        r_.stopPicture = stop_->picture;
    } else {
        r_.finished = uploaded;
        r_.stopMessage = "- Finished -";
        r_.stopPicture = "Pass";
    }
    say(r_.stopMessage, !r_.finished);
    picture(r_.stopPicture);
}

DtagResult Run::go() {
    initialise();
    say(freshLogin_ ? "Login ok" : "Already logged in");
    picture("CANbus");
    bool ok = true;
    // An already open pass-through is used as it is.
    if (env_.inCanPass()) {
        say("Already connected CANbus");
    } else {
        say("Connecting to CANbus...");
        const std::string why = env_.enterCanPass(t_.canConnectMs);
        if (!why.empty()) {
            fail("connect to CAN bus", "Err: CANbus connect failed", "Cannot connect to CANbus: " + why);
            ok = false;
        } else {
            say("Connected to CANbus");
        }
    }
    // Each stage runs only while ok holds; a cancel between connecting and listing stops the run
    // at "connect to CAN bus".
    ok = ok && !cancelled("connect to CAN bus") && list("list CAN bus");
    if (ok) {
        showCounts(false);
        ok = hold(t_.firstCountsMs, "list CAN bus");
    }
    if (ok) {
        // LCDs are handled first, then tags, then satellites alone; with none of the three the run
        // fails.
        if (counts_.lcd > 0)
            ok = switchLcds();
        else if (counts_.tags > 0)
            ok = true;
        else if (counts_.satellites > 0)
            ok = moveSatellites();
        else {
            fail("list CAN bus", "Err: no LCD/Dtags found", "No LCD/Dtags found");
            ok = false;
        }
    }
    if (ok) ok = illumination();
    if (ok) assign();
    // finish runs on every path, so the bus is left and the result is filled even after an early
    // failure.
    finish();
    return r_;
}

}  // namespace

// Limits the settings to call points 1 to 9999, start panel, start index and tags per panel 0 to
// 7, button values 0 to 255 and a timeout of 1 to 255 seconds. initialPanel and realPanel are
// copied unchanged.
DtagConfig DtagConfig::clamped() const {
    DtagConfig c = *this;
    c.initialCallPoint = std::clamp(c.initialCallPoint, 1, 9999);
    c.initialTagPanel = std::clamp(c.initialTagPanel, 0, 7);
    c.initialTagIndex = std::clamp(c.initialTagIndex, 0, 7);
    c.buttonOC = std::clamp(c.buttonOC, 0, 255);
    c.buttonON = std::clamp(c.buttonON, 0, 255);
    c.timeoutSeconds = std::clamp(c.timeoutSeconds, 1, 255);
    for (int& n : c.tagsPerPanel) n = std::clamp(n, 0, 7);
    return c;
}

// A missing key keeps the default-constructed value, and the whole result is clamped, so a stored
// 20 tags per panel reads as 7.
DtagConfig readDtagConfig(const platform::SettingsStore& s) {
    DtagConfig c;
    c.initialCallPoint = s.readInt(kFolder, "InitialCallPoint", c.initialCallPoint);
    c.initialPanel = s.readInt(kFolder, "InitialPanel", c.initialPanel);
    c.initialTagPanel = s.readInt(kFolder, "InitialTagPanel", c.initialTagPanel);
    c.initialTagIndex = s.readInt(kFolder, "InitialTagIndex", c.initialTagIndex);
    c.buttonOC = s.readInt(kFolder, "InitialTagButtonOC", c.buttonOC);
    c.buttonON = s.readInt(kFolder, "InitialTagButtonON", c.buttonON);
    c.timeoutSeconds = s.readInt(kFolder, "InitialTagTimeout", c.timeoutSeconds);
    for (int p = 0; p < kDtagPanels; ++p) {
        auto& n = c.tagsPerPanel[static_cast<std::size_t>(p)];
        n = s.readInt(kFolder, fmt::format("TagsPerPanel{}", p), n);
        auto& real = c.realPanel[static_cast<std::size_t>(p)];
        real = s.readBool(kFolder, fmt::format("RealPanel{}", p), real);
    }
    return c.clamped();
}

void writeDtagConfig(platform::SettingsStore& s, const DtagConfig& given) {
    // The values are clamped before writing, so what this function stores is already in range.
    const DtagConfig c = given.clamped();
    s.writeInt(kFolder, "InitialCallPoint", c.initialCallPoint);
    s.writeInt(kFolder, "InitialPanel", c.initialPanel);
    s.writeInt(kFolder, "InitialTagPanel", c.initialTagPanel);
    s.writeInt(kFolder, "InitialTagIndex", c.initialTagIndex);
    s.writeInt(kFolder, "InitialTagButtonOC", c.buttonOC);
    s.writeInt(kFolder, "InitialTagButtonON", c.buttonON);
    s.writeInt(kFolder, "InitialTagTimeout", c.timeoutSeconds);
    for (int p = 0; p < kDtagPanels; ++p) {
        s.writeInt(kFolder, fmt::format("TagsPerPanel{}", p), c.tagsPerPanel[static_cast<std::size_t>(p)]);
        s.writeBool(kFolder, fmt::format("RealPanel{}", p), c.realPanel[static_cast<std::size_t>(p)]);
    }
}

TCpData dtagCallPoint(int callPoint, int panel, int buttonNumber, bool realPanels) {
    // Starts from the call-point defaults, then marks the record valid and modified.
    TCpData r = KrCallPoints::SetCpToDefaults(TCpData{});
    r.bValid = true;
    r.bModified = true;
    r.sCallPoint = std::to_string(callPoint);
    // Real numbering names both the panel and the button; otherwise only the button is named.
    r.sName = realPanels ? fmt::format("Pnl: {} / Btn: {}", panel, buttonNumber) : fmt::format("Button:  {}", buttonNumber);
    // The first phone is the fixed prefix followed by the panel and the call point padded to two
    // digits. Panel 1, call point 5 appends "105"; call points above 99 add three digits unpadded.
    r.sPhone[0] = fmt::format("07700900{}{:02}", panel, callPoint);
    r.bPhone[0] = true;
    r.nRing[0] = 30;
    return r;
}

DtagResult runDtagSequence(DtagEnv& env, const DtagRunOptions& options, const DtagView& view) {
    return Run(env, options, view).go();
}

std::string dtagPictureSentence(const std::string& picture) {
    static constexpr std::pair<const char*, const char*> kSentences[] = {
        {"Play", "Ready: press Start to configure the display tags"},
        {"CANbus", "Talking to the modules over the CANbus"},
        {"LCDtoDtag", "Switching the Tavro LCD controllers to display tags"},
        {"PCBreboot", "Waiting for the display tag satellites to restart"},
        {"ChkIllum", "Check that every tag is lit evenly, then press Next"},
        {"PressButtons", "Press the call buttons one after another, in order"},
        {"Wait", "Button taken: wait for the next tag to be offered"},
        {"TagsReboot", "The tags are restarting"},
        {"UploadCP", "Uploading the call points made"},
        {"PnlOffsets", "Writing the panel offsets"},
        {"Pass", "Finished: the display tags are configured"},
        {"Fail", "Stopped: something went wrong (see the progress lines)"},
        {"Stop", "Stopped by the user"},
        {"Timeout", "Stopped: the time allowed ran out"},
    };
    // Unknown names come back unchanged, including the empty picture that finish shows first.
    for (const auto& [name, sentence] : kSentences)
        if (picture == name) return sentence;
    return picture;
}

}  // namespace kr::shell
