// kyrenctl labels: a QR label printed through a CUPS scheduler of the test's own comes out
// as a PDF whose code reads back as the unit's text; a stopped or missing queue and a
// template without the object give exit 1 with the reason.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/PrivateCups.h"
#include "support/Process.h"
#include "support/QrDecode.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

const std::string kQrTemplate = KR_SOURCE_DIR "/share/labels/QRlabel.svg";

TEST(LabelsCliEndToEnd, QrLabelPrintsThroughCups) {
    PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    ASSERT_TRUE(cups.addQueue("lab"));
    const std::vector<std::string> env = {cups.env(), labelLeakSuppressions()};
    auto labels = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {kCtlProgram, "labels"});
        return run(args, ProcessOptions().withEnv(env));
    };
    const std::vector<std::string> qr = {"--template", kQrTemplate, "--object-qr", "qr", "--object-serial", "serial",
                                         "--object-firmware", "firmware", "--product", "Alpha", "--serial", "123456",
                                         "--firmware", "2.94", "--date", "01/02/2024"};
    auto print = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"print"};
        a.insert(a.end(), qr.begin(), qr.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return labels(a);
    };

    RunResult r = labels({"printers"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "lab\tready\n");

    r = print({"--printer", "lab", "--qty", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    fs::path pdf;
    for (int i = 0; i < 200 && pdf.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(cups.jobs()))
            if (e.path().extension() == ".pdf") pdf = e.path();
        if (pdf.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(pdf.empty()) << "no job reached the queue's backend";
    EXPECT_EQ(decodeQrPdf(pdf.string()),
              "{\r\n\"product\": \"Alpha\",\r\n\"serial\": \"123456\",\r\n\"firmware\": \"2.94\",\r\n"
              "\"date\": \"01/02/2024\",\r\n\"order\": \"\"\r\n}\r\n");
    // One job of three copies, named after the template.
    EXPECT_EQ(readBytes(fs::path(pdf).replace_extension(".txt")), "title=" + kQrTemplate + "\ncopies=3\n");

    // A template without the object: nothing printed.
    r = labels({"print", "--template", kQrTemplate, "--object-qr", "nosuch", "--qr-text", "x", "--printer", "lab"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("QR label template error"), std::string::npos) << r.err;

    // A missing queue and a stopped one: the offline result.
    r = print({"--printer", "nosuch"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("printer offline"), std::string::npos) << r.err;
    ASSERT_EQ(cups.admin({"cupsdisable", "lab"}).code, 0);
    r = print({"--printer", "lab"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("printer offline"), std::string::npos) << r.err;
    r = labels({"printers"});
    EXPECT_EQ(r.out, "lab\tnot ready\n");
    size_t jobs = 0;
    for (const auto& e : fs::directory_iterator(cups.jobs())) jobs += e.path().extension() == ".pdf";
    EXPECT_EQ(jobs, 1u);
}

TEST(LabelsCliEndToEnd, PreviewReadsBackAndBadInputIsRefused) {
    TempDir dir;
    const std::vector<std::string> env = {labelLeakSuppressions()};
    const std::string png = (dir.path / "p.png").string();
    RunResult r = run({kCtlProgram, "labels", "preview", "--template", kQrTemplate, "--object-qr", "qr", "--qr-text",
                       "KR-120006", "-o", png},
                      ProcessOptions().withEnv(env));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(decodeQr(png), "KR-120006");
    // The template's serial number and firmware still show its own "000000" and "0.00":
    // the command says so; filled in as the README shows, nothing is left.
    EXPECT_NE(r.err.find("objects left with the template's own text: \"serial\", \"firmware\""), std::string::npos)
        << r.err;
    r = run({kCtlProgram, "labels", "preview", "--template", kQrTemplate, "--object-qr", "qr", "--object-serial", "serial",
             "--object-firmware", "firmware", "--product", "Alpha", "--serial", "120006", "--firmware", "2.94", "--date",
             "01/02/2024", "-o", png},
            ProcessOptions().withEnv(env));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("left with"), std::string::npos) << r.err;
    // The QR members are all needed; a missing template is bad input.
    EXPECT_EQ(run({kCtlProgram, "labels", "preview", "--template", kQrTemplate, "--object-qr", "qr", "--product", "A",
                   "-o", png},
                  ProcessOptions().withEnv(env))
                  .code,
              2);
    EXPECT_EQ(run({kCtlProgram, "labels", "preview", "--template", (dir.path / "none.svg").string(), "--object-serial",
                   "serial", "--serial", "1", "-o", png},
                  ProcessOptions().withEnv(env))
                  .code,
              2);
}

}  // namespace
}  // namespace kr::test
