// Replies the list must not act on: change replies nobody asked for or that come twice,
// filter replies after the list was settled, frames from entries the list cannot hold.
#include <gtest/gtest.h>

#include <vector>

#include "can/CanDeviceTable.h"
#include "can/CanOps.h"
#include "can/KrCAN.h"
#include "link/CanFrame.h"
#include "link/KrLink.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

using namespace kr::can;

std::string frame(std::uint32_t id, std::vector<std::uint8_t> data) {
    KYRENpassMsg m;
    m.ID = id;
    m.LEN = static_cast<std::uint8_t>(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) m.DATA[i] = data[i];
    return encodeCanFrame(m);
}

// The engine in pass-through on a fake port, a list on it, one keypad listed.
struct ListBench : LinkBench {
    ListBench() {
        link->tick();
        openSerial();
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
        link->AddLinkCommand(LINKCMND_CANPASSON);
        ticks(3);
        port.inject("\r\nMAIN MENU\r\n");
        ticks(3);
        can.setKyRenLink(link.get());
        EXPECT_TRUE(can.ScanForDevices());
        bus(frame(0x348, {0x80, 13, 1, 3, 1, 5, 0x13, 0x48}));
        for (std::uint8_t n = 0x72; n <= 0x75; ++n) bus(frame(0x348, {n, 0, 0, static_cast<std::uint8_t>(n - 0x50), 0x48}));
    }
    void bus(const std::string& wire) {
        port.inject(wire);
        ticks(4);
        can.ProcessCANmessages();
    }
    TKrCAN can;
};

TEST(CanListReplies, ChangeRepliesOnlyWhilePendingAndOnlyOnce) {
    ListBench b;
    ASSERT_EQ(b.can.nProcessedDVitems(), 1);
    EXPECT_EQ(b.can.DVitem(0).lwDVfilterID[2], 0x2248u);

    b.bus(frame(0x348, {0x77, 0, 2}));
    EXPECT_FALSE(b.can.takeChangeReply()) << "nothing was asked";

    b.can.SelectDVitem(0);
    b.port.takeWritten();
    ASSERT_TRUE(b.can.SendChange(CanChangeKind::Panel, 2));
    b.ticks(8);
    EXPECT_EQ(b.port.takeWritten(), frame(0x2248, {0x69, 0xA5, 0x0F}) + frame(0x2248, {0x77, 0xA5, 1, 2}));
    b.bus(frame(0x358, {0x76, 0, 2}));
    EXPECT_FALSE(b.can.takeChangeReply()) << "an index reply does not answer a panel change";
    b.bus(frame(0x358, {0x77, 0, 2}) + frame(0x358, {0x77, 0xFF, 0xFF}));
    const auto reply = b.can.takeChangeReply();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok) << "the first reply counts, from the new identifier";
    EXPECT_FALSE(b.can.takeChangeReply()) << "the second is not taken";
}

TEST(CanListReplies, FilterRepliesAfterTheListSettledChangeNothing) {
    ListBench b;
    const int changes = b.can.DVitemChangeCount();
    b.can.setbNewDVfilterList(false);
    b.bus(frame(0x348, {0x72, 0, 0, 0x77, 0x77}));
    EXPECT_EQ(b.can.DVitemChangeCount(), changes);
    EXPECT_EQ(b.can.DVitem(0).lwDVfilterID[2], 0x2248u);

    // The key-code accessors read the selected module (hardware 1: 8 buttons, 6 x 3 matrix).
    b.can.SelectDVitem(0);
    EXPECT_EQ(b.can.GetDVkcButtonCount(), 8);
    EXPECT_EQ(b.can.GetDVkcMatrixCount().nRows, 6);
    EXPECT_EQ(b.can.GetDVkcButtonAtIndex(9), TKeyCode{}) << "beyond the buttons: an empty code";
    b.can.SelectDVitem(5);
    EXPECT_EQ(b.can.GetDVkcButtonCount(), 0);
    EXPECT_EQ(b.can.nDVfiltNum(), -1);
}

