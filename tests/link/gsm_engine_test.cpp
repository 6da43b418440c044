// GSM module pass-through against a fake port, tick by tick: the wire dialogue of entering
// and leaving (the real break included), whole-line answers, and the outcome of uploads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/Crc16.h"
#include "link/KrLink.h"
#include "link/LinkGsmModule.h"
#include "link/LinkInfo.h"
#include "support/LinkBench.h"
#include "shell/GsmModule.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

struct GsmBench : LinkBench {
    // Every bench starts with the link ticked once, the serial port open, and the link resting at
    // the PC menu.
    GsmBench() {
        link->tick();
        openSerial();
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
    }
    LinkGsmModulePart& part() { return linkGsmModule(*link); }
    // The 3 ticks let "2015" go out, and after the "VA[" prompt the 105 ticks cover the double
    // entry and the reopening of the port.
    void enter() {
        link->AddLinkCommand(LINKCMND_MODEMPASSON);
        ticks(3);
        port.inject("\r\nVA[");
        ticks(105);
    }
    // Posts a module command from the resting state; returns what went on the wire.
    std::string post(TLinkCmnd c) {
        // Earlier output is thrown away so the return holds only this command's bytes. The result
        // is set to pending so a later change shows.
        port.takeWritten();
        link->setnManfResult(kModuleResultPending);
        posted = link->postCommand(c);
        ticks(2);
        return port.takeWritten();
    }
    // The lines the last posted command handed back with its outcome.
    std::vector<std::string> lines() {
        auto o = link->takeOutcome(posted);
        // A missing outcome yields a placeholder line, so a comparison fails with readable text
        // rather than crashing.
        return o ? o->lines : std::vector<std::string>{"(no outcome)"};
    }
    LinkCommandId posted = 0;
};

TEST(GsmEngine, EnteringAndLeavingOnTheWire) {
    struct Case {
        const char* modem;
        const char* entry;
        int baud;
    };
    // The modem name picks the entry text and the port speed: "GSM" gives "7\r" and 9,
    // kSilabsModemName gives "6\r" and 8.
    for (const Case& c : {Case{"GSM", "7\r", 9}, Case{kSilabsModemName, "6\r", 8}}) {
        SCOPED_TRACE(c.modem);
        GsmBench b;
        linkInfo(*b.link).update([&](LinkInfoValues& v) { v.sModem = c.modem; });
        const int opens = b.port.openCount();
        b.link->AddLinkCommand(LINKCMND_MODEMPASSON);
        b.ticks(3);
        EXPECT_EQ(b.port.takeWritten(), "2015\r");
        b.port.inject("\r\nVA[");
        b.ticks(2);
        EXPECT_EQ(b.port.takeWritten(), std::string(c.entry) + c.entry) << "the entry goes twice";
        // The port is not yet reopened when the entry goes out; that happens within the next 103
        // ticks.
        EXPECT_EQ(b.port.openCount(), opens);
        b.ticks(103);
        ASSERT_EQ(b.link->state(), LSTATE_J1MODEMPASSTHROUGH);
        EXPECT_EQ(b.port.openCount(), opens + 1);
        EXPECT_EQ(b.port.lastSettings().baud, c.baud);
        EXPECT_EQ(b.port.lastSettings().stopBits, 0);
        EXPECT_EQ(b.link->BaudRate(), 5) << "the configured speed is left as it was";
        EXPECT_TRUE(b.link->GetIsKrInModemPass());

        b.link->AddLinkCommand(LINKCMND_MODEMPASSOFF);
        b.ticks(2);
        // The break events grow from "B" to "Bb" over the 150 ticks, and nothing is written
        // meanwhile. A lone CR follows 52 ticks later.
        EXPECT_EQ(b.port.breakEvents(), "B");
        b.ticks(150);
        EXPECT_EQ(b.port.breakEvents(), "Bb");
        EXPECT_EQ(b.port.takeWritten(), "");
        b.ticks(52);
        EXPECT_EQ(b.port.takeWritten(), "\r");
        b.port.inject("\r\nPC[");
        b.ticks(3);
        EXPECT_EQ(b.port.takeWritten(), "2016\r");
        b.port.inject("\r\nVA[");
        b.ticks(3);
        // Leaving sends "3\r" twice, in the same way the entry was sent twice.
        EXPECT_EQ(b.port.takeWritten(), "3\r3\r");
        b.ticks(55);
        // The port returns to speed 5 with two stop bits.
        EXPECT_EQ(b.port.lastSettings().baud, 5);
        EXPECT_EQ(b.port.lastSettings().stopBits, 2);
        EXPECT_FALSE(b.link->IsKrModemPass());
        EXPECT_TRUE(b.link->isLoggedIn()) << "back to the PC menu, reading the controller's information";
    }
}

