// SVG label templates: the QR code drawn into an element's box reads back as its text,
// text objects are filled in, and a missing template or object is an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Labels.h"
#include "support/QrDecode.h"
#include "support/TestFiles.h"

// fontconfig keeps its configuration for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kr::test {
namespace {

// A QR box that is not square and not at the origin, inside a group that moves it, and
// text drawn by an editor (a tspan inside the text).
const char* const kTemplate = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="60mm" height="40mm" viewBox="0 0 60 40">
  <g transform="translate(5,2)">
    <rect id="qrbox" x="2" y="3" width="40" height="30" fill="#eeeeee"/>
  </g>
  <text id="sn" x="48" y="10" font-size="4"><tspan x="48" y="10">000000</tspan><tspan x="48" y="15">old</tspan></text>
  <text id="fw" x="48" y="20" font-size="4"/>
</svg>
)svg";

TEST(SvgLabelQr, PreviewReadsBackAsTheText) {
    TempDir dir;
    writeBytes(dir.path / "t.svg", kTemplate);
    const std::string texts[] = {
        "{\r\n\"product\": \"Alpha\",\r\n\"serial\": \"123456\",\r\n\"firmware\": \"2.94\",\r\n"
        "\"date\": \"01/02/2024\",\r\n\"order\": \"\"\r\n}\r\n",
        "A & <B> \"quoted\" 'text'",
        std::string(150, 'x'),
    };
    for (const auto& text : texts) {
        for (int dpi : {110, 212}) {
            platform::SvgLabel label;
            ASSERT_TRUE(label.load((dir.path / "t.svg").string()));
            label.setObjectText("sn", "<123456>");
            label.setObjectText("fw", "2.94");
            label.setObjectText("qrbox", text);
            const std::string png = (dir.path / "p.png").string();
            label.renderPng(png, dpi);
            EXPECT_EQ(decodeQr(png), text) << "dpi " << dpi;
        }
    }
}

TEST(SvgLabelQr, PdfIsMadeAtThePhysicalSize) {
    TempDir dir;
    writeBytes(dir.path / "t.svg", kTemplate);
    platform::SvgLabel label;
    ASSERT_TRUE(label.load((dir.path / "t.svg").string()));
    label.setObjectText("qrbox", "123456");
    const std::string pdf = (dir.path / "p.pdf").string();
    label.renderPdf(pdf);
    const std::string bytes = readBytes(pdf);
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    // 60 x 40 mm in points.
    EXPECT_NE(bytes.find("/MediaBox [ 0 0 170.07"), std::string::npos) << bytes.substr(0, 2000);
}

TEST(SvgLabelQr, MissingTemplateOrObjectIsAnError) {
    TempDir dir;
    platform::SvgLabel label;
    EXPECT_FALSE(label.load((dir.path / "none.svg").string()));
    writeBytes(dir.path / "bad.svg", "not svg at all");
    EXPECT_FALSE(label.load((dir.path / "bad.svg").string()));
    writeBytes(dir.path / "t.svg", kTemplate);
    ASSERT_TRUE(label.load((dir.path / "t.svg").string()));
    EXPECT_THROW(label.setObjectText("serial", "1"), platform::LabelError);
    // A QR code too long for any symbol.
    label.setObjectText("qrbox", std::string(5000, 'x'));
    EXPECT_THROW(label.renderPng((dir.path / "p.png").string(), 110), platform::LabelError);
}

// The text objects a label leaves with the template's own text are named; an editor's
// numbered ids, lines inside a filled text and QR boxes are not objects of that kind.
TEST(SvgLabelObjects, UnfilledTextObjectsAreNamed) {
    TempDir dir;
    writeBytes(dir.path / "t.svg", R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="30mm" viewBox="0 0 50 30">
  <rect id="qr" x="1" y="1" width="28" height="28"/>
  <text id="text123" x="31" y="8">Serial</text>
  <text id="serial" x="31" y="13"><tspan id="serialLine" x="31" y="13">000000</tspan></text>
  <text id='firmware' x="31" y="25"><tspan id="tspan7">0.00</tspan></text>
  <!-- <text id="commented">x</text> -->
</svg>
)svg");
    struct Case {
        std::vector<std::pair<std::string, std::string>> fill;
        std::vector<std::string> unfilled;
    };
    for (const Case& c : std::vector<Case>{
             {{{"qr", "{}"}}, {"serial", "firmware"}},
             {{{"qr", "{}"}, {"serial", "120006"}}, {"firmware"}},
             {{{"serial", "120006"}, {"firmware", "2.94"}}, {}},
         }) {
        platform::SvgLabel label;
        ASSERT_TRUE(label.load((dir.path / "t.svg").string()));
        for (const auto& [id, text] : c.fill) label.setObjectText(id, text);
        EXPECT_EQ(label.unfilledObjects(), c.unfilled) << c.fill.size();
    }
}

