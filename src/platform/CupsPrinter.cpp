// Label printing through CUPS: a queue by name ("default": the CUPS default), its state
// read from the scheduler each time it is asked, one job with copies per print.
#include <cups/cups.h>

#include <cstdio>
#include <cstring>

#include "platform/Labels.h"

namespace kr::platform {

namespace {

// Deleter for a Dest, freeing the single destination that cupsGetNamedDest returned.
struct DestFree {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

Dest findQueue(const std::string& queue) {
    // "default" becomes a null name, which cupsGetNamedDest takes as the default destination.
    const char* name = queue == "default" ? nullptr : queue.c_str();
    return Dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr));
}

// Not stopped (printer-state 5) and accepting jobs.
bool destReady(const cups_dest_t* d) {
    // A missing option counts as not ready: both must be present.
    const char* state = cupsGetOption("printer-state", d->num_options, d->options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", d->num_options, d->options);
    return state && std::strcmp(state, "5") != 0 && accepting && std::strcmp(accepting, "true") == 0;
}

class CupsLabelPrinter : public ILabelPrinter {
public:
    explicit CupsLabelPrinter(std::string queue) : queue_(std::move(queue)) {}

    std::string printerName() override {
        Dest d = findQueue(queue_);
        // When the queue cannot be found, the configured name is returned as it stands.
        return d ? d->name : queue_;
    }

    bool printerReady() override {
        Dest d = findQueue(queue_);
        return d && destReady(d.get());
    }

    bool open(const std::string& templateFile) override { return label_.load(templateFile); }

    void setObjectText(const std::string& id, const std::string& text) override { label_.setObjectText(id, text); }
    std::vector<std::string> unfilledObjects() override { return label_.unfilledObjects(); }

    void exportPng(const std::string& file, int dpi) override { label_.renderPng(file, dpi); }

    void startPrint(const std::string& jobName) override { jobName_ = jobName; }

    void printOut(int qty) override {
        if (qty < 1) return;
        // The temporary folder is checked at print time, and a missing one is raised as a
        // LabelError.
        if (tmp_.path().empty()) throw LabelError("cannot create a private temporary folder for the print file");
        // files_ gives each print its own file name: label-1.pdf, then label-2.pdf.
        const std::string pdf = tmp_.path() + "/label-" + std::to_string(++files_) + ".pdf";
        label_.renderPdf(pdf);
        // The queue is looked up again on every print, after the PDF is rendered.
        Dest d = findQueue(queue_);
        if (!d) throw LabelError("no CUPS queue " + queue_);
        const std::string copies = std::to_string(qty);
        // One job with the copies option: qty 3 sends a single job with copies "3", not three
        // jobs.
        cups_option_t option{const_cast<char*>("copies"), const_cast<char*>(copies.c_str())};
        const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, d->name, pdf.c_str(), jobName_.c_str(), 1, &option);
        // The PDF is removed whether or not the job was accepted.
        std::remove(pdf.c_str());
        // A job id of 0 means the scheduler refused the job, and cupsLastErrorString gives the
        // reason.
        if (job == 0) throw LabelError(std::string("CUPS refused the job: ") + cupsLastErrorString());
    }

    // Only the job name is cleared. The loaded template and its texts stay for the next print.
    void endPrint() override { jobName_.clear(); }

private:
    std::string queue_;
    SvgLabel label_;
    std::string jobName_;
    PrivateTempDir tmp_;
    int files_ = 0;
};

}  // namespace

std::unique_ptr<ILabelPrinter> makeCupsLabelPrinter(const std::string& queue) {
    return std::make_unique<CupsLabelPrinter>(queue);
}

std::vector<PrinterQueue> listPrinterQueues() {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<PrinterQueue> out;
    for (int i = 0; i < n; ++i) {
        // Instances are skipped, so each queue appears once. The whole array is freed with its
        // count n.
        if (dests[i].instance) continue;
        out.push_back({dests[i].name, dests[i].is_default != 0, destReady(&dests[i])});
    }
    cupsFreeDests(n, dests);
    return out;
}

}  // namespace kr::platform
