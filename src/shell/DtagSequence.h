#pragma once
// The display tag sequence: brings every display tag of a system into service with one
// button press per tag, without a toolkit.
//
//   CAN bus   enter the pass-through (unless already in it) and list the bus;
//   switch    Tavro LCD displays (type 9 version 42) are unlocked and switched to display-tag
//             mode; they reboot and the bus is listed again;
//   move      display-tag satellites (version 44) are moved to panel 7, index 6; listed again;
//   check     all tags (version 43) are lit at 50% for the engineer to check, who says "Next";
//   assign    the tags are offered panel, index and button code one after another; each tag
//             the engineer presses takes the offer and a call point is made for it; the
//             assignment ends with "Next", when the panels are used up, when every tag listed
//             has taken an offer (when asked to), or at the time limit, which covers all tags
//             together; the tags are told to end assigning and reboot;
//   stop      the pass-through is left (always), the call points made are uploaded (replacing
//             the controller's), and then the panels' call-point offsets are written to EE.
//
// The call points of panel p run on from the previous panel's; a panel's offset is the number
// of the call point before its first tag. A "real" panel p numbers its call points from
// 10 x p + 1 (offset 10 x p), and its tags are offered from panel p on (earlier panels count
// as having none). Offsets are written when a panel boundary was crossed, when a
// real panel is used, or when any offset is not 0.
//
// What the sequence does not do, for safety: a run that fails or is stopped keeps its cause's
// message and picture (it never ends as "Pass"); tags are always told to end assigning once
// they were offered one; indexes never run past the panel's tag count or 7; settings out of
// range are clamped; offsets are written only after the call points were uploaded.
//
// Everything it needs of the link, the bus and the engineer goes through DtagEnv, so the
// sequence runs the same against the engine, and against a scripted bus in tests.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/CallPoints.h"

namespace kr::platform {
class SettingsStore;
}

namespace kr::shell {

inline constexpr int kDtagPanels = 8;
inline constexpr int kDtagHwLcd = 42, kDtagHwTag = 43, kDtagHwSatellite = 44;

// The settings of folder "DtagConfig".
struct DtagConfig {
    int initialCallPoint = 1;
    int initialPanel = 1;  // kept only
    int initialTagPanel = 0;
    int initialTagIndex = 0;
    int buttonOC = 1;
    int buttonON = 1;
    int timeoutSeconds = 120;  // the illumination check, and the whole assignment
    std::array<int, kDtagPanels> tagsPerPanel{0, 7, 7, 7, 7, 7, 7, 7};
    std::array<bool, kDtagPanels> realPanel{};

    // Values brought into their ranges (panel 0..7, tags 0..7, time-out 1..255 s, call
    // point 1..9999, button codes 0..255).
    DtagConfig clamped() const;
};
DtagConfig readDtagConfig(const platform::SettingsStore& store);
void writeDtagConfig(platform::SettingsStore& store, const DtagConfig& c);

// Wait times of the sequence (milliseconds).
struct DtagTimings {
    int canConnectMs = 10000;
    int firstCountsMs = 15000;  // the counts of the first list, shown before going on
    int laterCountsMs = 6000;
    int rebootMs = 7000;
    int unlockSeconds = 10;  // how long the modules stay unlocked
};

struct DtagCounts {
    int total = 0, lcd = 0, tags = 0, satellites = 0;
};

struct DtagTagEvent {
    int panel = 0, index = 0, oc = 0, on = 0;
};

// The link, the bus and the engineer, as the sequence sees them. Waits are the env's: the
// sequence calls pause() between polls and reads the time from nowMs().
class DtagEnv {
public:
    virtual ~DtagEnv() = default;
    virtual std::int64_t nowMs() = 0;
    virtual void pause() = 0;
    virtual bool cancelled() = 0;
    // The engineer's "Next" since the last call (the illumination is even; no more tags).
    virtual bool nextPressed() = 0;

    virtual bool inCanPass() = 0;
    // "" when done, else why not.
    virtual std::string enterCanPass(int timeoutMs) = 0;
    virtual std::string leaveCanPass(int timeoutMs) = 0;
    // A new list of the bus and what it holds; nothing (with why) when it could not be had.
    virtual std::optional<DtagCounts> listBus(std::string& why) = 0;
    // A display-tag message to identifier 1; false when it could not be queued.
    virtual bool send(const std::vector<std::uint8_t>& data) = 0;
    // The next tag event that came (from any identifier), if any.
    virtual std::optional<DtagTagEvent> tagEvent() = 0;
    // Replaces the controller's call points with these; "" when done, else why not.
    virtual std::string uploadCallPoints(const std::vector<TCpData>& records) = 0;
    virtual std::optional<int> eeAddress(const std::string& label) = 0;
    virtual bool eeWrite(int address, int value) = 0;
};

// The sentence the page shows for one of the run's pictures ("PressButtons": "Press the
// call buttons one after another"); an unknown name is shown as it is.
std::string dtagPictureSentence(const std::string& picture);

// What the page and kyrenctl show while it runs.
struct DtagView {
    // A progress line (failure: red, else green); `picture` "" keeps the last one.
    std::function<void(const std::string& text, bool failure)> progress;
    std::function<void(const std::string& picture)> picture;
    std::function<void(const std::string& line)> info;
    // The offer the next tag pressed takes, with the call point it will get.
    std::function<void(int panel, int index, int oc, int on, int callPoint)> offer;
    // A tag took its offer.
    std::function<void(const DtagTagEvent& tag, int callPoint)> assigned;
    // Waiting for "Next" (illumination check or tag assignment) with the seconds left.
    std::function<void(int secondsLeft)> remaining;
};

struct DtagRunOptions {
    DtagConfig config;
    DtagTimings timings;
    // The assignment ends once as many tags as the last list found have taken an offer.
    bool endWhenAllAssigned = false;
    // The assignment ends once the offer moves past the last panel given tags (the panels
    // without tags before it still take one each, as the offer is not skipped past them).
    bool endAfterLastPanel = false;
    // The front end logged in for this run ("Login ok"), rather than finding it logged in.
    bool freshLogin = false;
};

struct DtagResult {
    bool finished = false;     // the whole sequence went through
    std::string stoppedAt;     // the step it stopped at ("" when finished)
    std::string stopMessage;   // "- Finished -", "- Stopped by user -", "Unable to login", ...
    std::string stopPicture;   // "Pass", "Fail", "Stop", "Timeout"
    std::vector<TCpData> callPoints;  // made for the tags, in order
    bool uploaded = false;
    bool offsetsWritten = false;
    std::array<int, kDtagPanels> offsets{};
    std::array<int, kDtagPanels> tagsAssigned{};
    DtagCounts lastCounts;
    // The call points the controller held before the run (-1: not read), and whether the
    // run was refused because they would have been replaced without the engineer's word.
    int heldCallPoints = -1;
    bool refusedReplace = false;
};

// The call point made for a tag (number, name, first phone number, ring count).
TCpData dtagCallPoint(int callPoint, int panel, int buttonNumber, bool realPanels);

DtagResult runDtagSequence(DtagEnv& env, const DtagRunOptions& options, const DtagView& view = {});

}  // namespace kr::shell
