// `kyrenctl dtag configure`: brings the display tags of a system into service.
//
//   dtag configure [--first-call-point N] [--first-tag-panel P] [--first-tag-index I]
//                  [--tags-per-panel P=N]... [--real-panel P]... [--button-oc N] [--first-button N]
//                  [--timeout S] [--yes] [--replace-call-points]
//
// The settings (folder DtagConfig) give what the options do not. Each step is printed as it
// goes; while the tags are assigned, the tag to press next is named by its panel and index.
// Enter (a line on standard input) confirms the illumination check (or --yes does) and ends
// the assignment early; it also ends when every tag listed has taken its offer, or at the
// time-out (a failure). The upload replaces the controller's call points: a controller holding
// any is left alone (exit 2, nothing sent) unless --replace-call-points is given. Exit 0 when
// the sequence finished, 1 with the step it stopped at.
#include <fmt/core.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "shell/DtagJob.h"

namespace {

using namespace kr;
using namespace kr::cli;

// A value of -1 means the option was not given. Only values of 0 or more replace the settings, and
// the options' range checks keep any given value at 0 or above.
struct DtagArgs {
    int firstCallPoint = -1, firstTagPanel = -1, firstTagIndex = -1, buttonOC = -1, firstButton = -1, timeout = -1;
    std::vector<std::string> tagsPerPanel;
    std::vector<int> realPanels;
    bool yes = false;
    bool replaceCallPoints = false;
};

// Reports a bad option value on stderr and yields kExitUsage, so a bad value stops the command
// before any session is opened.
int usage(const std::string& why) {
    std::fprintf(stderr, "kyrenctl: %s\n", why.c_str());
    return kExitUsage;
}

// Enter on standard input, read without waiting; false once it is closed.
class EnterKey {
public:
    // Drains every byte already waiting on stdin using zero-timeout polls, and answers true if any
    // of them was a newline. Several buffered Enters therefore count as one press, so "ab\n\n"
    // gives true once and the next call gives false. A read that returns anything but one byte,
    // such as end of file after POLLHUP, marks stdin closed.
    bool pressed() {
        if (closed_) return false;
        bool got = false;
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return got;
            char c = 0;
            if (::read(STDIN_FILENO, &c, 1) != 1) {
                closed_ = true;
                return got;
            }
            if (c == '\n') got = true;
        }
    }

private:
    // Once set, pressed() returns false at once without polling again.
    bool closed_ = false;
};

