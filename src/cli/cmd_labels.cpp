// kyrenctl labels ...: production labels from SVG templates, previewed as PNG and printed
// through CUPS.
//
//   labels printers                       the CUPS queues, each ready or not
//   labels preview --template FILE [objects] -o FILE.png [--dpi N]
//   labels print   --template FILE [objects] [--printer QUEUE] [--qty N]
//
// Objects (element ids of the template): --object-serial ID with --serial S,
// --object-firmware ID with --firmware V, --object-qr ID with --qr-text TEXT or the QR
// label's members (--product P --serial S --firmware V --date D [--order TEXT]). With a QR
// object the template is a QR label and every object given is filled in; without one it
// is a strip label printed once for the serial number and once for the firmware version.
//
// Exit codes: 0 done; 1 the label could not be made or printed (the reason in words);
// 2 bad input; 3 no printer queues.
#include <fmt/core.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "manufacturing/LabelThread.h"

namespace {

using namespace kr;
using namespace kr::cli;

constexpr int kExitLabelFailed = 1;

struct LabelArgs {
    std::string templ, objSerial, objFirmware, objQr;
    std::string serial, firmware, qrText, product, date, order;
    std::string output;
    std::string printer = "default";
    int qty = 1;
    int dpi = 192;
};

int runPrinters() {
    const auto queues = manf::labelPrinterQueues();
    if (queues.empty()) {
        fmt::print(stderr, "kyrenctl: labels printers: CUPS has no printer queues (or cannot be reached)\n");
        return kExitDifferent;
    }
    for (const auto& q : queues)
        fmt::print("{}\t{}{}\n", q.name, q.ready ? "ready" : "not ready", q.isDefault ? "\tdefault" : "");
    return kExitOk;
}

// The job the options describe; an empty optional after a usage message.
std::optional<manf::LabelJob> jobFrom(const LabelArgs& a, const std::string& server) {
    if (!std::filesystem::is_regular_file(a.templ)) {
        fmt::print(stderr, "kyrenctl: labels: template {}: no such file\n", a.templ);
        return std::nullopt;
    }
    manf::LabelJob j;
    j.config.server = server;
    j.dpi = a.dpi;
    if (!a.objQr.empty()) {
        const bool members = !a.product.empty() || !a.date.empty() || !a.order.empty();
        if (a.qrText.empty() == !members || (members && (a.product.empty() || a.serial.empty() || a.firmware.empty() || a.date.empty()))) {
            fmt::print(stderr, "kyrenctl: labels: --object-qr needs --qr-text TEXT, or --product, --serial, --firmware "
                               "and --date (and --order if any)\n");
            return std::nullopt;
        }
        j.config.templateQR = a.templ;
        j.config.objectQR = a.objQr;
        j.qrText = members ? manf::SubstituteQRparameters(a.product, a.serial, a.firmware, a.date, a.order) : a.qrText;
        j.qrQty = a.qty;
    } else {
        j.config.templateSerial = j.config.templateFWver = a.templ;
        j.serialQty = j.firmwareQty = a.qty;
    }
    j.config.objectSerial = a.objSerial;
    j.config.objectFWver = a.objFirmware;
    if (!a.objSerial.empty()) j.serial = a.serial;
    if (!a.objFirmware.empty()) j.fwVersion = a.firmware;
    if (a.objQr.empty() && j.serial.empty() && j.fwVersion.empty()) {
        fmt::print(stderr, "kyrenctl: labels: nothing to fill in: give --object-serial with --serial, "
                           "--object-firmware with --firmware, or --object-qr\n");
        return std::nullopt;
    }
    return j;
}

// The label thread's notes on stderr: why a label failed, and the objects a label left
// showing the template's own text (a warning: the label is still made).
manf::LabelEvents labelNotes(const char* command) {
    manf::LabelEvents ev;
    ev.note = [command](const std::string& text) { fmt::print(stderr, "kyrenctl: labels {}: {}\n", command, text); };
    return ev;
}

int runPreview(const LabelArgs& a) {
    auto job = jobFrom(a, a.printer);
    if (!job) return kExitUsage;
    std::string made;
    manf::LabelEvents ev = labelNotes("preview");
    ev.preview = [&made](manf::LabelKind, const std::string& png) { if (!png.empty() && made.empty()) made = png; };
    manf::LabelThread labels(manf::cupsLabelPrinters(), ev);
    const auto seq = labels.post(manf::PRINTCMD_PREVIEW, *job);
    if (!labels.waitResult(seq, std::chrono::seconds(60))) {
        fmt::print(stderr, "kyrenctl: labels preview: the label thread did not answer\n");
        return kExitLabelFailed;
    }
    std::error_code ec;
    if (made.empty() || !std::filesystem::copy_file(made, a.output, std::filesystem::copy_options::overwrite_existing, ec)) {
        fmt::print(stderr, "kyrenctl: labels preview: {}\n",
                   made.empty() ? "the template could not be filled in (is every object in it?)"
                                : "cannot write " + a.output + ": " + ec.message());
        return kExitLabelFailed;
    }
    return kExitOk;
}

int runPrint(const LabelArgs& a) {
    auto job = jobFrom(a, a.printer);
    if (!job) return kExitUsage;
    manf::LabelThread labels(manf::cupsLabelPrinters(), labelNotes("print"));
    const auto seq = labels.post(manf::PRINTCMD_PRINT, *job);
    const auto r = labels.waitResult(seq, std::chrono::seconds(120));
    if (!r) {
        fmt::print(stderr, "kyrenctl: labels print: the label thread did not answer\n");
        return kExitLabelFailed;
    }
    if (!manf::printResultOk(*r)) {
        fmt::print(stderr, "kyrenctl: labels print: {}: {}\n", labels.printerName().empty() ? a.printer : labels.printerName(),
                   manf::printResultText(*r));
        return kExitLabelFailed;
    }
    fmt::print("{} on {}\n", manf::printResultText(*r), labels.printerName());
    return kExitOk;
}

void addLabelOptions(CLI::App* c, LabelArgs& a) {
    c->add_option("--template", a.templ, "The SVG template")->required();
    c->add_option("--object-serial", a.objSerial, "Id of the element that gets the serial number");
    c->add_option("--serial", a.serial, "The serial number");
    c->add_option("--object-firmware", a.objFirmware, "Id of the element that gets the firmware version");
    c->add_option("--firmware", a.firmware, "The firmware version");
    c->add_option("--object-qr", a.objQr, "Id of the element whose box gets the QR code");
    c->add_option("--qr-text", a.qrText, "The QR code's text as it stands");
    c->add_option("--product", a.product, "QR label: the product (model) name");
    c->add_option("--date", a.date, "QR label: the date");
    c->add_option("--order", a.order, "QR label: the order text");
}

void setupLabels(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<LabelArgs>();
    auto* labels = app.add_subcommand("labels", "Production labels: SVG templates, previews, printing through CUPS");
    labels->require_subcommand(1);
    labels->footer("Exit codes: 0 done; 1 the label could not be made or printed; 2 bad input; 3 no printer queues.");

    labels->add_subcommand("printers", "List the CUPS queues, each ready or not")->callback([&ctx] {
        ctx.exitCode = runPrinters();
    });

    auto* preview = labels->add_subcommand("preview", "Fill in a template and write its picture (PNG)");
    addLabelOptions(preview, *a);
    preview->add_option("-o,--output", a->output, "The PNG file to write")->required();
    preview->add_option("--dpi", a->dpi, "Resolution of the picture")->check(CLI::Range(10, 1200))->capture_default_str();
    preview->callback([&ctx, a] { ctx.exitCode = runPreview(*a); });

    auto* print = labels->add_subcommand("print", "Fill in a template and print it through CUPS");
    addLabelOptions(print, *a);
    print->add_option("--printer", a->printer, "The CUPS queue ('default': the CUPS default)")->capture_default_str();
    print->add_option("--qty", a->qty, "Number of labels (one job with that many copies)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    print->callback([&ctx, a] { ctx.exitCode = runPrint(*a); });
}

KR_CLI_COMMAND(setupLabels);

}  // namespace
