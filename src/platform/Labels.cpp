// SVG label templates: text by element id, QR codes into element boxes, PNG and PDF out.
#include "platform/Labels.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <qrencode.h>
#include <stdlib.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>

namespace kr::platform {

namespace {

// Used both for text content and for the ids searched for as attribute values: "a<b & c" becomes
// "a&lt;b &amp; c".
std::string xmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An element's start tag in the SVG text: [open, close] are the positions of its "<" and
// ">", `name` its local name (without a namespace prefix).
struct Tag {
    // open stays npos when no tag was found; every caller checks it before using the rest.
    size_t open = std::string::npos, close = 0;
    std::string name, rawName;  // local name; name as written (with any prefix)
    bool selfClosing = false;
};

// The end of the tag starting at `open` ("<"), skipping quoted attribute values.
size_t tagEnd(const std::string& s, size_t open) {
    // A ">" inside a quoted value does not end the tag: in <text a="x>y"> the end is the last ">".
    // Returns npos when the text ends first.
    char quote = 0;
    for (size_t i = open + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The name runs from after "<" to the first space, "/" or ">": "<svg:text id=..." gives rawName
// "svg:text" and name "text". For an end tag, callers pass the position of "/", so the name after
// it is read the same way.
Tag tagAt(const std::string& s, size_t open) {
    Tag t;
    const size_t close = tagEnd(s, open);
    if (close == std::string::npos) return t;
    size_t e = open + 1;
    while (e < close && !std::isspace(static_cast<unsigned char>(s[e])) && s[e] != '/' && s[e] != '>') ++e;
    std::string name = s.substr(open + 1, e - open - 1);
    t.rawName = name;
    if (auto colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
    t.open = open;
    t.close = close;
    t.name = name;
    t.selfClosing = s[close - 1] == '/';
    return t;
}

// The start tag of the element whose id attribute is `id`.
Tag findById(const std::string& s, const std::string& id) {
    // Double-quoted ids are tried before single-quoted ones. A match counts only if the nearest
    // "<" before it opens a start tag whose ">" lies past the match, so "id=" in text between tags
    // is passed over.
    for (const char q : {'"', '\''}) {
        const std::string needle = std::string("id=") + q + xmlEscape(id) + q;
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) {
            // An attribute of its own (not "xml:id" or "data-id"), inside a start tag.
            if (at == 0 || !std::isspace(static_cast<unsigned char>(s[at - 1]))) continue;
            const size_t open = s.rfind('<', at);
            if (open == std::string::npos || s.compare(open, 2, "</") == 0 || s.compare(open, 2, "<!") == 0 ||
                s.compare(open, 2, "<?") == 0)
                continue;
            Tag t = tagAt(s, open);
            if (t.open != std::string::npos && t.close > at) return t;
        }
    }
    return {};
}

// The position of the end tag that closes the element opened by `t`.
size_t matchingClose(const std::string& s, const Tag& t) {
    // Only elements of the same local name change the depth, so in
    // <text><tspan/><tspan>a</tspan></text> the tspans are not counted. Comments are skipped
    // whole. The result is the position of the end tag's "<", or npos when the element is never
    // closed.
    int depth = 1;
    size_t i = t.close + 1;
    while (i < s.size()) {
        const size_t lt = s.find('<', i);
        if (lt == std::string::npos) return std::string::npos;
        if (s.compare(lt, 4, "<!--") == 0) {
            const size_t end = s.find("-->", lt);
            if (end == std::string::npos) return std::string::npos;
            i = end + 3;
            continue;
        }
        const bool closing = s.compare(lt, 2, "</") == 0;
        Tag inner = tagAt(s, closing ? lt + 1 : lt);
        if (inner.open == std::string::npos) return std::string::npos;
        if (inner.name == t.name) {
            if (closing) {
                if (--depth == 0) return lt;
            } else if (!inner.selfClosing) {
                ++depth;
            }
        }
        i = inner.close + 1;
    }
    return std::string::npos;
}

bool isTextElement(const std::string& name) {
    return name == "text" || name == "tspan" || name == "textPath" || name == "flowPara" || name == "flowSpan";
}

// The value of attribute `name` (as written, prefix included) of the tag; none when absent.
std::optional<std::string> attribute(const std::string& s, const Tag& t, const std::string& name) {
    // The name must follow whitespace, so a search for "href" does not match "xlink:href"; callers
    // ask for each spelling. Spaces around "=" are allowed, and the value is returned as written,
    // with entities undecoded.
    char quote = 0;
    for (size_t i = t.open + 1 + t.rawName.size(); i < t.close; ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)) || s.compare(i + 1, name.size(), name) != 0) continue;
        size_t j = i + 1 + name.size();
        while (j < t.close && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j >= t.close || s[j] != '=') continue;
        ++j;
        while (j < t.close && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j >= t.close || (s[j] != '"' && s[j] != '\'')) continue;
        const size_t end = s.find(s[j], j + 1);
        if (end == std::string::npos || end > t.close) return std::nullopt;
        return s.substr(j + 1, end - j - 1);
    }
    return std::nullopt;
}

// Every start tag of the text, in order (comments, declarations and end tags skipped).
template <typename Fn>
void forEachStartTag(const std::string& s, Fn fn) {
    // After each tag the search resumes at its ">", so a "<" inside a quoted value is not taken
    // for a tag. An unterminated comment or tag ends the walk.
    for (size_t lt = s.find('<'); lt != std::string::npos; lt = s.find('<', lt + 1)) {
        if (s.compare(lt, 4, "<!--") == 0) {
            lt = s.find("-->", lt);
            if (lt == std::string::npos) return;
            continue;
        }
        if (s.compare(lt, 2, "</") == 0 || s.compare(lt, 2, "<!") == 0 || s.compare(lt, 2, "<?") == 0) continue;
        const Tag t = tagAt(s, lt);
        if (t.open == std::string::npos) return;
        fn(t);
        lt = t.close;
    }
}

// An id an editor numbers by itself: the element's name and digits ("text123", "tspan4").
bool editorId(const std::string& id, const std::string& element) {
    // For example, "text123" for element "text" is true, while "text" alone and "title1" are
    // false.
    return id.size() > element.size() && id.compare(0, element.size(), element) == 0 &&
           std::all_of(id.begin() + static_cast<std::ptrdiff_t>(element.size()), id.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// "%20" and the like of a file reference, as the file system names it.
std::string percentDecoded(const std::string& s) {
    // For example, "my%20logo.png" gives "my logo.png"; a "%" without two hex digits after it is
    // kept as it is.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Why the image `ref` of a template in `folder` cannot be read; empty when it can.
std::string imageProblem(const std::filesystem::path& folder, const std::string& ref) {
    namespace fs = std::filesystem;
    if (ref.rfind("data:", 0) == 0) return {};
    std::string path = ref;
    if (const auto hash = path.find('#'); hash != std::string::npos) path.erase(hash);
    if (path.rfind("file://", 0) == 0) {
        path.erase(0, 7);
    } else if (const auto colon = path.find(':'); colon != std::string::npos && path.find('/') > colon) {
        return "only files of the template's folder are read";
    }
    path = percentDecoded(path);
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(folder, ec);
    const fs::path target = fs::weakly_canonical(fs::path(path).is_absolute() ? fs::path(path) : folder / path, ec);
    if (ec) return "it cannot be found";
    const auto rel = target.lexically_relative(dir);
    if (rel.empty() || *rel.begin() == "..") return "it is outside the template's folder";
    if (!fs::is_regular_file(target, ec)) return "no such file";
    if (::access(target.c_str(), R_OK) != 0) return "it cannot be read";
    if (!gdk_pixbuf_get_file_info(target.c_str(), nullptr, nullptr) && target.extension() != ".svg")
        return "not a picture this program reads";
    return {};
}

// unique_ptr deleter that drops the handle's GObject reference.
struct RsvgFree {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, RsvgFree>;

// `base`: the template's file, so that its linked images are found beside it (librsvg
// reads them from that folder only).
Handle parse(const std::string& svg, std::string* why, const std::string& base = {}) {
    // The memory stream does not copy svg; it is read through synchronously within this call,
    // while svg still lives. On failure *why gets the library's message, or a fixed text when it
    // gave none.
    GError* err = nullptr;
    GInputStream* in = g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr);
    GFile* baseFile = base.empty() ? nullptr : g_file_new_for_path(base.c_str());
    RsvgHandle* h = rsvg_handle_new_from_stream_sync(in, baseFile, RSVG_HANDLE_FLAGS_NONE, nullptr, &err);
    if (baseFile) g_object_unref(baseFile);
    g_object_unref(in);
    if (!h) {
        if (why) *why = err ? err->message : "not an SVG file";
        if (err) g_error_free(err);
        return nullptr;
    }
    return Handle(h);
}

// The template's size in pixels at `dpi`: its width and height attributes (with units),
// else its view box taken at 96 dots per inch.
bool sizeAt(RsvgHandle* h, double dpi, double& w, double& hgt) {
    // The dpi converts unit lengths such as width="50mm" to pixels. Without such lengths, a view
    // box of 192 × 96 at 300 dpi gives 600 × 300 pixels.
    rsvg_handle_set_dpi(h, dpi);
    if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt) && w > 0 && hgt > 0) return true;
    gboolean hasViewBox = FALSE;
    RsvgRectangle vb{};
    rsvg_handle_get_intrinsic_dimensions(h, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &vb);
    if (!hasViewBox || vb.width <= 0 || vb.height <= 0) return false;
    w = vb.width * dpi / 96.0;
    hgt = vb.height * dpi / 96.0;
    return true;
}

// Draws the QR code of `text` into the box: a white square with the code and its quiet
// zone of four modules, black modules on it. `crisp` rounds the module to whole pixels.
void drawQr(cairo_t* cr, const RsvgRectangle& box, const std::string& text, bool crisp) {
    // Version 0 lets the library choose the smallest code that holds the text at level M.
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!code) throw LabelError("the QR code cannot hold this text (" + std::to_string(text.size()) + " bytes)");
    constexpr int kQuiet = 4;
    const int n = code->width + 2 * kQuiet;
    // For example, a 21-module code is 29 modules with its quiet zone. A 100 × 80 box gives a
    // module of 80/29 ≈ 2.76, or 2 when crisp, and a side of 58, centred 21 and 11 pixels in from
    // the box's left and top. Below one pixel the module is not rounded, so small boxes still
    // draw.
    double module = std::min(box.width, box.height) / n;
    if (crisp && module >= 1) module = std::floor(module);
    if (module <= 0) {
        QRcode_free(code);
        throw LabelError("the QR code's box is empty");
    }
    const double side = module * n;
    const double x0 = box.x + (box.width - side) / 2, y0 = box.y + (box.height - side) / 2;
    const double ox = crisp ? std::round(x0) : x0, oy = crisp ? std::round(y0) : y0;
    cairo_save(cr);
    if (crisp) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, ox, oy, side, side);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The low bit of each byte of the library's data marks a dark module; all modules are filled
    // as one path.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                cairo_rectangle(cr, ox + (x + kQuiet) * module, oy + (y + kQuiet) * module, module, module);
    cairo_fill(cr);
    cairo_restore(cr);
    QRcode_free(code);
}

}  // namespace

