/*
 * Drives the engine's GSM module pass-through. Each operation first writes its drive, folder, file
 * and packet settings into the engine's module part, then the shared run() posts a command and
 * waits on it. enter and leave post the pass-through on and off commands. run refuses to post
 * anything unless the pass-through holds, so callers enter first. gsmJob wraps one operation in a
 * Job, turning the job's pacer, canceller and progress into a GsmWait, and the engine's outcome
 * and words become the job's result.
 */
#include "shell/GsmModule.h"

#include <fmt/core.h>

#include <thread>

#include "shell/LinkEngine.h"
#include "shell/Session.h"

namespace kr::shell {

namespace {


// "C:/Audio" -> drive "C:", folder "/Audio"; "Audio" -> the same; "C:" or "" -> the root.
void splitModuleDir(std::string dir, std::string& drive, std::string& folder) {
    // The drive is always "C:". Only a "C:" or "c:" prefix is stripped, trailing slashes are
    // dropped and one leading slash is ensured. For example, "c:/Audio//" gives the folder
    // "/Audio", and "C:" or "" gives the empty folder, which is the root.
    drive = "C:";
    if (dir.rfind("C:", 0) == 0 || dir.rfind("c:", 0) == 0) dir.erase(0, 2);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir.front() != '/') dir.insert(0, "/");
    folder = dir;
}

}  // namespace

// Each "+FSLS:" header line switches where the following lines go: a header containing "FILES"
// sends them to files, and any other header sends them to folders. Header lines themselves are not
// kept. Lines before the first header are dropped, as are echoed "AT+" lines.
void parseModuleListing(const std::vector<std::string>& lines, std::vector<std::string>& folders,
                        std::vector<std::string>& files) {
    std::vector<std::string>* into = nullptr;
    for (const std::string& l : lines) {
        if (l.rfind("+FSLS:", 0) == 0) {
            into = l.find("FILES") != std::string::npos ? &files : &folders;
            continue;
        }
        if (!into || l.rfind("AT+", 0) == 0) continue;
        into->push_back(l);
    }
}

bool sendModuleCommandLine(TKrLink& link, std::string_view text, const std::function<void(int ms)>& sleep) {
    bool all = true;
    for (std::size_t i = 0; i < text.size() && all; ++i) {
        const char c = text[i];
        if (c == '~') {
            int ms = 0;
            // Digits are read only while the total is below 600000; any digits after that point
            // are sent as ordinary characters. For example, "~250x" pauses 250 ms and then sends
            // 'x'. A bare "~" gives 0 and is skipped without sending anything.
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && ms < 600000)
                ms = ms * 10 + (text[++i] - '0');
            if (ms <= 0) continue;
            if (sleep)
                sleep(ms);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        // A refused character clears `all`, and the loop condition then stops sending the rest of
        // the text.
        all = link.SendModuleChar(c == '\\' ? '\r' : static_cast<std::uint8_t>(c));
    }
    // The closing CR goes out even after a refusal, so the module still receives an end of line.
    link.SendModuleChar('\r');
    return all;
}

