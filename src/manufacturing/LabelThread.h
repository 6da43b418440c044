#pragma once
// The label printer thread: it owns the label printer so that slow printing never holds
// the window, takes commands from a queue that keeps every command (a print is never
// lost), and reports each command's result by its sequence number, so a result is always
// the one of the command the caller waits for.
//
// What the page shows (printer name, online lamp, label groups, previews) is handed to
// the LabelEvents callbacks on this thread; the window posts them to its own loop and
// never makes the thread wait for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Labels.h"

namespace kr::manf {

enum TprintCommand { PRINTCMD_NONE, PRINTCMD_READY, PRINTCMD_SETUP, PRINTCMD_PREVIEW, PRINTCMD_PRINT };

enum TprintResult {
    PRINTRES_NONE,
    PRINTRES_PRINTINGNOTINITIALISED,
    PRINTRES_PRINTAUTOMATIONREADY,
    PRINTRES_PRINTINGNOTENABLED,
    PRINTRES_BOTHPRINTOK,
    PRINTRES_SERIALPRINTOK,
    PRINTRES_FWVERPRINTOK,
    PRINTRES_QRPRINTOK,
    PRINTRES_SERIALTEMPLATEERROR,
    PRINTRES_FWVERTEMPLATEERROR,
    PRINTRES_QRTEMPLATEERROR,
    PRINTRES_CANNOTOPENSERIALTEMPLATE,
    PRINTRES_CANNOTOPENFWVERTEMPLATE,
    PRINTRES_CANNOTOPENQRTEMPLATE,
    PRINTRES_NOTHINGTOPRINT,
    PRINTRES_PRINTEROFFLINE,
};

// The result in words, for messages and the command line.
const char* printResultText(TprintResult r);
// True for the results of a print that went to the printer.
bool printResultOk(TprintResult r);

// The QR label's text: a JSON object of the five members, one a line, CR LF line ends.
// Values are JSON-escaped, so ordinary values appear exactly as given.
std::string SubstituteQRparameters(const std::string& sProduct, const std::string& sSerial,
                                   const std::string& sFirmware, const std::string& sDate, const std::string& sOrder);

// Which printer and templates a command uses (a product's or the file generator's).
struct LabelConfig {
    std::string server;  // the queue; empty: printing not enabled
    std::string templateSerial, objectSerial;
    std::string templateFWver, objectFWver;
    std::string templateQR, objectQR;
};

// A command's texts and quantities, taken whole when the command is posted.
struct LabelJob {
    LabelConfig config;
    std::string serial, fwVersion, qrText;
    int serialQty = 0, firmwareQty = 0, qrQty = 0;
    int dpi = 110;
};

struct Tmanufacturing;
// A product's labels ([Labels] of its command file); template files are taken from the
// product folder when relative.
LabelConfig productLabelConfig(const Tmanufacturing& m);

enum class LabelKind { Serial, Firmware, QR };

struct LabelEvents {
    std::function<void(const std::string& name)> printerName;
    std::function<void(bool online)> online;  // on a change only
    // Which label groups the page shows (all false: printing not enabled).
    std::function<void(bool group, bool serial, bool firmware, bool qr)> groups;
    // A new preview picture, or an empty path: clear that preview.
    std::function<void(LabelKind, const std::string& png)> preview;
    std::function<void(std::uint64_t seq, TprintResult)> result;
    // What a result code cannot say, "TEMPLATE: text": why a label could not be made (an
    // image it links that cannot be read, a size too large) and the text objects a label
    // left showing the template's own text.
    std::function<void(const std::string& text)> note;
};

// Makes the printer for a configuration's queue name (never called with an empty name).
using LabelPrinterFactory = std::function<std::unique_ptr<platform::ILabelPrinter>(const std::string& server)>;

// The printers of a running station: CUPS queues.
LabelPrinterFactory cupsLabelPrinters();
// The CUPS queues, each with whether it is ready.
std::vector<platform::PrinterQueue> labelPrinterQueues();

class LabelThread {
public:
    explicit LabelThread(LabelPrinterFactory factory, LabelEvents events = {},
                         std::chrono::milliseconds poll = std::chrono::milliseconds(2600));
    ~LabelThread();
    LabelThread(const LabelThread&) = delete;
    LabelThread& operator=(const LabelThread&) = delete;

    // Queues a command; returns its sequence number. A print sets PrintResult to NONE.
    std::uint64_t post(TprintCommand cmd, LabelJob job);
    // The result of command `seq` once it is done; none when `timeout` passes first.
    std::optional<TprintResult> waitResult(std::uint64_t seq, std::chrono::milliseconds timeout);

    TprintResult PrintResult() const;
    bool PrinterReady() const;
    std::string printerName() const;
    // The private folder the previews are written to.
    std::string previewFolder() const { return tmp_.path(); }

private:
    struct Item {
        std::uint64_t seq;
        TprintCommand cmd;
        LabelJob job;
    };
    void run(std::stop_token st);
    TprintResult execute(const Item& item);
    bool ensurePrinter(const LabelConfig& c);
    void pollReady();
    void preview(const LabelJob& j);
    TprintResult print(const LabelJob& j);
    bool exportLabel(const std::string& file, const std::string& object, const LabelJob& j, LabelKind kind,
                     const std::string& tmpl);
    void finish(std::uint64_t seq, TprintResult r);
    void note(const std::string& tmpl, const std::string& text) const;
    // Notes the open template's text objects that no value reached.
    void noteUnfilled(const std::string& tmpl) const;

    LabelPrinterFactory factory_;
    LabelEvents events_;
    std::chrono::milliseconds poll_;
    platform::PrivateTempDir tmp_;

    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<Item> queue_;
    std::uint64_t nextSeq_ = 1;
    std::map<std::uint64_t, TprintResult> done_;
    TprintResult result_ = PRINTRES_PRINTINGNOTINITIALISED;
    bool ready_ = false;
    std::string printerName_;

    // Only the thread touches these.
    std::unique_ptr<platform::ILabelPrinter> printer_;
    std::string server_;
    std::optional<bool> shownOnline_;

    std::jthread thread_;
};

}  // namespace kr::manf
