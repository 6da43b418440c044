// SVG label templates: the QR code drawn into an element's box reads back as its text,
// text objects are filled in, and a missing template or object is an error.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace kr::test