TEST(GsmEngine, EightCarriageReturnsThenTheMenuIsGivenUp) {
    GsmBench b;
    b.enter();
    b.port.takeWritten();
    b.link->AddLinkCommand(LINKCMND_MODEMPASSOFF);
    // No "PC[" is ever injected. The budget allows 205 ticks, plus 41 for each of the eight
    // carriage returns, before the menu is given up.
    b.ticks(205 + 8 * 41);
    EXPECT_EQ(b.port.takeWritten().substr(0, 8), std::string(8, '\r'));
    EXPECT_TRUE(b.notify.logged("ERR: no response from machine menu", 5));
    EXPECT_FALSE(b.link->IsKrModemPass());
}

TEST(GsmEngine, TheControllersGoodbyeEndsPassThroughAFileNamedSoDoesNot) {
    GsmBench b;
    b.enter();
    // "Goodbye.wav" is not the whole line "Goodbye", so pass-through goes on.
    b.port.inject("+FSLS: FILES:\r\nGoodbye.wav\r\n");
    b.ticks(2);
    EXPECT_EQ(b.link->state(), LSTATE_J1MODEMPASSTHROUGH);
    b.port.inject("\r\nGoodbye\r\n");
    b.ticks(2);
    EXPECT_FALSE(b.link->IsKrModemPass());
}

// A "Goodbye" while a command waits ends the command at once: the link is gone by the
// time its outcome shows, so a caller can tell a lost pass-through from a silent module.
// In a listing the same line is a file's name.
TEST(GsmEngine, GoodbyeDuringACommandEndsItAtOnceButNotInAListing) {
    {
        GsmBench b;
        b.enter();
        b.part().setsModuleDrive("C:");
        b.part().setsModuleFolder("/Audio");
        const int before = b.part().operationsDone();
        // Drive and folder are joined into the AT+FSCD path.
        EXPECT_EQ(b.post(LINKCMND_MODEMFSCD), "AT+FSCD=C:/Audio\r");
        b.port.inject("AT+FSCD=C:/Audio\r\r\nGoodbye\r\n");
        b.ticks(2);
        // The command is counted once, and its result is NoAnswer both in the part's outcome and
        // in nManfResult.
        EXPECT_EQ(b.part().operationsDone(), before + 1);
        EXPECT_EQ(b.part().outcome().result, kModuleResultNoAnswer);
        EXPECT_EQ(b.link->nManfResult(), kModuleResultNoAnswer);
        EXPECT_FALSE(b.link->IsKrModemPass());
        EXPECT_TRUE(b.notify.logged("ERR: the controller said Goodbye during GSM module pass-through", 5));
    }
    {
        GsmBench b;
        b.enter();
        b.part().setsModuleDrive("C:");
        // With an empty folder, the first "OK" ends the directory step. After that, the lone
        // "Goodbye" line is a file name in the listing.
        b.part().setsModuleFolder("");
        b.post(LINKCMND_J1MODEMFSLS);
        b.port.inject("\r\nOK\r\n");
        b.ticks(3);
        b.port.inject("+FSLS: FILES:\r\nGoodbye\r\n\r\nOK\r\n");
        b.ticks(3);
        EXPECT_EQ(b.link->nManfResult(), kModuleResultDone);
        EXPECT_EQ(b.lines(), (std::vector<std::string>{"+FSLS: FILES:", "Goodbye"}));
    }
}

TEST(GsmEngine, OnlyTheJ1SerialLinkEntersPassThrough) {
    GsmBench b;
    // Type 1 is not the J1 serial link, so nothing is written and the progress becomes
    // MODEMPASSERROR.
    b.link->setLinkType(1);
    b.link->AddLinkCommand(LINKCMND_MODEMPASSON);
    b.ticks(3);
    EXPECT_EQ(b.port.takeWritten(), "");
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_MODEMPASSERROR);
    EXPECT_TRUE(b.notify.logged("ERR: GSM module pass-through needs the J1 serial link", 5));
}

