// The label printer thread: commands in order from a queue, each answered by its result.
#include "manufacturing/LabelThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "manufacturing/Product.h"

namespace kr::manf {

namespace {

std::string jsonEscape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += fmt::format("\\u{:04x}", c);
            else out += char(c);
        }
    }
    return out;
}

// A label kind counts as configured only when both its template file and its object name are set.
bool pairSet(const std::string& file, const std::string& object) { return !file.empty() && !object.empty(); }

}  // namespace

const char* printResultText(TprintResult r) {
    switch (r) {
    case PRINTRES_NONE: return "no result yet";
    case PRINTRES_PRINTINGNOTINITIALISED: return "label printing not initialised";
    case PRINTRES_PRINTAUTOMATIONREADY: return "label printer ready";
    case PRINTRES_PRINTINGNOTENABLED: return "label printing not enabled (no printer queue)";
    case PRINTRES_BOTHPRINTOK: return "serial and firmware labels printed";
    case PRINTRES_SERIALPRINTOK: return "serial label printed";
    case PRINTRES_FWVERPRINTOK: return "firmware label printed";
    case PRINTRES_QRPRINTOK: return "QR label printed";
    case PRINTRES_SERIALTEMPLATEERROR: return "serial label template error (an object missing, or the print failed)";
    case PRINTRES_FWVERTEMPLATEERROR: return "firmware label template error (an object missing, or the print failed)";
    case PRINTRES_QRTEMPLATEERROR: return "QR label template error (an object missing, or the print failed)";
    case PRINTRES_CANNOTOPENSERIALTEMPLATE: return "cannot open the serial label template";
    case PRINTRES_CANNOTOPENFWVERTEMPLATE: return "cannot open the firmware label template";
    case PRINTRES_CANNOTOPENQRTEMPLATE: return "cannot open the QR label template";
    case PRINTRES_NOTHINGTOPRINT: return "nothing to print";
    case PRINTRES_PRINTEROFFLINE: return "printer offline (queue missing, stopped or not accepting jobs)";
    }
    return "unknown print result";
}

// Only the four printed results are true; PRINTEROFFLINE, the template errors and NOTHINGTOPRINT
// are all false.
bool printResultOk(TprintResult r) {
    return r == PRINTRES_BOTHPRINTOK || r == PRINTRES_SERIALPRINTOK || r == PRINTRES_FWVERPRINTOK ||
           r == PRINTRES_QRPRINTOK;
}

std::string SubstituteQRparameters(const std::string& sProduct, const std::string& sSerial,
                                   const std::string& sFirmware, const std::string& sDate, const std::string& sOrder) {
    // Doubled braces are fmt's escape for literal { and }. Each value is escaped first, so a quote
    // in a serial cannot end its JSON string.
    return fmt::format("{{\r\n\"product\": \"{}\",\r\n\"serial\": \"{}\",\r\n\"firmware\": \"{}\",\r\n"
                       "\"date\": \"{}\",\r\n\"order\": \"{}\"\r\n}}\r\n",
                       jsonEscape(sProduct), jsonEscape(sSerial), jsonEscape(sFirmware), jsonEscape(sDate),
                       jsonEscape(sOrder));
}

LabelConfig productLabelConfig(const Tmanufacturing& m) {
    // Backslashes become slashes first, so "labels\qr.lbx" becomes "labels/qr.lbx". A relative
    // result is prefixed with sProductFolder by plain concatenation, and an empty name stays empty
    // so pairSet still sees it as unset.
    auto file = [&](std::string f) {
        std::replace(f.begin(), f.end(), '\\', '/');
        if (!f.empty() && std::filesystem::path(f).is_relative()) f = m.sProductFolder + f;
        return f;
    };
    LabelConfig c;
    c.server = m.sLabelAutomationServer;
    c.templateSerial = file(m.sLabelTemplateSerial);
    c.objectSerial = m.sTemplateObjectSerial;
    c.templateFWver = file(m.sLabelTemplateFWver);
    c.objectFWver = m.sTemplateObjectFWver;
    c.templateQR = file(m.sLabelTemplateQR);
    c.objectQR = m.sTemplateObjectQR;
    return c;
}

LabelPrinterFactory cupsLabelPrinters() {
    return [](const std::string& server) { return platform::makeCupsLabelPrinter(server); };
}

std::vector<platform::PrinterQueue> labelPrinterQueues() { return platform::listPrinterQueues(); }