// Linked images come from the template's folder (or below) only; one that cannot be read
// fails the label with its name instead of leaving it out.
TEST(SvgLabelImages, OnlyReadableImagesOfTheTemplatesFolder) {
    TempDir dir;
    const auto folder = dir.path / "labels";
    std::filesystem::create_directories(folder / "sub");
    // A real picture to link: a preview of a plain template.
    writeBytes(dir.path / "plain.svg", kTemplate);
    platform::SvgLabel plain;
    ASSERT_TRUE(plain.load((dir.path / "plain.svg").string()));
    plain.renderPng((folder / "logo.png").string(), 50);
    std::filesystem::copy_file(folder / "logo.png", dir.path / "outside.png");
    std::filesystem::create_symlink(dir.path / "outside.png", folder / "sub" / "link.png");
    writeBytes(folder / "notapicture.png", "text, not a picture");
    struct Case {
        std::string href;
        const char* why;  // empty: the label is made
    };
    for (const Case& c : std::vector<Case>{
             {"logo.png", ""},
             {"./sub/../logo.png", ""},
             {"missing.png", "no such file"},
             {"../outside.png", "outside the template's folder"},
             {(dir.path / "outside.png").string(), "outside the template's folder"},
             {"file://" + (dir.path / "outside.png").string(), "outside the template's folder"},
             {"sub/link.png", "outside the template's folder"},
             {"https://example.org/logo.png", "only files of the template's folder"},
             {"notapicture.png", "not a picture"},
         }) {
        SCOPED_TRACE(c.href);
        writeBytes(folder / "t.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                     R"(width="20mm" height="10mm" viewBox="0 0 20 10"><image x="0" y="0" width="10" )"
                                     R"(height="10" xlink:href=")" + c.href + R"("/><text id="sn" x="11" y="5">0</text></svg>)");
        platform::SvgLabel label;
        ASSERT_TRUE(label.load((folder / "t.svg").string()));
        label.setObjectText("sn", "1");
        const std::string png = (dir.path / "out.png").string();
        if (*c.why == '\0') {
            EXPECT_NO_THROW(label.renderPng(png, 96));
            continue;
        }
        try {
            label.renderPng(png, 96);
            ADD_FAILURE() << "made";
        } catch (const platform::LabelError& e) {
            EXPECT_NE(std::string(e.what()).find(c.href), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// A label's size is checked before anything is drawn or allocated.
TEST(SvgLabelSize, OversizedLabelsAreRefusedBeforeDrawing) {
    TempDir dir;
    writeBytes(dir.path / "huge.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"/>)");
    writeBytes(dir.path / "t.svg", kTemplate);
    platform::SvgLabel huge, normal;
    ASSERT_TRUE(huge.load((dir.path / "huge.svg").string()));
    ASSERT_TRUE(normal.load((dir.path / "t.svg").string()));
    for (auto* made : {&huge, &normal}) {
        const int dpi = made == &huge ? 96 : 20000;  // 60 mm at 20000 dpi: 47244 pixels
        try {
            made->renderPng((dir.path / "p.png").string(), dpi);
            ADD_FAILURE() << "drawn at " << dpi;
        } catch (const platform::LabelError& e) {
            EXPECT_NE(std::string(e.what()).find("pixels"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(huge.renderPdf((dir.path / "p.pdf").string()), platform::LabelError);
    EXPECT_NO_THROW(normal.renderPng((dir.path / "p.png").string(), 600));
}

}  // namespace
}  // namespace kr::test