// "OK" ends a wait only as a whole line: names holding it are listed, not taken as the end.
TEST(GsmEngine, ListingEndsAtAWholeOkLine) {
    GsmBench b;
    b.enter();
    b.part().setsModuleDrive("C:");
    b.part().setsModuleFolder("/Audio");
    EXPECT_EQ(b.post(LINKCMND_J1MODEMFSLS), "AT+FSCD=C:/Audio\r");
    b.port.inject("AT+FSCD=C:/Audio\r\r\nOK\r\n");
    b.ticks(3);
    EXPECT_EQ(b.port.takeWritten(), "AT+FSLS=0\r");
    // "BOOKS" and "LOOKUP.wav" hold "OK" without being whole "OK" lines, so the result stays
    // pending.
    b.port.inject("AT+FSLS=0\r\r\n+FSLS: FILES:\r\nBOOKS\r\nLOOKUP.wav\r\n");
    b.ticks(3);
    EXPECT_EQ(b.link->nManfResult(), kModuleResultPending);
    b.port.inject("ERRORS.wav\r\n\r\nOK\r\n");
    b.ticks(3);
    EXPECT_EQ(b.link->nManfResult(), kModuleResultDone);
    // The echoed command line is kept, while blank lines and the final "OK" are left out.
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"AT+FSLS=0", "+FSLS: FILES:", "BOOKS", "LOOKUP.wav", "ERRORS.wav"}));
    EXPECT_EQ(b.link->state(), LSTATE_J1MODEMPASSTHROUGH);
}

// An upload is done only when the module says so after the last byte has left the PC.
TEST(GsmEngine, UploadOutcomeIsTheModulesAnswerAfterTheData) {
    TempDir dir;
    writeBytes(dir.path / "tone.wav", std::string(300, 'w'));
    struct Case {
        const char* answer;
        int result;
    };
    for (const Case& c : {Case{"\r\nOK\r\n", kModuleResultDone}, Case{"\r\nERROR\r\n", kModuleResultError},
                          Case{"", kModuleResultNoAnswer}}) {
        SCOPED_TRACE(c.answer);
        GsmBench b;
        b.enter();
        std::string error;
        ASSERT_TRUE(b.part().ModuleFileOpen((dir.path / "tone.wav").string(), error)) << error;
        b.part().setsModuleDrive("C:");
        b.part().setsModuleFolder("");
        const int before = b.part().operationsDone();
        EXPECT_EQ(b.post(LINKCMND_MODEMUPLOADWAV), "AT+FSCD=C:\r");
        b.port.inject("\r\nOK\r\n");
        b.ticks(3);
        // The upload names the file under the drive and folder and gives its size of 300 bytes.
        EXPECT_EQ(b.port.takeWritten(), "AT+CFTRANRX=\"C:/tone.wav\",300\r");
        // With the port stalled, nothing written reaches the wire. Even 500 ticks after the ">"
        // prompt the result stays pending, because the data has not left.
        b.port.setStalled(true);
        b.port.inject("\r\n>");
        b.ticks(10);
        EXPECT_EQ(b.port.written(), "");
        b.ticks(500);
        EXPECT_EQ(b.link->nManfResult(), kModuleResultPending) << "the data has not left the PC";
        b.port.releaseTx();
        // releaseTx lets the 300 data bytes out before the module's answer is injected.
        b.port.setStalled(false);
        EXPECT_EQ(b.port.takeWritten(), std::string(300, 'w'));
        b.ticks(5);
        EXPECT_EQ(b.link->nManfResult(), kModuleResultPending);
        b.port.inject(c.answer);
        // With no answer the wait runs about 1000 ticks before it ends as NoAnswer. In every case
        // the link stays in pass-through.
        b.ticks(c.answer[0] ? 5 : 1005);
        EXPECT_EQ(b.link->nManfResult(), c.result);
        EXPECT_EQ(b.part().operationsDone(), before + 1);
        EXPECT_EQ(b.part().outcome().result, c.result);
        EXPECT_EQ(b.link->state(), LSTATE_J1MODEMPASSTHROUGH);
    }
}

TEST(GsmEngine, APictureNameWithAQuoteIsRefusedBeforeAnyCommandUsesIt) {
    GsmBench b;
    b.enter();
    EXPECT_EQ(b.post(LINKCMND_MODEMTAKEPIC), "AT+CCAMTPEXT=50\r");
    // The reported path holds a quote, so the command stops with an error and nothing more is
    // written.
    b.port.inject("\r\nC:/Picture/a\",1,1\r\n\r\nOK\r\n");
    b.ticks(5);
    EXPECT_EQ(b.port.takeWritten(), "");
    EXPECT_EQ(b.part().outcome().result, kModuleResultError);
    EXPECT_EQ(b.link->state(), LSTATE_J1MODEMPASSTHROUGH);
}