LabelThread::LabelThread(LabelPrinterFactory factory, LabelEvents events, std::chrono::milliseconds poll)
    : factory_(std::move(factory)), events_(std::move(events)), poll_(poll) {
    // The thread starts last, after every member that run() uses has been built.
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

LabelThread::~LabelThread() {
    thread_.request_stop();
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t LabelThread::post(TprintCommand cmd, LabelJob job) {
    std::uint64_t seq;
    {
        std::lock_guard lk(mu_);
        // Sequence numbers start at 1 and only grow, so each entry in done_ belongs to exactly one
        // command.
        seq = nextSeq_++;
        // Clearing the result under the same lock as the queueing means a caller polling
        // PrintResult after post never sees the previous print's outcome as this one's.
        if (cmd == PRINTCMD_PRINT) result_ = PRINTRES_NONE;
        queue_.push_back({seq, cmd, std::move(job)});
    }
    cv_.notify_all();
    return seq;
}

std::optional<TprintResult> LabelThread::waitResult(std::uint64_t seq, std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    // The predicate is checked under the lock before any wait, so a result that finished before
    // this call is found at once.
    if (!cv_.wait_for(lk, timeout, [&] { return done_.count(seq) != 0; })) return std::nullopt;
    // The entry stays in done_ after it is read, so asking again for the same seq returns it until
    // pruning drops it.
    return done_[seq];
}

TprintResult LabelThread::PrintResult() const {
    std::lock_guard lk(mu_);
    return result_;
}

bool LabelThread::PrinterReady() const {
    std::lock_guard lk(mu_);
    return ready_;
}

std::string LabelThread::printerName() const {
    std::lock_guard lk(mu_);
    return printerName_;
}

void LabelThread::run(std::stop_token st) {
    while (!st.stop_requested()) {
        std::unique_lock lk(mu_);
        // The readiness poll runs with the lock released because it calls the printer backend, so
        // posters and getters are not held meanwhile.
        if (queue_.empty()) {
            lk.unlock();
            if (printer_) pollReady();
            lk.lock();
            // Wakes on a new command, a stop request or after poll_ (2.6 s by default), so an idle
            // printer's online state is re-polled at that rate.
            cv_.wait_for(lk, st, poll_, [&] { return !queue_.empty(); });
            continue;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // The command runs unlocked, so post, waitResult and the getters keep working during a
        // slow print.
        lk.unlock();
        TprintResult r;
        // A backend exception turns a print into PRINTINGNOTENABLED and gives any other command
        // the last result, so every command still reaches finish().
        try {
            r = execute(item);
        } catch (const std::exception&) {
            // A backend failure outside the calls that have results of their own.
            r = item.cmd == PRINTCMD_PRINT ? PRINTRES_PRINTINGNOTENABLED : PrintResult();
        }
        finish(item.seq, r);
    }
    // The printer is released on this thread, the only one that touches printer_.
    printer_.reset();
}

void LabelThread::finish(std::uint64_t seq, TprintResult r) {
    {
        std::lock_guard lk(mu_);
        result_ = r;
        // result_ and the per-sequence entry change together under one lock. Pruning keeps about
        // the last 1024: finishing seq 2000 drops every entry up to 975.
        done_[seq] = r;
        // Results nobody waited for are dropped once far behind.
        while (!done_.empty() && done_.begin()->first + 1024 < seq) done_.erase(done_.begin());
    }
    cv_.notify_all();
    // The result event fires outside the lock, after the waiters have been woken.
    if (events_.result) events_.result(seq, r);
}

void LabelThread::pollReady() {
    bool ready = false;
    try {
        // A backend exception counts as not ready rather than ending the thread.
        ready = printer_->printerReady();
    } catch (const std::exception&) {
        ready = false;
    }
    {
        std::lock_guard lk(mu_);
        ready_ = ready;
    }
    // shownOnline_ starts empty, so the first poll always reports; later polls report only a
    // change.
    if (shownOnline_ != ready) {
        shownOnline_ = ready;
        if (events_.online) events_.online(ready);
    }
}

bool LabelThread::ensurePrinter(const LabelConfig& c) {
    // With no queue configured, any printer from an earlier configuration is dropped and the
    // station shows not ready.
    if (c.server.empty()) {
        printer_.reset();
        server_.clear();
        std::lock_guard lk(mu_);
        ready_ = false;
        return false;
    }
    // Another configuration's queue (the product's or the file generator's): a new printer.
    if (printer_ && server_ == c.server) return true;
    printer_.reset();
    try {
        printer_ = factory_(c.server);
        // A factory that returns null is treated like one that throws, leaving no printer and no
        // server.
        if (!printer_) throw platform::LabelError("no printer");
        server_ = c.server;
        std::string name = printer_->printerName();
        {
            std::lock_guard lk(mu_);
            printerName_ = name;
        }
        if (events_.printerName) events_.printerName(name);
        return true;
    } catch (const std::exception&) {
        printer_.reset();
        server_.clear();
        std::lock_guard lk(mu_);
        ready_ = false;
        return false;
    }
}

TprintResult LabelThread::execute(const Item& item) {
    const LabelJob& j = item.job;
    // NONE and READY need no configuration and create no printer. READY re-polls only a printer
    // that already exists, and both answer with the last result.
    if (item.cmd == PRINTCMD_NONE || item.cmd == PRINTCMD_READY) {
        if (item.cmd == PRINTCMD_READY && printer_) pollReady();
        return PrintResult();
    }
    // Every other command first needs a printer for its configuration; without one, the page is
    // told to hide all label groups.
    if (!ensurePrinter(j.config)) {
        if (events_.groups) events_.groups(false, false, false, false);
        return PRINTRES_PRINTINGNOTENABLED;
    }
    const LabelConfig& c = j.config;
    switch (item.cmd) {
    // Setup reports which label kinds are configured and that automation is ready; nothing is
    // printed.
    case PRINTCMD_SETUP:
        if (events_.groups)
            events_.groups(true, pairSet(c.templateSerial, c.objectSerial), pairSet(c.templateFWver, c.objectFWver),
                           pairSet(c.templateQR, c.objectQR));
        return PRINTRES_PRINTAUTOMATIONREADY;
    // A preview answers with the last result, so it never masks a print outcome.
    case PRINTCMD_PREVIEW:
        preview(j);
        return PrintResult();
    case PRINTCMD_PRINT:
        return print(j);
    default:
        return PrintResult();
    }
}

// Fills the open template's objects that have a name and a text: serial, QR, firmware.
static void setObjects(platform::ILabelPrinter& p, const LabelJob& j) {
    // An object is filled only when both its name and the job's text are set; otherwise it keeps
    // the template's own text.
    const LabelConfig& c = j.config;
    if (!c.objectSerial.empty() && !j.serial.empty()) p.setObjectText(c.objectSerial, j.serial);
    if (!c.objectQR.empty() && !j.qrText.empty()) p.setObjectText(c.objectQR, j.qrText);
    if (!c.objectFWver.empty() && !j.fwVersion.empty()) p.setObjectText(c.objectFWver, j.fwVersion);
}

bool LabelThread::exportLabel(const std::string& file, const std::string& object, const LabelJob& j, LabelKind kind,
                              const std::string& tmpl) {
    // Each kind has a fixed file name in the private folder, so a new preview replaces the old
    // picture.
    const std::string path = tmp_.path() + "/" + file;
    try {
        // An empty temp folder or a template that will not open throws, so both take the failure
        // path with a note.
        if (tmp_.path().empty() || !printer_->open(tmpl)) throw platform::LabelError("cannot open " + tmpl);
        // A QR template gets every set text through setObjects; the serial and firmware templates
        // get only their one object.
        if (kind == LabelKind::QR) setObjects(*printer_, j);
        else printer_->setObjectText(object, kind == LabelKind::Serial ? j.serial : j.fwVersion);
        noteUnfilled(tmpl);
        printer_->exportPng(path, j.dpi);
    } catch (const std::exception& e) {
        note(tmpl, e.what());
        // The empty path tells the page to clear that preview instead of keeping a stale picture.
        if (events_.preview) events_.preview(kind, "");
        return false;
    }
    if (events_.preview) events_.preview(kind, path);
    return true;
}

void LabelThread::preview(const LabelJob& j) {
    const LabelConfig& c = j.config;
    // A configured QR label with any text wins: only its group is shown and only its preview is
    // made.
    if (pairSet(c.templateQR, c.objectQR) && (!j.serial.empty() || !j.qrText.empty() || !j.fwVersion.empty())) {
        if (events_.groups) events_.groups(true, false, false, true);
        exportLabel("QRlabel.png", c.objectQR, j, LabelKind::QR, c.templateQR);
        return;
    }
    if (events_.groups) events_.groups(true, pairSet(c.templateSerial, c.objectSerial), pairSet(c.templateFWver, c.objectFWver), false);
    // Each of these previews needs its pair set and its own text, and one failing does not stop
    // the other.
    if (pairSet(c.templateSerial, c.objectSerial) && !j.serial.empty())
        exportLabel("SerialLabel.png", c.objectSerial, j, LabelKind::Serial, c.templateSerial);
    if (pairSet(c.templateFWver, c.objectFWver) && !j.fwVersion.empty())
        exportLabel("FWverLabel.png", c.objectFWver, j, LabelKind::Firmware, c.templateFWver);
}

void LabelThread::note(const std::string& tmpl, const std::string& text) const {
    // Only the template's file name prefixes the text, so "labels/serial.lbx" gives "serial.lbx:
    // ...".
    if (events_.note) events_.note(std::filesystem::path(tmpl).filename().string() + ": " + text);
}

void LabelThread::noteUnfilled(const std::string& tmpl) const {
    const std::vector<std::string> left = printer_->unfilledObjects();
    if (left.empty()) return;
    std::string names;
    // Names are quoted and comma-joined, so objects a and b give "a", "b".
    for (const auto& id : left) names += (names.empty() ? "\"" : ", \"") + id + "\"";
    note(tmpl, "objects left with the template's own text: " + names);
}

TprintResult LabelThread::print(const LabelJob& j) {
    const LabelConfig& c = j.config;
    platform::ILabelPrinter& p = *printer_;
    // The queue's state now, not at the last idle check: a queue stopped a moment ago
    // gives the offline result rather than a job that waits.
    pollReady();
    // ready is read once for the whole job; the later steps do not poll again.
    const bool ready = PrinterReady();
    TprintResult r = PRINTRES_NONE;
    bool started = false;
    // A QR text makes this a QR-only job: the serial and firmware steps do not run, and qrQty is
    // passed as it is.
    if (!j.qrText.empty()) {
        try {
            if (!p.open(c.templateQR)) {
                r = PRINTRES_CANNOTOPENQRTEMPLATE;
            } else {
                setObjects(p, j);
                noteUnfilled(c.templateQR);
                // When not ready, the template is still opened and filled, so template and
                // unfilled-object problems are noted even though nothing is sent.
                if (ready) {
                    p.startPrint(c.templateQR);
                    started = true;
                    p.printOut(j.qrQty);
                    r = PRINTRES_QRPRINTOK;
                } else {
                    r = PRINTRES_PRINTEROFFLINE;
                }
            }
        } catch (const std::exception& e) {
            note(c.templateQR, e.what());
            r = PRINTRES_QRTEMPLATEERROR;
        }
    } else {
        bool serialPrinted = false;
        // A serial label needs both a text and a positive quantity; otherwise this step is skipped
        // and r is left as it was.
        if (!j.serial.empty() && j.serialQty > 0) {
            try {
                if (!p.open(c.templateSerial)) {
                    r = PRINTRES_CANNOTOPENSERIALTEMPLATE;
                } else {
                    p.setObjectText(c.objectSerial, j.serial);
                    noteUnfilled(c.templateSerial);
                    if (ready) {
                        p.startPrint("Serial Lbl: " + j.serial);
                        started = true;
                        p.printOut(j.serialQty);
                        serialPrinted = true;
                        r = PRINTRES_SERIALPRINTOK;
                    } else {
                        r = PRINTRES_PRINTEROFFLINE;
                    }
                }
            } catch (const std::exception& e) {
                note(c.templateSerial, e.what());
                r = PRINTRES_SERIALTEMPLATEERROR;
            }
        }
        // The firmware step's outcome replaces r, so its error or offline result is what the job
        // reports even after a printed serial label.
        if (!j.fwVersion.empty() && j.firmwareQty > 0) {
            try {
                if (!p.open(c.templateFWver)) {
                    r = PRINTRES_CANNOTOPENFWVERTEMPLATE;
                } else {
                    p.setObjectText(c.objectFWver, j.fwVersion);
                    noteUnfilled(c.templateFWver);
                    if (ready) {
                        // The started flag means a job with both serial and firmware labels calls
                        // startPrint only once.
                        if (!started) p.startPrint("F/W ver Lbl: " + j.fwVersion);
                        started = true;
                        p.printOut(j.firmwareQty);
                        // BOTHPRINTOK only when the serial label of this same job reached the
                        // printer.
                        r = serialPrinted ? PRINTRES_BOTHPRINTOK : PRINTRES_FWVERPRINTOK;
                    } else {
                        r = PRINTRES_PRINTEROFFLINE;
                    }
                }
            } catch (const std::exception& e) {
                note(c.templateFWver, e.what());
                r = PRINTRES_FWVERTEMPLATEERROR;
            }
        }
    }
    // endPrint is called only when a job was started; an exception from it is ignored and does not
    // change r.
    if (started) {
        try {
            p.endPrint();
        } catch (const std::exception&) {
        }
    } else if (r == PRINTRES_NONE) {
        // No step ran: for example, an empty QR text, an empty serial and a firmware quantity of 0
        // give NOTHINGTOPRINT.
        r = PRINTRES_NOTHINGTOPRINT;
    }
    return r;
}

}  // namespace kr::manf