// The text is parsed only to check that librsvg reads it, with the file's path as base for its
// images. A failure leaves the previous template, its QR texts and its filled list as they were.
bool SvgLabel::load(const std::string& file, std::string* why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (why) *why = "cannot read " + file;
        return false;
    }
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parse(svg, why, file)) return false;
    svg_ = std::move(svg);
    file_ = file;
    qr_.clear();
    filled_.clear();
    return true;
}

// Lists, in document order, the ids of text elements that are not editor-numbered, not filled, and
// not inside a filled or already listed element. In <text id="name"><tspan
// id="first">..</tspan></text>, only "name" is listed.
std::vector<std::string> SvgLabel::unfilledObjects() const {
    // The spans of the objects filled or already named: a named line inside one of them
    // is part of that object.
    std::vector<std::pair<size_t, size_t>> covered;
    const auto cover = [&](const Tag& t) {
        // An end tag that cannot be found covers everything to the end of the text.
        const size_t end = t.selfClosing ? t.close : matchingClose(svg_, t);
        covered.emplace_back(t.open, end == std::string::npos ? svg_.size() : end);
    };
    for (const auto& id : filled_)
        if (const Tag t = findById(svg_, id); t.open != std::string::npos) cover(t);
    std::vector<std::string> out;
    forEachStartTag(svg_, [&](const Tag& t) {
        if (!isTextElement(t.name)) return;
        const auto id = attribute(svg_, t, "id");
        if (!id || id->empty() || editorId(*id, t.name)) return;
        for (const auto& [from, to] : covered)
            if (t.open >= from && t.open <= to) return;
        cover(t);
        out.push_back(*id);
    });
    return out;
}

