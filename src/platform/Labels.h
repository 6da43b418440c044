#pragma once
// Production labels: SVG templates filled in by element id, drawn with librsvg and cairo,
// previewed as PNG and printed as PDF through CUPS.
//
// A template is an SVG file (drawn in any SVG editor). An object name is an element's
// `id`. Setting an object's text replaces the text of a text element (text, tspan,
// textPath, flowPara, flowSpan); any other element (a rect, an image, a group) is a box
// that receives the QR code of the text, black on white with its quiet zone, as large
// as the box allows and centred in it.
//
// A template's linked images are read only from its own folder (or below it); an image
// that cannot be read fails the label with its name rather than being left out. A label
// larger than kMaxLabelSide pixels a side or kMaxLabelPixels in all is refused before it
// is drawn.
//
// The label thread drives an ILabelPrinter; the one that prints is CUPS's, and tests use
// a fake.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kr::platform {

// A label call that failed (a template that cannot be drawn, an object it lacks, a job
// CUPS refused). The label thread turns it into a print result.
struct LabelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr double kMaxLabelSide = 20000;
inline constexpr double kMaxLabelPixels = 50e6;

// A filled-in label template.
class SvgLabel {
public:
    // Reads and checks the template; false when it cannot be read or is not SVG librsvg draws.
    bool load(const std::string& file, std::string* why = nullptr);
    // Throws LabelError when no element has this id.
    void setObjectText(const std::string& id, const std::string& text);
    // A picture at `dpi` dots per inch (white background). Throws LabelError.
    void renderPng(const std::string& file, int dpi) const;
    // A one-page PDF of the template's physical size. Throws LabelError.
    void renderPdf(const std::string& file) const;
    // The text objects still showing the template's own text: text elements with an id of
    // their own (not an editor's numbered one such as "text123") that no value reached.
    std::vector<std::string> unfilledObjects() const;

private:
    enum class Target { Png, Pdf };
    void render(const std::string& file, Target target, int dpi) const;
    // Throws LabelError naming each linked image that cannot be read from the template's folder.
    void checkImages() const;
    std::string svg_;
    std::string file_;                                     // the template, for its folder
    std::vector<std::pair<std::string, std::string>> qr_;  // box id, text
    std::vector<std::string> filled_;                      // ids given a value
};

// The label printer as the label thread uses it: a queue and a template open at a time.
class ILabelPrinter {
public:
    virtual ~ILabelPrinter() = default;
    // The queue printing goes to, as shown to the user.
    virtual std::string printerName() = 0;
    // The queue exists, is not stopped and accepts jobs.
    virtual bool printerReady() = 0;
    // Opens a template; false when it cannot be read.
    virtual bool open(const std::string& templateFile) = 0;
    // Throws LabelError when the open template has no such object.
    virtual void setObjectText(const std::string& id, const std::string& text) = 0;
    // The open template's text objects no value reached (SvgLabel::unfilledObjects).
    virtual std::vector<std::string> unfilledObjects() { return {}; }
    // Writes a preview picture of the open template. Throws LabelError.
    virtual void exportPng(const std::string& file, int dpi) = 0;
    // Names the jobs that follow.
    virtual void startPrint(const std::string& jobName) = 0;
    // One job of `qty` copies of the open template. Throws LabelError.
    virtual void printOut(int qty) = 0;
    virtual void endPrint() = 0;
};

// The CUPS printer for a queue name; "default" is the CUPS default queue. A queue that
// does not exist is simply never ready.
std::unique_ptr<ILabelPrinter> makeCupsLabelPrinter(const std::string& queue);

struct PrinterQueue {
    std::string name;
    bool isDefault = false;
    bool ready = false;
};
// The CUPS queues; an empty list when CUPS has none or cannot be reached.
std::vector<PrinterQueue> listPrinterQueues();

// A private folder (mode 0700) for preview pictures and print files, removed with its
// contents when the object goes.
class PrivateTempDir {
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kr::platform