// With no wait step given, this sleeps 10 ms on the calling thread between looks at the command.
void GsmModuleRunner::pause(const GsmWait& wait) {
    if (wait.waitStep)
        wait.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

GsmOutcome GsmModuleRunner::enter(const GsmWait& wait) {
    GsmOutcome out;
    // Already being in the pass-through counts as success, and nothing is posted.
    if (link_.GetIsKrInModemPass()) {
        out.ok = true;
        return out;
    }
    link_.ClearDataProgress();
    const AwaitedCommand got = awaitCommand(link_, link_.postCommand(LINKCMND_MODEMPASSON),
                                            {.pace = [&] { pause(wait); },
                                             .cancelled = wait.cancelled,
                                             .most = std::chrono::seconds(60)});
    // The outcome is chosen as follows. If the command is done, the result is ok. A pass-through
    // error on a link type other than 0 gets the J1 message. Any other ended command means the
    // module did not connect. No result at all (refused, cancelled or over the 60 s limit) means
    // the pass-through did not start.
    if (got && got->done()) {
        out.ok = true;
    } else if (got && got->event == LINKPROG_MODEMPASSERROR && link_.LinkType() != 0) {
        out.error = "GSM module pass-through needs the J1 serial link";
    } else if (got) {
        out.error = "the controller did not connect its GSM module";
    } else {
        out.error = "the GSM module pass-through did not start";
    }
    return out;
}

GsmOutcome GsmModuleRunner::leave(const GsmWait& wait) {
    GsmOutcome out;
    // When the pass-through is not engaged at all, leaving succeeds only if the engine is idle.
    if (!link_.IsKrModemPass()) {
        out.ok = link_.IsIdleState();
        if (!out.ok) out.error = "not in GSM module pass-through";
        return out;
    }
    // An operation still on its way is let finish first ("settled"): leaving interrupts it.
    // Done at rest in the PC menu; a failure logged on the way back leaves the menu answering.
    const AwaitedCommand got = awaitCommand(link_, link_.postCommand(LINKCMND_MODEMPASSOFF, "settled"),
                                            {.pace = [&] { pause(wait); }, .most = std::chrono::seconds(60)});
    // An idle engine also counts as success, which covers a failure logged on the way back to the
    // menu.
    out.ok = got && (got->done() || link_.IsIdleState());
    if (!out.ok) out.error = "the controller's menu did not answer after leaving the GSM module";
    return out;
}

GsmOutcome GsmModuleRunner::run(TLinkCmnd cmnd, const GsmWait& wait) {
    GsmOutcome out;
    LinkGsmModulePart& part = linkGsmModule(link_);
    // An operation still under way is let finish: the engine takes this one after it.
    if (!link_.IsKrModemPass()) {
        out.error = "not in GSM module pass-through";
        return out;
    }
    using End = AwaitedCommand::End;
    // The `holds` check ends the wait as Lost once the pass-through drops. The `between` callback
    // reports the module part's position and maximum at each look, but only when the caller asked
    // for progress.
    auto ended = awaitCommand(link_, link_.postCommand(cmnd),
                              {.pace = wait.waitStep,
                               .cancelled = wait.cancelled,
                               .most = wait.timeout,
                               // The operation ends with the pass-through.
                               .holds = [&] { return link_.IsKrModemPass(); },
                               .between = [&] {
                                   if (!wait.onProgress) return;
                                   const LinkGsmModulePart::Progress pr = part.progress();
                                   wait.onProgress(pr.position, pr.max);
                               }});
    if (!ended) {
        // A wait that ended without a result is mapped by how it ended: Refused means the queue
        // was full, Lost means the pass-through was left, and anything else, such as a time-out or
        // cancel, means the operation did not finish.
        out.error = ended.end == End::Refused ? "the engine's command queue is full"
                    : ended.end == End::Lost  ? "the link left GSM module pass-through"
                                              : "the GSM module operation did not finish";
        return out;
    }
    out.lines = std::move(ended->lines);
    const LinkGsmModulePart::Outcome o = part.outcome();
    out.ok = ended->done();
    // On success the result is forced to kModuleResultDone. On failure it is the module part's own
    // result code.
    out.result = out.ok ? kModuleResultDone : o.result;
    // A refused command carries the engine's words; an operation that failed, the module's.
    std::string why = ended->words.empty() ? o.failure : ended->words;
    // The engine's words win over the module's failure text, with a generic refusal as the last
    // fallback.
    out.error = out.ok ? std::string() : (why.empty() ? std::string("the module refused") : why);
    return out;
}

GsmListOutcome GsmModuleRunner::list(const std::string& dir, const GsmWait& wait) {
    GsmListOutcome out;
    LinkGsmModulePart& part = linkGsmModule(link_);
    std::string drive, folder;
    splitModuleDir(dir, drive, folder);
    // The name is checked on drive plus folder before any engine setting is touched, so a rejected
    // name leaves the module part unchanged.
    if (!moduleNameAllowed(drive + folder)) {
        out.error = "the folder name may not hold quotes or control characters";
        return out;
    }
    part.setsModuleDrive(drive);
    part.setsModuleFolder(folder);
    // Only the GsmOutcome base fields are assigned here, and folders and files stay empty unless
    // the listing succeeded.
    static_cast<GsmOutcome&>(out) = run(LINKCMND_J1MODEMFSLS, wait);
    if (out.ok) parseModuleListing(out.lines, out.folders, out.files);
    return out;
}

GsmOutcome GsmModuleRunner::picture(const std::string& path, int quality, const GsmWait& wait) {
    LinkGsmModulePart& part = linkGsmModule(link_);
    part.setJpegFileName(path);
    part.setPictureQuality(quality);
    GsmOutcome out = run(LINKCMND_MODEMTAKEPIC, wait);
    // The picture's file name is cleared whatever the outcome of the command.
    part.setJpegFileName({});
    return out;
}

GsmOutcome GsmModuleRunner::upload(const std::string& path, const std::string& name, const GsmWait& wait) {
    GsmOutcome out;
    LinkGsmModulePart& part = linkGsmModule(link_);
    // The PC file is opened before the module name is checked. Uploads always go to the root of
    // C:, unshown, in 128-byte packets with no delay.
    if (!part.ModuleFileOpen(path, out.error)) return out;
    if (!moduleNameAllowed(name)) {
        out.error = "the module file name may not hold quotes or control characters";
        return out;
    }
    part.setsModuleFile(name);
    part.setsModuleDrive("C:");
    part.setsModuleFolder("");
    part.setbKrModuleShow(false);
    part.setPacketSize(128);
    part.setPacketDelay(0);
    return run(LINKCMND_MODEMUPLOADWAV, wait);
}

GsmOutcome GsmModuleRunner::firmware(const std::string& path, const GsmWait& wait) {
    GsmOutcome out;
    LinkGsmModulePart& part = linkGsmModule(link_);
    // Firmware uses 256-byte packets with a delay setting of 50, and the module does not show the
    // transfer.
    if (!part.ModuleFileOpen(path, out.error)) return out;
    part.setbKrModuleShow(false);
    part.setPacketSize(256);
    part.setPacketDelay(50);
    return run(LINKCMND_MODEMUPLOADLFOTA, wait);
}

GsmOutcome GsmModuleRunner::remove(const std::string& name, const GsmWait& wait) {
    GsmOutcome out;
    if (!moduleNameAllowed(name)) {
        out.error = "the module file name may not hold quotes or control characters";
        return out;
    }
    // A name not starting with "C:" is put under the root of C:; for example, "a.wav" becomes
    // "C:/a.wav". The path travels in the folder setting.
    linkGsmModule(link_).setsModuleFolder(name.rfind("C:", 0) == 0 ? name : "C:/" + name);
    return run(LINKCMND_MODEMFSDEL, wait);
}

void GsmModuleRunner::sendChar(std::uint8_t c) { link_.SendModuleChar(c); }

bool GsmModuleRunner::sendLine(std::string_view text) { return sendModuleCommandLine(link_, text); }

bool GsmModuleRunner::inPass() const { return link_.GetIsKrInModemPass(); }

void GsmModuleRunner::setTerminalTap(std::function<void(std::uint8_t)> tap) {
    linkGsmModule(link_).setTerminalTap(std::move(tap));
}

Job gsmJob(std::string what, GsmOperation op, bool stay) {
    Job job;
    job.name = "GSM module " + what;
    job.pass = PassThrough::GsmModule;
    job.stayInPass = stay;
    // The wait and its progress callback live only for this call. The callback refers to the
    // closure's own `what`, which outlives it.
    job.work = [what = std::move(what), op = std::move(op)](JobContext& ctx) {
        GsmWait wait;
        wait.waitStep = ctx.pacer();
        wait.cancelled = ctx.canceller();
        wait.onProgress = [&ctx, &what](int pos, int max) {
            ctx.progress(pos, max, fmt::format("{}: {} of {}", what, pos, max));
        };
        GsmModuleRunner runner(ctx.link());
        const GsmOutcome r = op(runner, wait);
        return r.ok ? JobOutcome::done() : JobOutcome::failed(r.error);
    };
    return job;
}

// The temporary runner only forwards the tap; the tap itself is stored in the engine's module
// part.
void setGsmTerminalTap(Session& session, std::function<void(std::uint8_t)> tap) {
    GsmModuleRunner(session.link()).setTerminalTap(std::move(tap));
}

}  // namespace kr::shell