// Every faulty image is gathered, joined by "; ", and reported in one exception. References are
// judged against the template's folder, or "." when its path names none.
void SvgLabel::checkImages() const {
    const std::filesystem::path folder = std::filesystem::path(file_).parent_path();
    std::string faults;
    forEachStartTag(svg_, [&](const Tag& t) {
        if (t.name != "image" && t.name != "feImage") return;
        auto ref = attribute(svg_, t, "href");
        if (!ref) ref = attribute(svg_, t, "xlink:href");
        if (!ref || ref->empty()) return;
        if (const std::string why = imageProblem(folder.empty() ? "." : folder, *ref); !why.empty())
            faults += (faults.empty() ? "" : "; ") + ("the image \"" + *ref + "\": " + why);
    });
    if (!faults.empty()) throw LabelError("the template's images cannot all be loaded: " + faults);
}

void SvgLabel::setObjectText(const std::string& id, const std::string& text) {
    const Tag t = findById(svg_, id);
    if (t.open == std::string::npos) throw LabelError("the template has no object \"" + id + "\"");
    if (std::find(filled_.begin(), filled_.end(), id) == filled_.end()) filled_.push_back(id);
    // Any other element takes a QR code, drawn at render time; a second call for the same id
    // replaces its text.
    if (!isTextElement(t.name)) {
        for (auto& q : qr_)
            if (q.first == id) return void(q.second = text);
        qr_.emplace_back(id, text);
        return;
    }
    // For example, <text id="a"/> becomes <text id="a">value</text>: the "/>" is replaced, and the
    // end tag uses the name as written.
    if (t.selfClosing) {
        svg_.replace(t.close - 1, 2, ">" + xmlEscape(text) + "</" + t.rawName + ">");
        return;
    }
    const size_t end = matchingClose(svg_, t);
    if (end == std::string::npos) throw LabelError("the template's object \"" + id + "\" is not closed");
    // A text drawn by an editor keeps its position and style on its first line (tspan):
    // the value goes into that line, and further lines go.
    std::string content = xmlEscape(text);
    const std::string inner = svg_.substr(t.close + 1, end - t.close - 1);
    // For example, <text id="t"><tspan x="5">old</tspan><tspan>two</tspan></text> becomes <text
    // id="t"><tspan x="5">new</tspan></text>. When the first child is not a text element, the
    // whole content is replaced by the value alone.
    if (const size_t lt = inner.find('<'); lt != std::string::npos && inner.compare(lt, 2, "</") != 0) {
        Tag child = tagAt(inner, lt);
        if (child.open != std::string::npos && isTextElement(child.name)) {
            std::string start = inner.substr(lt, child.close - lt + 1);
            // A self-closing first line, <tspan x="5"/>, is reopened as <tspan x="5"> to hold the
            // value.
            if (child.selfClosing) start = start.substr(0, start.size() - 2) + ">";
            content = start + content + "</" + child.rawName + ">";
        }
    }
    svg_.replace(t.close + 1, end - t.close - 1, content);
}

