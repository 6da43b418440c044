// The partition format, wire-exact and tick by tick: the attribute entries and unlock codes
// as sent, and the controller's final prompt arriving one tick after its last page report
// (it must complete the format, not be cleared away and time out).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/LinkKrfs.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct FormatBench : LinkBench {
    FormatBench() {
        openSerial();
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
        LinkKrfsPart& p = linkKrfs(*link);
        p.FnKrfsPartition = p.FnKrfsFileNumName = 2;
        p.FnKrfsCRC = 40;
        p.FsKrfsFileTextName = "Voice";
        p.FnKrfsLength = 20;
        link->AddLinkCommand(LINKCMND_KRFSFORMATPARTITION);
    }
    // Ticks until `text` was sent, then lets the controller answer.
    void answer(const std::string& text, const std::string& reply) {
        for (int i = 0; i < 20 && sent.find(text) == std::string::npos; ++i) {
            ticks(1);
            sent += port.takeWritten();
        }
        ASSERT_NE(sent.find(text), std::string::npos) << "not sent: " << text;
        sent.erase(0, sent.find(text) + text.size());
        port.inject(reply);
    }
    std::string sent;
};

TEST(KrfsFormat, TheLastReportAndAPromptThatFollowsItCompleteTheFormat) {
    FormatBench b;
    for (const char* entry : {"40\r2\r", "41\r2\r", "42\r40\r", "43\rVoice\r", "44\r20\r"})
        b.answer(entry, "\r\nPC[");
    b.answer("60\r", "\r\nVA[");
    b.answer("0x3C6B\r", "\r\nVA[");
    b.answer("0x2E9B\r", ";60,0;\r");
    b.ticks(3);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_KRFSFORMATBEGUN);
    b.port.inject(";60,17;\r;60,38;\r");
    b.ticks(3);
    b.port.inject(";60,39;\r");
    b.ticks(1);
    b.port.inject("\r\nPC[");
    b.ticks(4);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_KRFSFORMATCOMPLETE);
    EXPECT_EQ(b.notify.lastStatus(), "Remote krfs format completed");
    const auto status = b.notify.statusLines();
    EXPECT_NE(std::find(status.begin(), status.end(), "Formatting remote krfs... 39"), status.end());
    EXPECT_EQ(linkKrfs(*b.link).progress().position, 39);
    EXPECT_EQ(linkKrfs(*b.link).progress().max, 40);
}

TEST(KrfsFormat, SilenceWhileFormattingFailsItAndKeepsTheLink) {
    FormatBench b;
    for (const char* entry : {"40\r2\r", "41\r2\r", "42\r40\r", "43\rVoice\r", "44\r20\r"})
        b.answer(entry, "\r\nPC[");
    b.answer("60\r", "\r\nVA[");
    b.answer("0x3C6B\r", "\r\nVA[");
    b.answer("0x2E9B\r", ";60,0;\r");
    b.ticks(1005);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_KRFSFORMATFAILED);
    EXPECT_EQ(linkKrfs(*b.link).lastFailure(), "ERR: remote krfs formattting failed");
    b.ticks(5);
    EXPECT_TRUE(b.link->isLoggedIn()) << linkStateName(b.link->state());
}

}  // namespace
}  // namespace kr::test