int runConfigure(const CliContext& ctx, const DtagArgs& a) {
    // The DtagConfig settings come first; each option given on the command line then overrides one
    // field.
    data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    shell::DtagConfig cfg = shell::readDtagConfig(*loaded.store);
    if (a.firstCallPoint >= 0) cfg.initialCallPoint = a.firstCallPoint;
    if (a.firstTagPanel >= 0) cfg.initialTagPanel = a.firstTagPanel;
    if (a.firstTagIndex >= 0) cfg.initialTagIndex = a.firstTagIndex;
    if (a.buttonOC >= 0) cfg.buttonOC = a.buttonOC;
    if (a.firstButton >= 0) cfg.buttonON = a.firstButton;
    if (a.timeout >= 0) cfg.timeoutSeconds = a.timeout;
    // Giving --tags-per-panel at all clears every panel first, so the panels not named get no
    // tags. "--tags-per-panel 2=5" leaves only panel 2 with 5 tags.
    if (!a.tagsPerPanel.empty()) cfg.tagsPerPanel.fill(0);
    for (const std::string& t : a.tagsPerPanel) {
        // Only exactly three characters "P=N" with both digits 0..7 are accepted. "3=4" sets
        // tagsPerPanel[3] to 4, while "3=10" fails the size test.
        if (t.size() != 3 || t[1] != '=' || t[0] < '0' || t[0] > '7' || t[2] < '0' || t[2] > '7')
            return usage("--tags-per-panel takes P=N, panel 0..7 and 0..7 tags");
        cfg.tagsPerPanel[static_cast<std::size_t>(t[0] - '0')] = t[2] - '0';
    }
    // CLI::Range(0, 7) on --real-panel bounds each p before it is used as an index.
    for (int p : a.realPanels) cfg.realPanel[static_cast<std::size_t>(p)] = true;

    int code = kExitOk;
    // The session is opened only after every option has been checked, so a usage error sends
    // nothing.
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;

    EnterKey enter;
    // This flag is shared by reference between the progress and nextPressed callbacks. It is true
    // only while the current step is the illumination check.
    bool illuminationCheck = false;
    shell::DtagJobOptions o;
    o.run.config = cfg;
    o.run.endWhenAllAssigned = true;
    o.run.freshLogin = true;
    o.run.endAfterLastPanel = true;
    o.replaceCallPoints = a.replaceCallPoints;
    o.systemTitle = session->settings().sKRcommSysTitle;
    // The flag is set by an exact text match, so any later step clears it again.
    o.view.progress = [&](const std::string& text, bool failure) {
        illuminationCheck = text == "Check for even illumination";
        fmt::print("{}{}\n", failure ? "! " : "", text);
        if (illuminationCheck)
            fmt::print("{}\n", a.yes ? "  (confirmed by --yes)" : "  Press Enter when every tag is evenly lit");
        std::fflush(stdout);
    };
    o.view.info = [](const std::string& line) {
        fmt::print("  {}\n", line);
        std::fflush(stdout);
    };
    // Button numbers are zero-padded to two digits and call points to five: button 1/3 with call
    // point 11 prints "button 01/03, call point 00011".
    o.view.offer = [](int panel, int index, int oc, int on, int cp) {
        fmt::print("  press the next tag: panel {} index {} (button {:02}/{:02}, call point {:05})\n", panel, index, oc,
                   on, cp);
        std::fflush(stdout);
    };
    o.view.assigned = [](const shell::DtagTagEvent& t, int cp) {
        fmt::print("  tag at panel {} index {} assigned, call point {}\n", t.panel, t.index, cp);
        std::fflush(stdout);
    };
    // With --yes, only the illumination check is answered without reading stdin. Ending the tag
    // assignment early still needs an Enter.
    o.nextPressed = [&] {
        if (illuminationCheck && a.yes) return true;
        return enter.pressed();
    };
    // The job fills `r`; the summary below reads it after runCliJob returns, on success or
    // failure.
    shell::DtagResult r;
    const shell::JobOutcome out = runCliJob(*session, shell::dtagJob(std::move(o), r), nullptr);
    // A refusal means nothing was sent. The command still logs out and returns logout's error if
    // there was one, otherwise kExitUsage, which matches the documented exit 2.
    if (out.end == shell::JobEnd::Refused) {
        std::fprintf(stderr, "kyrenctl: %s%s\n", out.error.c_str(),
                     r.refusedReplace ? "; give --replace-call-points to replace them" : "");
        const int lo = session->logout();
        return lo != kExitOk ? lo : kExitUsage;
    }

    // The summary is printed even when the sequence failed, so partial work such as tags assigned
    // or offsets written is still shown.
    fmt::print("Summary:\n");
    for (int p = 0; p < shell::kDtagPanels; ++p)
        if (r.tagsAssigned[static_cast<std::size_t>(p)] > 0)
            fmt::print("  panel {}: {} tag{} assigned\n", p, r.tagsAssigned[static_cast<std::size_t>(p)],
                       r.tagsAssigned[static_cast<std::size_t>(p)] == 1 ? "" : "s");
    // No suffix is printed when no call points were made; otherwise the suffix says whether they
    // were uploaded.
    fmt::print("  call points made: {}{}\n", r.callPoints.size(),
               r.callPoints.empty() ? "" : r.uploaded ? " (uploaded)" : " (not uploaded)");
    if (r.offsetsWritten) {
        std::string offs;
        // Joins the offsets with commas, so {0,10,20} prints "0,10,20".
        for (int v : r.offsets) offs += (offs.empty() ? "" : ",") + std::to_string(v);
        fmt::print("  panel offsets written: {}\n", offs);
    } else {
        fmt::print("  panel offsets: not written\n");
    }
    std::fflush(stdout);
    // A failed job sets kExitLinkFailed but still logs out; the job's code takes precedence over
    // logout's.
    if (!out.ok()) {
        std::fprintf(stderr, "kyrenctl: dtag configure failed: %s\n", jobOutcomeText(out).c_str());
        code = kExitLinkFailed;
    }
    const int lo = session->logout();
    return code != kExitOk ? code : lo;
}

void setupDtag(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<DtagArgs>();
    auto* d = app.add_subcommand("dtag", "Display tags");
    // CLI11 then requires exactly one subcommand, so a bare "dtag" is a usage error.
    d->require_subcommand(1);
    auto* c = d->add_subcommand("configure", "Bring the display tags into service, one press per tag");
    c->add_option("--first-call-point", a->firstCallPoint, "Number of the first call point made")
        ->check(CLI::Range(1, 9999));
    c->add_option("--first-tag-panel", a->firstTagPanel, "First panel to look at for tags")->check(CLI::Range(0, 7));
    c->add_option("--first-tag-index", a->firstTagIndex, "Index of the first tag on each panel")->check(CLI::Range(0, 7));
    c->add_option("--tags-per-panel", a->tagsPerPanel,
                  "P=N: panel P has N tags (repeatable; the others none); the assignment ends once the last\n"
                  "panel given tags has them all");
    c->add_option("--real-panel", a->realPanels,
                  "Tags are offered from panel P on, its call points numbered from 10 x P + 1 (offset 10 x P)")
        ->check(CLI::Range(0, 7));
    c->add_option("--button-oc", a->buttonOC, "Opcode of the tags' button code (1: call)")->check(CLI::Range(0, 255));
    c->add_option("--first-button", a->firstButton, "Button number of the first tag")->check(CLI::Range(0, 255));
    c->add_option("--timeout", a->timeout, "Seconds for the illumination check and for all tags together")
        ->check(CLI::Range(1, 255));
    c->add_flag("--yes", a->yes, "Take the illumination check as confirmed");
    c->add_flag("--replace-call-points", a->replaceCallPoints,
                "The tags' call points replace every call point the controller holds");
    c->footer(
        "The call points made for the tags replace all of the controller's call points. The\n"
        "controller's call points are counted first: when it holds any, nothing is sent and the\n"
        "command exits 2 unless --replace-call-points is given (--yes does not cover it).\n"
        "Exit codes: 0 every step done; 1 the sequence stopped (the step is named); 2 bad usage,\n"
        "or call points held without --replace-call-points; nothing sent.");
    c->callback([&ctx, a] { ctx.exitCode = runConfigure(ctx, *a); });
}

KR_CLI_COMMAND(setupDtag);

}  // namespace