// The picture's packets are taken between ticks as soon as they are in, so each is
// acknowledged at the pace of the line; outside the transfer nothing is read early.
TEST(GsmEngine, PicturePacketIsAcknowledgedBetweenTicks) {
    GsmBench b;
    b.enter();
    b.port.inject("\r\nOK\r\n");
    // Data is waiting, yet receivePrompt reads nothing while pass-through rests.
    EXPECT_FALSE(b.link->receivePrompt()) << "resting pass-through reads on the tick";
    b.ticks(2);
    EXPECT_EQ(b.post(LINKCMND_MODEMTAKEPIC), "AT+CCAMTPEXT=50\r");
    // The module's answer, and what the PC sends next.
    const std::pair<std::string, std::string> dialogue[] = {
        {"\r\nC:/Picture/p1.jpg\r\n\r\nOK\r\n", "AT+FSCD=C:/Picture\r"},
        {"\r\nOK\r\n", "AT+CTXFILE=\"p1.jpg\",0,0\r"},
        {"\r\nOK\r\n", "C"},
    };
    // Each answer moves the dialogue on: the picture's path, the change of folder, the file
    // request, then the "C" that starts the transfer.
    for (const auto& [answer, next] : dialogue) {
        b.port.inject(answer);
        b.ticks(3);
        ASSERT_EQ(b.port.takeWritten(), next);
    }
    ASSERT_EQ(b.link->state(), LSTATE_J1MODEMXDOWNRXPACKET);

    const std::string data(128, 'j');
    const std::uint16_t crc = crc16Xmodem(data);
    // The packet uses XMODEM-CRC block framing: SOH, block 1, its complement, 128 data bytes, then
    // the CRC high byte first.
    std::string packet = std::string("\x01\x01\xFE") + data;
    packet += static_cast<char>(crc >> 8);
    packet += static_cast<char>(crc & 0xFF);
    const std::uint64_t tick = b.link->tickCount();
    // A partial packet is read but gets no acknowledgement until its last bytes arrive.
    b.port.inject(packet.substr(0, 100));
    EXPECT_TRUE(b.link->receivePrompt());
    EXPECT_EQ(b.port.takeWritten(), "") << "a packet in part is not answered";
    b.port.inject(packet.substr(100));
    EXPECT_TRUE(b.link->receivePrompt());
    EXPECT_EQ(b.port.takeWritten(), "\x06");
    EXPECT_FALSE(b.link->receivePrompt()) << "nothing waits";
    b.port.inject("\x04");
    EXPECT_TRUE(b.link->receivePrompt());
    EXPECT_EQ(b.port.takeWritten(), "\x06");
    // The tick count is unchanged, which proves both acknowledgements came between ticks.
    EXPECT_EQ(b.link->tickCount(), tick);

    b.ticks(3);
    // After the transfer the module's copy is deleted, and the 128 data bytes make up the picture.
    EXPECT_EQ(b.port.takeWritten(), "AT+FSDEL=p1.jpg\r");
    EXPECT_EQ(b.part().picture(), std::vector<std::uint8_t>(128, 'j'));
}

TEST(GsmEngine, CommandLinePausesOnTildeAndSendsCrForBackslash) {
    GsmBench b;
    std::vector<int> pauses;
    // The sleep is recorded rather than waited out, so the pauses can be checked.
    auto sleep = [&](int ms) { pauses.push_back(ms); };
    // Before entering pass-through the line is refused.
    EXPECT_FALSE(shell::sendModuleCommandLine(*b.link, "AT", sleep)) << "refused outside pass-through";
    b.enter();
    b.port.takeWritten();
    EXPECT_TRUE(shell::sendModuleCommandLine(*b.link, "AT\\AT~250~x", sleep));
    b.ticks(1);
    // The backslash became a CR, "~250~" became a 250 ms pause, and a final CR ends the line.
    EXPECT_EQ(b.port.takeWritten(), "AT\rATx\r");
    EXPECT_EQ(pauses, std::vector<int>{250});
}

}  // namespace
}  // namespace kr::test