// A line that holds the scan back for 3 s: the quiet second is counted only once the scan
// has left the PC, so the module that answers it is listed; an empty bus says so.
TEST(CanListReplies, SlowLineDoesNotEndTheScanEarly) {
    for (bool moduleThere : {true, false}) {
        ListBench b;
        b.port.takeWritten();
        b.port.setStalled(true);
        CanWait wait;
        int ticks = 0;
        wait.waitStep = [&] {
            b.link->tick();
            if (++ticks == 300) b.port.releaseTx();
            if (ticks > 300) b.port.releaseTx();
            if (!moduleThere) return;
            // The module answers each frame it receives: the scan, then its filter requests.
            const std::string w = b.port.takeWritten();
            if (w == frame(0, {0x80})) b.port.inject(frame(0x348, {0x80, 13, 1, 3, 1, 5, 0x13, 0x48}));
            if (w.size() == 7 && w[4] >= 0x72 && w[4] <= 0x75)
                b.port.inject(frame(0x348, {static_cast<std::uint8_t>(w[4]), 0, 0, 0x22, 0x48}));
        };
        const CanScanResult r = scanCanBus(b.can, *b.link, wait);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.empty, !moduleThere);
        EXPECT_EQ(b.can.nNumberOfDVitems(), moduleThere ? 1 : 0);
        EXPECT_GE(ticks, 400) << "at least the held-back time and the quiet second";
    }
}

TEST(CanDeviceTableTest, CellsSelectorsAndRecordedPlaces) {
    ListBench b;
    TDeviceInfo file;
    file.cDVtype = 13;
    file.cDVhwVer = 5;
    file.sDVfileName = "keys.txt";
    ASSERT_EQ(b.can.AddFileDVitem(file), 1);
    const CanDeviceTable t = buildDeviceTable(b.can);
    ASSERT_EQ(t.rows.size(), 2u);
    const CanTableRow& r = t.rows[0];
    EXPECT_EQ(r.cells, (std::array<std::string, kDeviceTableColumns>{
                           "1", "Switch inputs (buttons/codepad)", "0348", "1", "0", "1", "3", "V01.05", "0248", "0348",
                           "0448", "0548", "Buttons", "Backlight", ""}));
    EXPECT_TRUE(r.button[3] && r.button[4] && r.button[5] && r.button[12] && r.button[13]);
    EXPECT_FALSE(r.redId);
    EXPECT_EQ(t.rows[1].cells[0], "") << "a file entry has no number";
    EXPECT_EQ(t.rows[1].cells[1], "Switch inputs (matrix 4row 4col 12but)");
    EXPECT_EQ(t.buttonsKeys.entries,
              (std::vector<std::string>{"CAN:Switch inputs (buttons/codepad)    ID:0348  PNL:1  IDX:0  HW:01  PCB:03  "
                                        "V01.05  F2:0248  F3:0348  F4:0448  F5:0548",
                                        "FILE=keys.txt   Switch inputs (matrix 4row 4col 12but)    HW:05"}));
    EXPECT_EQ(t.backlight.entries.size(), 1u) << "a file entry has no backlight entry";
    EXPECT_EQ(t.relay.prompt, "No Relay devices detected");
    EXPECT_EQ(t.buttonsKeys.prompt, "Select Buttons/Keys device");
    // Each module is found again from the row and the selector entry it was shown in.
    EXPECT_EQ(b.can.FindDVitemFromGridRow(13, 1), 0);
    EXPECT_EQ(b.can.FindDVitemFromGridRow(13, 2), 1);
    EXPECT_EQ(b.can.FindDVbuttonItemFromListIndex(13, 1), 1);
    EXPECT_EQ(b.can.FindDVbacklightItemFromListIndex(13, 0), 0);
    EXPECT_EQ(b.can.FindDVrelayItemFromListIndex(15, 0), -1);
}

}  // namespace
}  // namespace kr::test