void SvgLabel::renderPng(const std::string& file, int dpi) const { render(file, Target::Png, dpi); }
void SvgLabel::renderPdf(const std::string& file) const { render(file, Target::Pdf, 72); }

// Images are checked, and the filled text is parsed again with the template's path as base. The
// PNG gets a white ground, as RGB24 has no alpha; the PDF page stays unpainted. The document is
// drawn, then each QR code over the logical box librsvg gives its object. Errors are held in fault
// so the surface is destroyed before the throw.
void SvgLabel::render(const std::string& file, Target target, int dpi) const {
    if (svg_.empty()) throw LabelError("no template is open");
    checkImages();
    std::string why;
    Handle h = parse(svg_, &why, file_);
    if (!h) throw LabelError("the filled-in template is not valid SVG: " + why);
    double w = 0, hgt = 0;
    // A dpi of 0 or less is taken as 96; renderPdf passes 72, so a pixel is a PDF point.
    if (!sizeAt(h.get(), dpi > 0 ? dpi : 96, w, hgt)) throw LabelError("the template gives no size (width, height or viewBox)");
    // Checked before anything is allocated: a template's size is the author's to choose.
    if (!(w <= kMaxLabelSide && hgt <= kMaxLabelSide && w * hgt <= kMaxLabelPixels))
        throw LabelError("the label would be " + std::to_string(static_cast<long long>(std::ceil(w))) + " x " +
                         std::to_string(static_cast<long long>(std::ceil(hgt))) + " pixels; at most " +
                         std::to_string(static_cast<long long>(kMaxLabelSide)) + " a side and " +
                         std::to_string(static_cast<long long>(kMaxLabelPixels / 1e6)) +
                         " million in all are drawn (a smaller size or resolution)");

    // The PNG's size is rounded up, so 599.4 × 300 pixels gives 600 × 300; the PDF keeps the exact
    // size.
    cairo_surface_t* surface = target == Target::Png
                                   ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(w)), int(std::ceil(hgt)))
                                   : cairo_pdf_surface_create(file.c_str(), w, hgt);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw LabelError("cannot create " + file);
    }
    cairo_t* cr = cairo_create(surface);
    if (target == Target::Png) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    const RsvgRectangle viewport{0, 0, w, hgt};
    GError* err = nullptr;
    std::string fault;
    if (!rsvg_handle_render_document(h.get(), cr, &viewport, &err)) {
        fault = std::string("cannot draw the template: ") + (err ? err->message : "");
        if (err) g_error_free(err);
    }
    for (size_t i = 0; fault.empty() && i < qr_.size(); ++i) {
        RsvgRectangle ink{}, logical{};
        const std::string ref = "#" + qr_[i].first;
        if (!rsvg_handle_get_geometry_for_layer(h.get(), ref.c_str(), &viewport, &ink, &logical, &err)) {
            fault = "the QR object \"" + qr_[i].first + "\" has no box" + (err ? std::string(": ") + err->message : "");
            if (err) g_error_free(err), err = nullptr;
            break;
        }
        try {
            drawQr(cr, logical, qr_[i].second, target == Target::Png);
        } catch (const LabelError& e) {
            fault = e.what();
        }
    }
    cairo_destroy(cr);
    // A PNG is written here; a PDF is completed by cairo_surface_finish, so the status checked
    // after finishing covers both.
    if (fault.empty() && target == Target::Png &&
        cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS)
        fault = "cannot write " + file;
    cairo_surface_finish(surface);
    if (fault.empty() && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) fault = "cannot write " + file;
    cairo_surface_destroy(surface);
    if (!fault.empty()) throw LabelError(fault);
}

// mkdtemp creates a folder with a unique name, accessible only to its owner; on failure path_
// stays empty.
PrivateTempDir::PrivateTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kyrenlink-labels-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

// Removes the folder with everything in it; errors are ignored.
PrivateTempDir::~PrivateTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace kr::platform
