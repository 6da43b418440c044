/*
 * Runs the jobs that work on one CAN module: key codes, touch settings, LEDs and beep, and
 * sub-type change, along with key-name parsing and key-code file helpers. moduleJob builds each
 * job. It takes the chosen list item, or, when none is given, scans and looks up the module at
 * panel:index. It then tests the module with the job's Fits check, opens a CanModuleChannel on it
 * and hands that channel to the job's work. The works check their inputs before their first write,
 * so a refusal leaves the module unchanged. The caller's out is reset at the start of each run.
 */
#include "shell/CanModuleJobs.h"

#include <fmt/format.h>

#include "can/CanCatalogue.h"
#include "data/KrData.h"
#include "link/KrLink.h"
#include "shell/CanKeyCodes.h"

namespace kr::shell {

namespace {

using can::CanModuleChannel;
using can::CanWait;

// Paces waits and tests for cancel like the bus scan, but carries no progress callback; the key
// job reports its own progress.
CanWait moduleWait(JobContext& ctx) {
    CanWait w;
    w.waitStep = ctx.pacer();
    w.cancelled = ctx.canceller();
    return w;
}

// The five fields the catalogue uses to describe a module and to pick its sub-type dialog.
can::CanModuleIdentity identity(const TDeviceInfo& dv) {
    return {dv.cDVtype, dv.cDVhwVer, dv.cDVhwPCB, dv.cDVfwVer, dv.cDVfwRev};
}

// Why a module does not suit the job ("" when it does).
using Fits = std::function<std::string(const TDeviceInfo&)>;

// A module has key codes only when the catalogue calls it a Buttons/Keys module and its layout has
// call buttons or a matrix with both rows and columns; a layout with 0 buttons, 4 rows and 0
// columns is refused.
std::string keyModule(const TDeviceInfo& dv) {
    const ModuleLayout& l = can::moduleLayout(dv.cDVhwVer);
    if (!can::describeModule(identity(dv)).buttonsKeys || (l.nButtons == 0 && (l.nRows == 0 || l.nCols == 0)))
        return fmt::format("module {} has no key codes (it is not a Buttons/Keys module)", canModuleName(dv));
    return {};
}

// The module the job works on: the chosen one of the present list, or the one at
// panel:index of a fresh scan. -1 with the outcome set when there is none that suits.
int openModule(CanBus& bus, const CanModulePick& pick, const Fits& fits, JobOutcome& why) {
    // Returns the item, or -1 with a refusal in why, or -2 when the pick names no item; moduleJob
    // tests for -2 before it treats any negative result as a failure.
    can::TKrCAN& list = bus.list();
    int item = pick.item;
    if (item >= 0) {
        if (item >= list.nNumberOfDVitems()) {
            why = JobOutcome::refused("the chosen module is no longer in the CAN bus list");
            return -1;
        }
    } else {
        // This placeholder is never returned: after the scan, findAt sets why itself whenever it
        // finds nothing.
        why = JobOutcome::failed("");
        return -2;  // the caller scans first
    }
    const TDeviceInfo& dv = list.DVitem(item);
    // A file-made entry holds a file's keys, not a module read from the bus, so it is refused.
    if (dv.bDVfromFile) {
        why = JobOutcome::refused(fmt::format("{} was made from a key-code file, not read from the bus", dv.sDVfileName));
        return -1;
    }
    if (std::string no = fits(dv); !no.empty()) {
        why = JobOutcome::refused(std::move(no));
        return -1;
    }
    return item;
}

int findAt(CanBus& bus, const CanModulePick& pick, const Fits& fits, JobOutcome& why) {
    can::TKrCAN& list = bus.list();
    std::vector<int> found, suiting;
    // found gathers every bus entry at the panel and index (of the given type, when there is one);
    // suiting keeps those that the Fits check also accepts.
    for (int i = 0; i < list.nNumberOfDVitems(); ++i) {
        const TDeviceInfo& dv = list.DVitem(i);
        if (dv.bDVfromFile || static_cast<int>(PanelFromID(dv.lwDVsenderID)) != pick.panel ||
            static_cast<int>(IndexFromID(dv.lwDVsenderID)) != pick.index)
            continue;
        if (pick.type && dv.cDVtype != *pick.type) continue;
        found.push_back(i);
        if (fits(dv).empty()) suiting.push_back(i);
    }
    if (found.empty()) {
        why = JobOutcome::refused(fmt::format("no module at panel {} index {}", pick.panel, pick.index));
        return -1;
    }
    // One suiting module is taken even when others at that place do not fit. With none, the first
    // found entry's reason is given. With several, all are named, e.g. "2 modules sit at panel 1
    // index 3 (A, B); name one with its type".
    if (suiting.size() == 1) return suiting.front();
    if (suiting.empty()) {
        why = JobOutcome::refused(fits(list.DVitem(found.front())));
        return -1;
    }
    std::string names;
    for (int i : suiting) names += (names.empty() ? "" : ", ") + canModuleName(list.DVitem(i));
    why = JobOutcome::refused(fmt::format("{} modules sit at panel {} index {} ({}); name one with its type",
                                          suiting.size(), pick.panel, pick.index, names));
    return -1;
}

// Opens the module (scanning first when none of the list is given) and runs `work` on it.
template <class Out, class Work>
Job moduleJob(std::string name, CanBus& bus, const CanModulePick& pick, Fits fits, Out& out, Work work) {
    Job job;
    job.name = name;
    job.pass = PassThrough::Can;
    job.stayInPass = pick.stayInPass;
    job.passFailurePrefix = name + " failed: ";
    // bus and out are held by reference and must outlive the run; pick, fits and work are stored
    // in the job itself.
    job.work = [&bus, pick, fits = std::move(fits), &out, work = std::move(work)](JobContext& ctx) {
        // out is reset first, so a rerun never shows an earlier run's results.
        out = {};
        const CanWait wait = moduleWait(ctx);
        JobOutcome why;
        int item = openModule(bus, pick, fits, why);
        if (item == -2) {
            // The scan rebuilds the list, so the module is then found by its panel and index
            // rather than by a position.
            const can::CanScanResult scan = can::scanCanBus(bus.list(), ctx.link(), wait);
            if (!scan.ok) return JobOutcome::failed("CAN bus scan failed: " + scan.error);
            item = findAt(bus, pick, fits, why);
        }
        if (item < 0) return why;
        CanModuleChannel ch(bus.list(), ctx.link(), item, wait);
        if (!ch.open()) return JobOutcome::refused(ch.error());
        // out's item, name and layout are set only once the channel has opened; the works read
        // out.layout as the module's layout.
        out.item = item;
        out.module = ch.name();
        out.layout = can::moduleLayout(ch.module().cDVhwVer);
        return work(ch, ctx);
    };
    return job;
}

JobOutcome fromCan(const can::CanOutcome& o) { return o.ok ? JobOutcome::done() : JobOutcome::failed(o.error); }

}  // namespace

std::optional<can::TKeyCode> parseKeyName(const std::string& text, std::string& why) {
    std::uint8_t opc = 255, opn = 255;
    // With a colon, KCSplitKeyName splits off the name and any opcode and number after it. 255
    // marks a part it did not set, and then the name alone is looked up.
    if (text.find(':') != std::string::npos) {
        const std::string name = can::KCSplitKeyName(text, opc, opn);
        if (opc == 255 || opn == 255) {
            std::uint8_t c = 255, n = 255;
            if (!can::KCgetKeyOpCOpN(name, c, n)) {
                why = fmt::format("\"{}\": the code after \":\" is two hexadecimal numbers 00 to FE, \"opcode, number\"",
                                  text);
                return std::nullopt;
            }
            opc = c;
            opn = n;
        }
    } else if (!can::KCgetKeyOpCOpN(text, opc, opn)) {
        why = fmt::format(
            "\"{}\" is not a key name (CALL n or GROUP n with n up to 254, a digit, A, B, CLEAR, UP, DOWN, TRADE, CALL, "
            "S.UP, S.DOWN; or NAME:opcode,number in hexadecimal)",
            text);
        return std::nullopt;
    }
    // The name stored with the code is built with showCodes set.
    return can::TKeyCode{opc, opn, can::KCgetKeyName(opc, opn, true)};
}

std::string keyPlaceText(const CanKey& key) { return can::keyPlace(key); }

std::string keyCodeText(const can::TKeyCode& k) {
    // Codes 255 and 255 mark an empty key. Otherwise the text is the name without codes, a space
    // when there is a name, then both codes as two hex digits: a name N with codes 0x1a and 0x03
    // shows as "N (1a, 03)".
    if (k.cKCopcode == 255 && k.cKCopnum == 255) return "(empty)";
    const std::string n = can::KCgetKeyName(k.cKCopcode, k.cKCopnum, false);
    return fmt::format("{}{}({:02x}, {:02x})", n, n.empty() ? "" : " ", k.cKCopcode, k.cKCopnum);
}

// Any mode other than On and Blink shows as "off".
const char* ledModeName(LedMode m) { return m == LedMode::On ? "on" : m == LedMode::Blink ? "blink" : "off"; }
const char* touchParamName(TouchParam p) { return can::touchName(p); }
bool hasTouch(const ModuleLayout& l) { return can::hasTouch(l); }

Job CanModuleJobs::keys(CanKeysRequest r, CanKeysOutcome& out) {
    return moduleJob("CAN module key codes", bus_, r.module, keyModule, out,
                     [r = std::move(r), &out](CanModuleChannel& ch, JobContext& ctx) {
        // moduleJob set out.layout from the open module's hardware version.
        const ModuleLayout& l = out.layout;
        // Every position, and a key-code file's layout, is checked before anything is written.
        if (r.loaded && !r.loadOtherLayout)
            if (std::string why = keyFileLayoutMismatch(*r.loaded, ch.module().cDVhwVer, out.module); !why.empty())
                return JobOutcome::refused(std::move(why));
        // Positions are checked and collected before the first write, so one bad input or cell
        // refuses the whole request with nothing written.
        std::vector<CanKey> writes;
        for (const auto& s : r.setInputs) {
            // Inputs are numbered from 1: a layout with 8 buttons takes inputs 1 to 8.
            if (s.input < 1 || s.input > l.nButtons)
                return JobOutcome::refused(l.nButtons == 0
                                               ? fmt::format("module {} has no call inputs", out.module)
                                               : fmt::format("module {} has call inputs 1 to {}", out.module, l.nButtons));
            CanKey k;
            // When the call buttons sit in the matrix, input n is written to its matrix cell,
            // which is found from the zero-based n - 1.
            if (l.bBtnsInMatrix) k = can::buttonInMatrix(l, s.input - 1);
            else k.input = s.input;
            k.code = s.code;
            writes.push_back(k);
        }
        for (const auto& s : r.setMatrix) {
            // A layout whose buttons lie in its matrix takes no matrix cells here; those keys are
            // set as inputs instead.
            if (l.bBtnsInMatrix || l.nRows == 0 || l.nCols == 0)
                return JobOutcome::refused(fmt::format("module {} has no key matrix{}", out.module,
                                                       l.bBtnsInMatrix ? " of its own (its call buttons are in it: set them as inputs)" : ""));
            // Rows run from nStartRow to nRows and columns from 1 to nCols as given. Both are
            // stored zero-based, so row 3 column 2 becomes row 2 column 1.
            if (s.row < l.nStartRow || s.row > l.nRows || s.col < 1 || s.col > l.nCols)
                return JobOutcome::refused(fmt::format("module {} has matrix rows {} to {} and columns 1 to {}", out.module,
                                                       l.nStartRow, l.nRows, l.nCols));
            CanKey k;
            k.matrix = true;
            k.row = s.row - 1;
            k.col = s.col - 1;
            k.code = s.code;
            writes.push_back(k);
        }
        // Writes go in request order; a failure stops the job, leaving the earlier writes in place
        // and counted in out.written.
        for (const CanKey& k : writes) {
            if (JobOutcome o = fromCan(can::writeKey(ch, k)); !o.ok()) return o;
            out.done.push_back(fmt::format("{}: {} written", keyPlaceText(k), keyCodeText(k.code)));
            ++out.written;
        }
        std::vector<std::string> warnings;
        if (r.loaded) {
            // A different hardware version only warns here; a different layout was already refused
            // above unless loadOtherLayout was given.
            if (r.loaded->cDVhwVer != ch.module().cDVhwVer)
                warnings.push_back(fmt::format("{} was saved from hardware version {}; module {} is version {}",
                                               keysFileLabel(*r.loaded), r.loaded->cDVhwVer, out.module,
                                               ch.module().cDVhwVer));
            const std::vector<CanKey> keys = can::loadedKeys(l, *r.loaded);
            for (const CanKey& k : keys) {
                // Progress is reported before each write. out.written here already counts the keys
                // set one by one above, and the error text uses the same count.
                ctx.progress(out.written, static_cast<int>(keys.size()),
                             fmt::format("Writing key codes: {} of {}", out.written, keys.size()));
                if (JobOutcome o = fromCan(can::writeKey(ch, k)); !o.ok()) {
                    o.error = fmt::format("{} ({} of {} key codes were written)", o.error, out.written, keys.size());
                    return o;
                }
                ++out.written;
            }
            out.done.push_back(fmt::format("{} key codes of {} written", keys.size(), keysFileLabel(*r.loaded)));
        }
        if (r.read) {
            // Read after every write, so out.codes shows the module as the job left it.
            if (JobOutcome o = fromCan(can::readKeyCodes(ch, l, out.codes)); !o.ok()) return o;
            out.read = true;
        }
        if (r.listenTicks > 0) {
            // The caller's onKey is handed to the channel, which then listens for listenTicks
            // ticks.
            ch.onKey = r.onKey;
            if (!ch.listen(static_cast<std::uint64_t>(r.listenTicks))) return JobOutcome::failed(ch.error());
        }
        // Warnings travel only on success; a failed write returns without them.
        JobOutcome done = JobOutcome::done();
        done.warnings = std::move(warnings);
        return done;
    });
}

Job CanModuleJobs::touch(CanTouchRequest r, CanTouchOutcome& out) {
    // Touch jobs need a key module whose layout has touch parameters.
    auto fits = [](const TDeviceInfo& dv) {
        if (std::string no = keyModule(dv); !no.empty()) return no;
        if (!can::hasTouch(can::moduleLayout(dv.cDVhwVer)))
            return fmt::format("module {} has no touch parameters", canModuleName(dv));
        return std::string();
    };
    return moduleJob("CAN module touch", bus_, r.module, fits, out,
                     [r = std::move(r), &out](CanModuleChannel& ch, JobContext&) {
        const ModuleLayout& l = out.layout;
        // The three settings in a fixed order; each unset one is skipped both in the check and in
        // the write loop.
        const std::pair<TouchParam, std::optional<int>> params[] = {{TouchParam::Sensitivity, r.sensitivity},
                                                                     {TouchParam::Separation, r.separation},
                                                                     {TouchParam::Debounce, r.debounce}};
        for (const auto& [p, v] : params) {
            if (!v) continue;
            const can::TouchLimits lim = can::touchLimits(l, p);
            // Each value is checked against the module's own limits before anything is written; a
            // setting the layout cannot change is refused outright.
            if (!lim.settable())
                return JobOutcome::refused(fmt::format("module {} has no touch {} to set", out.module, can::touchName(p)));
            if (*v < lim.min || *v > lim.max)
                return JobOutcome::refused(fmt::format("the touch {} of module {} is {} to {}; {} is out of range",
                                                       can::touchName(p), out.module, lim.min, lim.max, *v));
        }
        for (const auto& g : r.gains) {
            // Piezo gains are tested inside the loop, so an empty gains list never asks whether
            // the module has them.
            if (!can::hasPiezoGains(l, ch.module()))
                return JobOutcome::refused(fmt::format("module {} has no piezo gains", out.module));
            // Gains are in hundredths, so 0 to 999 means 0 to 9.99: gain100 250 is written as 250
            // and reported as 2.50. Row and column are 1-based here and are written zero-based.
            if (g.row < 1 || g.row > l.nRows || g.col < 1 || g.col > l.nCols || g.gain100 < 0 || g.gain100 > 999)
                return JobOutcome::refused(fmt::format("module {} takes piezo gains 0 to 9.99 at rows 1 to {} and columns 1 to {}",
                                                       out.module, l.nRows, l.nCols));
        }
        for (const auto& [p, v] : params) {
            if (!v) continue;
            if (JobOutcome o = fromCan(can::writeTouch(ch, l, p, static_cast<std::uint16_t>(*v))); !o.ok()) return o;
            out.done.push_back(fmt::format("Touch {} set to {}", can::touchName(p), *v));
        }
        for (const auto& g : r.gains) {
            if (JobOutcome o = fromCan(can::writeGain(ch, l, g.row - 1, g.col - 1, g.gain100)); !o.ok()) return o;
            out.done.push_back(fmt::format("Piezo gain at row {} column {} set to {:.2f}", g.row, g.col, g.gain100 / 100.0));
        }
        // The touch values are read back even when nothing was set, so the job also serves as a
        // plain read.
        if (JobOutcome o = fromCan(can::readTouch(ch, l, out.touch)); !o.ok()) return o;
        out.read = true;
        return JobOutcome::done();
    });
}

Job CanModuleJobs::leds(CanLedsRequest r, CanLedsOutcome& out) {
    // Whether this is a beep decides the job's name and what the module must have to qualify.
    const bool beeping = r.beep;
    auto fits = [beeping](const TDeviceInfo& dv) {
        if (std::string no = keyModule(dv); !no.empty()) return no;
        const ModuleLayout& l = can::moduleLayout(dv.cDVhwVer);
        if (beeping && !l.beeper) return fmt::format("module {} has no beeper", canModuleName(dv));
        if (!beeping && !l.leds) return fmt::format("module {} has no indicator LEDs", canModuleName(dv));
        return std::string();
    };
    return moduleJob(beeping ? "CAN module beep" : "CAN module LEDs", bus_, r.module, fits, out,
                     [r = std::move(r), &out](CanModuleChannel& ch, JobContext&) {
        if (r.beep) {
            if (JobOutcome o = fromCan(can::beep(ch)); !o.ok()) return o;
            // A beep gets no answer, so the job ends without the LED read-back.
            out.done.push_back("Beep sent (the module does not answer it)");
            return JobOutcome::done();
        }
        if (r.set) {
            const auto& s = *r.set;
            // LEDs are numbered 1 to kLedCount, and led - 1 indexes kLedNames.
            if (s.led < 1 || s.led > can::kLedCount)
                return JobOutcome::refused(fmt::format("LEDs are numbered 1 to {}", can::kLedCount));
            // The period is checked only for Blink; for the other modes any period passes.
            if (s.mode == LedMode::Blink && (s.period < can::kLedPeriodMin || s.period > can::kLedPeriodMax))
                return JobOutcome::refused(
                    fmt::format("the blink period is {} to {}", can::kLedPeriodMin, can::kLedPeriodMax));
            if (JobOutcome o = fromCan(can::setLed(ch, s.led, s.mode, s.period)); !o.ok()) return o;
            out.done.push_back(fmt::format("LED {} ({}) set {}", s.led, can::kLedNames[static_cast<std::size_t>(s.led - 1)],
                                           ledModeName(s.mode)));
        }
        // The LED states are read back whether or not one was set.
        if (JobOutcome o = fromCan(can::readLeds(ch, out.leds)); !o.ok()) return o;
        out.read = true;
        return JobOutcome::done();
    });
}

Job CanModuleJobs::subType(CanSubTypeRequest r, CanSubTypeOutcome& out) {
    auto fits = [](const TDeviceInfo& dv) {
        // Only modules for which the catalogue has a sub-type dialog qualify.
        if (!can::subTypeDialogFor(identity(dv)))
            return fmt::format("module {} offers no sub-type change", canModuleName(dv));
        return std::string();
    };
    CanBus& bus = bus_;
    return moduleJob("CAN module sub-type", bus_, r.module, fits, out,
                     [r, &out, &bus](CanModuleChannel& ch, JobContext& ctx) {
        // A copy: the scan below rebuilds the list, and this copy keeps the identifier and type
        // from before the change so the module can be found by them.
        const TDeviceInfo dv = ch.module();
        out.from = dv.cDVhwVer;
        out.dialog = can::subTypeDialogFor(identity(dv));
        // The new sub-type must be one the dialog offers and must differ from the present one.
        if (!can::subTypeChoice(*out.dialog, r.to))
            return JobOutcome::refused(fmt::format("module {} can be set to sub-type {} only", out.module,
                                                   can::subTypeList(*out.dialog)));
        if (r.to == out.from) return JobOutcome::refused(fmt::format("module {} is sub-type {} already", out.module, r.to));
        // A one-step plan on the module's own identifier, marked allowed, lets carryOutCanMove
        // change just the sub-type.
        can::CanMovePlan plan;
        plan.item = ch.item();
        plan.fromID = dv.lwDVsenderID & 0xFFF;
        plan.steps.push_back({CanChangeKind::SubType, out.from, r.to, can::CANIDCLASH_DIFFERENT});
        plan.allowed = true;
        const CanWait wait = moduleWait(ctx);
        const can::CanMoveResult moved = can::carryOutCanMove(bus.list(), ctx.link(), plan, wait);
        if (!moved.ok) {
            std::string e = moved.error;
            // Each CR LF becomes a space, which keeps the module's words on one line of the error.
            for (std::size_t at; (at = e.find("\r\n")) != std::string::npos;) e.replace(at, 2, " ");
            return JobOutcome::failed(fmt::format("{} (module {})", e, out.module));
        }
        out.done = moved.done;
        // The new version is read back by a scan: the module answers with its identity.
        const can::CanScanResult scan = can::scanCanBus(bus.list(), ctx.link(), wait);
        if (!scan.ok) return JobOutcome::failed("the sub-type was changed but the scan after it failed: " + scan.error);
        const can::TKrCAN& list = bus.list();
        // The module is found again by its low 12 sender bits and its type, as CanBus::chosen
        // does, and out.item moves to its new place.
        for (int i = 0; i < list.nNumberOfDVitems(); ++i) {
            const TDeviceInfo& now = list.DVitem(i);
            if (!now.bDVfromFile && (now.lwDVsenderID & 0xFFF) == (dv.lwDVsenderID & 0xFFF) && now.cDVtype == dv.cDVtype) {
                out.readBack = now.cDVhwVer;
                out.item = i;
                break;
            }
        }
        // A missing entry fails first; an entry that answers with another sub-type fails with both
        // numbers.
        if (out.readBack < 0)
            return JobOutcome::failed(fmt::format("module {} did not answer the scan after its sub-type change", out.module));
        if (out.readBack != r.to)
            return JobOutcome::failed(fmt::format("module {} answers as sub-type {} after the change, not {}", out.module,
                                                  out.readBack, r.to));
        return JobOutcome::done();
    });
}

std::optional<TDeviceInfo> readKeyCodeFile(const std::string& path, std::string& why,
                                           std::vector<std::string>& warnings) {
    TKrData data;
    // The file is read against a fresh, empty CAN list wrapped in CanKeyCodes, not against the
    // bus's list.
    const can::TKrCAN list;
    const KrReadResult r = data.kc.ReadKcFromFile(CanKeyCodes(list), path);
    // Issues that are not errors are kept as warnings even when the read then fails.
    for (const DataIssue& i : r.issues)
        if (!i.error) warnings.push_back(i.text());
    if (!r.ok) {
        why = r.message();
        // A failed read with no message of its own gets a generic one that names the path.
        if (why.empty()) why = fmt::format("{}: cannot be read as a key-code file", path);
        return std::nullopt;
    }
    // A file that read without error but held no record is refused too.
    if (r.records == 0) {
        why = fmt::format("{}: holds no key code", path);
        return std::nullopt;
    }
    return data.kc.DVloadedInfo();
}

CanKeysOutcome keysOfFile(const TDeviceInfo& loaded) {
    CanKeysOutcome out;
    // Builds a key outcome from a loaded file as if it had been read from a module, named by the
    // file's label.
    out.module = keysFileLabel(loaded);
    out.layout = can::moduleLayout(loaded.cDVhwVer);
    for (const CanKey& k : can::loadedKeys(out.layout, loaded))
        (k.matrix && !out.layout.bBtnsInMatrix ? out.codes.matrix : out.codes.inputs).push_back(k);
    out.read = true;
    return out;
}

std::string keyFileLayoutMismatch(const TDeviceInfo& loaded, int moduleVersion, const std::string& moduleName) {
    const ModuleLayout& f = can::moduleLayout(loaded.cDVhwVer);
    const ModuleLayout& m = can::moduleLayout(moduleVersion);
    // Layouts match only when rows, start row, columns, button count and buttons-in-matrix all
    // agree. The hardware versions themselves may differ, and the keys job only warns about that.
    if (f.nRows == m.nRows && f.nStartRow == m.nStartRow && f.nCols == m.nCols && f.nButtons == m.nButtons &&
        f.bBtnsInMatrix == m.bBtnsInMatrix)
        return {};
    return fmt::format("{} was saved from hardware version {}, whose keys are laid out unlike those of module {} "
                       "(version {}); writing it would empty the module's keys it has no codes for. Nothing was written",
                       keysFileLabel(loaded), loaded.cDVhwVer, moduleName, moduleVersion);
}

std::string keysFileLabel(const TDeviceInfo& loaded) {
    // A loaded file without a name is called "the key-code file".
    return loaded.sDVfileName.empty() ? std::string("the key-code file") : loaded.sDVfileName;
}

}  // namespace kr::shell
