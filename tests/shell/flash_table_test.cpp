// The flash table: the row sequencer as scripts of progress events, the table file as a
// round trip and its refusals, and the S files and "lengths.h" against golden texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <string>
#include <vector>

#include "common/Crc16.h"
#include "shell/Flash.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

// Byte i is (i * 31 + seed) & 0xFF, so seed 1 gives 0x01, 0x20, 0x3F and so on. Different seeds
// give different contents, so the files a.bin and c.bin below have different CRCs.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

// What the engine answers to one command the sequencer posted.
struct Answer {
    // The constructor is not explicit, so a script can write {LINKPROG_...} alone. The crc then
    // defaults to -1 (no CRC came) and the region to empty (a read received nothing).
    Answer(TLinkProg e, int c = -1, std::string r = {}) : event(e), crc(c), region(std::move(r)) {}
    TLinkProg event;
    int crc;             // the controller's CRC (-1: none came)
    std::string region;  // bytes a read received
};

// Runs the sequencer as the runner does: outcome-only commands come straight back, each
// command for the controller gets the next scripted answer.
struct SequencerRun {
    // The table under test. The sequencer is built over it and writes the colours, error codes,
    // messages and CRCs that the tests inspect.
    TKrFlash table;
    // This is the state the sequencer reads after each answer. run loads it with the answer's CRC
    // and received bytes before delivering the event.
    LinkFlashPart part;
    // Every command the sequencer posted, in order, including the outcome-only ones answered
    // without a script.
    std::vector<TLinkCmnd> posted;
    bool aborted = false;

    // The answers are taken by value and consumed front to back, one per command meant for the
    // controller.
    void run(FlashSequencer::Mode mode, std::deque<Answer> answers) {
        // A FIFO queue, so a command posted from inside onProgress is handled only after the one
        // being answered.
        std::deque<TLinkCmnd> pending;
        FlashPort port;
        port.part = &part;
        // The lambda captures locals by reference, so the port is only usable while run is on the
        // stack, which is where seq lives.
        port.post = [&](TLinkCmnd c) {
            posted.push_back(c);
            pending.push_back(c);
        };
        FlashSequencer seq(table, port);
        seq.start(mode);
        // The guard of 1000 stops a sequencer that never finishes; the expectation after the loop
        // then fails.
        for (int guard = 0; guard < 1000 && !seq.finished(); ++guard) {
            // If nothing is pending but the sequencer is not finished, it waits for an event
            // nobody will send. ASSERT returns from run at once.
            ASSERT_FALSE(pending.empty()) << "the sequencer waits for nothing";
            const TLinkCmnd c = pending.front();
            pending.pop_front();
            // Outcome commands are turned straight back into their progress events and use no
            // scripted answer.
            switch (c) {
                case LINKCMND_ERASENOTREQUIRED: seq.onProgress(LINKPROG_FLASHSECERASENOTREQUIRED); continue;
                case LINKCMND_ERASEFAILED: seq.onProgress(LINKPROG_FLASHERASEFAILED); continue;
                case LINKCMND_UPLOADNOTREQUIRED: seq.onProgress(LINKPROG_FLASHUPLOADNOTREQUIRED); continue;
                case LINKCMND_UPLOADFAILED: seq.onProgress(LINKPROG_FLASHUPLOADFAILED); continue;
                case LINKCMND_DOWNLOADFAILED: seq.onProgress(LINKPROG_FLASHDOWNLOADFAILED); continue;
                default: break;
            }
            ASSERT_FALSE(answers.empty()) << "no answer scripted for command " << linkCmndName(c);
            const Answer a = answers.front();
            answers.pop_front();
            // A crc of -1 loads 0 and marks it absent, so the sequencer sees that no CRC came
            // rather than a CRC of 0.
            part.setCrc(a.crc < 0 ? 0 : a.crc, a.crc >= 0);
            // Reset the write index so each answer's region is stored from the start of the sector
            // buffer.
            part.FnFlashSectorIdx = 0;
            for (char ch : a.region) part.WriteNextSectorByte(static_cast<std::uint8_t>(ch));
            // The event is sent only after the CRC and bytes are in place, because the sequencer
            // reads them while handling it.
            seq.onProgress(a.event);
        }
        EXPECT_TRUE(seq.finished());
        EXPECT_TRUE(answers.empty()) << answers.size() << " scripted answers left";
        aborted = seq.aborted();
    }
};

// The sectors text is split at the first '-'. "1-2" gives start "1" and end "2", "1" gives start
// "1" and an empty end, and "" leaves both empty. The start address is r * 4096, so row 5 gets
// "20480".
void setRow(TKrFlash& t, int r, bool enable, bool erase, const char* sectors, const char* count, const char* file) {
    FlashRow& x = t.row(r);
    x.enable = enable;
    x.erase = erase;
    const std::string s = sectors;
    x.startSect = s.substr(0, s.find('-'));
    x.endSect = s.find('-') == std::string::npos ? "" : s.substr(s.find('-') + 1);
    x.slaveAddr = "1";
    x.startAddr = std::to_string(r * 4096);
    x.byteCount = count;
    x.fileName = file;
    x.packetSize = "64";
}

TEST(FlashSequencer, WriteScriptsDoEachRowOnceAndSkipTheWriteOfARowNotErased) {
    const std::string a = pattern(100, 1), c = pattern(200, 2);
    // These CRCs are what a correct controller would report for each file. The first script flips
    // the low bit of crcC so that row 5 ends Red.
    const int crcA = crc16Xmodem(a), crcC = crc16Xmodem(c);
    const struct {
        const char* name;
        std::function<void(TKrFlash&)> rows;
        std::deque<Answer> answers;
        std::vector<TLinkCmnd> posted;
        std::vector<std::pair<int, FlashColour>> colours;
        std::vector<std::pair<int, int>> codes;
        bool aborted;
    } cases[] = {
        {"erase+write, both clear, erase only, write only",
         [](TKrFlash& t) {
             // Each handled row posts an erase outcome and then a write outcome. Row 2 posts
             // QFERASE and QFSEND, row 4 (disabled, erase only) posts QFERASE and
             // UPLOADNOTREQUIRED, and row 5 posts ERASENOTREQUIRED and QFSEND. The script then
             // ends with one more ERASENOTREQUIRED and UPLOADNOTREQUIRED pair.
             setRow(t, 2, true, true, "1-2", "100", "a.bin");
             setRow(t, 4, false, true, "3-3", "", "");
             setRow(t, 5, true, false, "", "200", "c.bin");
         },
         {{LINKPROG_FLASHSECERASECOMPLETED}, {LINKPROG_FLASHWRITECOMPLETED, crcA},
          {LINKPROG_FLASHSECERASECOMPLETED}, {LINKPROG_FLASHWRITECOMPLETED, crcC ^ 1}},
         {LINKCMND_QFERASE, LINKCMND_QFSEND, LINKCMND_QFERASE, LINKCMND_UPLOADNOTREQUIRED, LINKCMND_ERASENOTREQUIRED,
          LINKCMND_QFSEND, LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADNOTREQUIRED},
         {{2, FlashColour::Green}, {3, FlashColour::Normal}, {4, FlashColour::Normal}, {5, FlashColour::Red}},
         {},
         false},
        {"a missing end sector skips the write; a missing CRC is no match",
         [](TKrFlash& t) {
             // A missing end sector makes row 2 post only ERASEFAILED, with code FLASHERR_ENDSECT
             // and no write. In row 3 the write completes with crc -1, which is no match, so the
             // row is Red.
             setRow(t, 2, true, true, "1", "100", "a.bin");
             setRow(t, 3, true, false, "", "100", "a.bin");
         },
         {{LINKPROG_FLASHWRITECOMPLETED, -1}},
         {LINKCMND_ERASEFAILED, LINKCMND_ERASENOTREQUIRED, LINKCMND_QFSEND, LINKCMND_ERASENOTREQUIRED,
          LINKCMND_UPLOADNOTREQUIRED},
         {{2, FlashColour::Red}, {3, FlashColour::Red}},
         {{2, FLASHERR_ENDSECT}},
         false},
        {"missing values, a missing file, a file shorter than its count",
         [](TKrFlash& t) {
             // None of these rows reaches the controller, so the script is empty. Row 3 has no
             // file name and posts UPLOADNOTREQUIRED; the others post UPLOADFAILED. Row 5 asks for
             // 101 bytes of a 100-byte file.
             setRow(t, 2, true, false, "", "", "a.bin");
             setRow(t, 3, true, false, "", "100", "");
             setRow(t, 4, true, false, "", "100", "none.bin");
             setRow(t, 5, true, false, "", "101", "a.bin");
             setRow(t, 6, true, false, "", "-5", "a.bin");
             // Row 7 copies row 6 and then corrects the count, so its packet size of "0" is its
             // only fault.
             t.row(7) = t.row(6);
             t.row(7).byteCount = "100";
             t.row(7).packetSize = "0";
         },
         {},
         {LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADFAILED, LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADNOTREQUIRED,
          LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADFAILED, LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADFAILED,
          LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADFAILED, LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADFAILED,
          LINKCMND_ERASENOTREQUIRED, LINKCMND_UPLOADNOTREQUIRED},
         {},
         {{2, FLASHERR_SIZE}, {3, FLASHERR_FILENAME}, {4, FLASHERR_FILENOTFOUND}, {5, FLASHERR_FILESHORT},
          {6, FLASHERR_SIZE}, {7, FLASHERR_PACKET}},
         false},
        {"the link ends during a write",
         [](TKrFlash& t) {
             // Answering QFSEND with LINKPROG_IDLE ends the run during row 2's write. Row 3 is
             // never started, nothing more is posted and the run counts as aborted.
             setRow(t, 2, true, false, "", "100", "a.bin");
             setRow(t, 3, true, false, "", "100", "a.bin");
         },
         {{LINKPROG_IDLE}},
         {LINKCMND_ERASENOTREQUIRED, LINKCMND_QFSEND},
         {{2, FlashColour::Red}},
         {{2, 11}},
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a fresh folder, so files from one case cannot leak into another.
        TempDir dir;
        writeBytes(dir.path / "a.bin", a);
        writeBytes(dir.path / "c.bin", c);
        SequencerRun r;
        // The table file is placed in the same folder as a.bin and c.bin, and the rows name those
        // files without a folder.
        r.table.FsFcFileName = (dir.path / "table.txt").string();
        k.rows(r.table);
        r.run(FlashSequencer::Mode::Write, k.answers);
        std::vector<std::string> got, want;
        // Commands are compared by name so that a failure prints readable lists.
        for (TLinkCmnd x : r.posted) got.push_back(linkCmndName(x));
        for (TLinkCmnd x : k.posted) want.push_back(linkCmndName(x));
        EXPECT_EQ(got, want);
        for (auto [row, colour] : k.colours) EXPECT_EQ(r.table.colour(row), colour) << "row " << row;
        for (auto [row, code] : k.codes) {
            EXPECT_EQ(r.table.row(row).errorCode, code) << "row " << row;
            // The message must be exactly the text for the code, not just any text.
            EXPECT_EQ(r.table.row(row).message, flashErrorText(code)) << "row " << row;
        }
        EXPECT_EQ(r.aborted, k.aborted);
    }
}

TEST(FlashSequencer, AnOverLongRowTransfersAndTellsOneFullRegion) {
    TempDir dir;
    const std::string big = pattern(70000, 3);
    writeBytes(dir.path / "big.bin", big);
    SequencerRun r;
    r.table.FsFcFileName = (dir.path / "t.txt").string();
    setRow(r.table, 2, true, false, "", "70000", "big.bin");
    // 70000 bytes is more than kFlashMaxBytes, so only the first kFlashMaxBytes bytes are sent.
    // The controller's CRC is taken over that prefix.
    const int crc = crc16Xmodem(big.substr(0, kFlashMaxBytes));
    r.run(FlashSequencer::Mode::Write, {{LINKPROG_FLASHWRITECOMPLETED, crc}});
    EXPECT_EQ(r.part.FnFlTransBytes, kFlashMaxBytes);
    // The file CRC is kept as four upper-case hex digits, so 0x00FF is stored as "00FF".
    EXPECT_EQ(r.table.row(2).fileCrc, fmt::format("{:04X}", crc));
    EXPECT_EQ(r.table.colour(2), FlashColour::Green);
}

TEST(FlashSequencer, ReadSavesOnlyTheBytesReceivedAndComparesTheirCrc) {
    TempDir dir;
    const std::string region = pattern(300, 4);
    SequencerRun r;
    r.table.FsFcFileName = (dir.path / "t.txt").string();
    setRow(r.table, 2, true, false, "", "300", "one.bin");
    setRow(r.table, 3, true, false, "", "", "bad.bin");
    setRow(r.table, 4, true, false, "", "300", "two.bin");
    // Row 3 has no count and fails without reaching the controller. Row 4 receives only 120 of its
    // 300 bytes, while the reported CRC is that of all 300, so the check fails.
    r.run(FlashSequencer::Mode::Read,
          {{LINKPROG_FLASHREADCOMPLETED, crc16Xmodem(region), region},
           {LINKPROG_FLASHREADCOMPLETED, crc16Xmodem(region), region.substr(0, 120)}});
    // In read mode no closing pair of outcome commands follows the last row.
    std::vector<TLinkCmnd> want = {LINKCMND_QFRECEIVE, LINKCMND_DOWNLOADFAILED, LINKCMND_QFRECEIVE};
    EXPECT_EQ(r.posted, want);
    EXPECT_EQ(readBytes(dir.path / "one.bin"), region);
    EXPECT_EQ(readBytes(dir.path / "two.bin"), region.substr(0, 120));
    EXPECT_EQ(r.table.colour(2), FlashColour::Green);
    EXPECT_EQ(r.table.row(3).errorCode, FLASHERR_SIZE);
    EXPECT_EQ(r.table.colour(4), FlashColour::Red);
}

TEST(FlashTableFile, RoundTripKeepsEveryInputCell) {
    TKrFlash t;
    setRow(t, 2, true, true, "0x05-12", "4096", "boot/app.bin");
    t.row(2).sfile = true;
    t.row(2).lcdpSize = "192";
    setRow(t, 28, false, false, "", "", "last.bin");
    // text() output that parses and re-renders identically shows that every input cell survives,
    // including the hex start sector and the last row.
    const std::string text = t.text();
    TKrFlash back;
    std::string error;
    ASSERT_TRUE(back.parse(text, error)) << error;
    EXPECT_EQ(back.text(), text);
    EXPECT_EQ(back.row(2).startSect, "0x05");
    EXPECT_TRUE(back.row(2).sfile);
    EXPECT_EQ(back.row(28).fileName, "last.bin");
    // The heading line has 11 tab-separated titles, matching the 11 fields each row line must
    // have.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "ENA- BLE\tERA- SE\tS- FILE\tLCDP SIZE\tFLSLV ADDR\tSTART SECT\tEND SECT\tSTART ADDR\tNo. OF BYTES\t"
              "FILE NAME\tPACK- ETSIZE");
}

TEST(FlashTableFile, ABadLineIsNamedAndNothingIsLoaded) {
    const std::string head = flashTableHeadingLine() + "\n";
    const std::string good = "1\t0\t0\t\t1\t\t\t0\t10\ta.bin\t64\n";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"ENABLE\n", "line 1:"},
        {head + good + "1\t0\t0\t\t1\t\t\t0\t10\ta.bin\n", "line 3: expected 11 fields"},
        {head + "2\t0\t0\t\t1\t\t\t0\t10\ta.bin\t64\n", "line 2: column 1"},
        {head + good + good + "1\t0\t0\t\t1\t\t\t0\tten\ta.bin\t64\n", "line 4: column 9"},
        {head + "1\t0\t0\t\t1\t\t\t0\t-3\ta.bin\t64\n", "line 2: column 9"},
        {head + "1\t0\t0\t\t1\t\t\t0\t10\t../a.bin\t64\n", "line 2: the file name"},
        {head + "1\t0\t0\t\t1\t\t\t0\t10\t/etc/passwd\t64\n", "line 2: the file name"},
        {head + "1\t0\t0\t\t1\t\t\t0\t10\tx/../../a\t64\n", "line 2: the file name"},
        {head + "1\t0\t0\t\t1\t\t\t0\t10\tsub/..\\a.bin\t64\n", "line 2: the file name"},
        {head + good + "\n" + good, "line 3: expected 11 fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Row 9 is set before parsing. Finding it unchanged afterwards shows that a failed parse
        // loads nothing.
        TKrFlash t;
        t.row(9).fileName = "kept.bin";
        std::string error;
        EXPECT_FALSE(t.parse(c.text, error));
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
        EXPECT_EQ(t.row(9).fileName, "kept.bin");
    }
    std::string many = head;
    // One row line more than kFlashRows, each of which is valid on its own.
    for (int i = 0; i < kFlashRows + 1; ++i) many += good;
    TKrFlash t;
    std::string error;
    EXPECT_FALSE(t.parse(many, error));
    EXPECT_EQ(error.rfind("line 29:", 0), 0u) << error;
    // CRLF line endings are accepted. The table is reused after a failed parse.
    const std::string crlf = flashTableHeadingLine() + "\r\n1\t0\t0\t\t1\t\t\t0\t10\ta.bin\t64\r\n";
    EXPECT_TRUE(t.parse(crlf, error)) << error;
}

TEST(FlashSfiles, GoldenSourceAndLengths) {
    TempDir dir;
    std::string bytes;
    // 32 bytes, i * 9 for i from 0 to 31. Icon.bin gives PBLENGTH_ICON, the upper-cased stem of
    // the file name.
    for (int i = 0; i < 32; ++i) bytes += static_cast<char>(i * 9);
    writeBytes(dir.path / "Icon.bin", bytes);
    writeBytes(dir.path / "Blank.bin", "");
    std::string blocks;
    // Byte i of the 300 is i & 0xFF, so byte 299 is 0x2B.
    for (int i = 0; i < 300; ++i) blocks += static_cast<char>(i);
    writeBytes(dir.path / "page.bin", blocks);
    TKrFlash t;
    t.FsFcFileName = (dir.path / "t.txt").string();
    t.row(2).sfile = true;
    t.row(2).fileName = "Icon.bin";
    t.row(3).sfile = true;
    t.row(3).fileName = "Blank.bin";
    t.row(4).sfile = true;
    t.row(4).fileName = "page.bin";
    t.row(4).lcdpSize = "192";  // 128 bytes written of every 192
    t.row(5).fileName = "page.bin";  // no S-file box
    std::string error;
    // Blank.bin is empty and ends Red with no define. Row 5 has no S-file box, stays Normal and is
    // left out of lengths.h. page counts 128 + (299 - 192 + 1) = 236.
    ASSERT_TRUE(t.GenerateSfiles(dir.path.string(), error)) << error;

    EXPECT_EQ(readBytes(dir.path / "lengths.h"),
              "// Data lengths file generated automatically by PC app\r\n\r\n"
              "#define PBLENGTH_ICON\t32\r\n#define PBLENGTH_PAGE\t236\r\n");
    EXPECT_EQ(t.colour(2), FlashColour::Green);
    EXPECT_EQ(t.colour(3), FlashColour::Red);
    EXPECT_EQ(t.colour(5), FlashColour::Normal);

    std::string icon = readBytes(dir.path / "Icon.s");
    const std::string path = (dir.path / "Icon.bin").string();
    const std::size_t at = icon.find(path);
    ASSERT_NE(at, std::string::npos);
    // The generated file embeds the temporary path, which changes on every run, so it is masked
    // before comparing with the golden text.
    icon.replace(at, path.size(), "@PATH@");
    EXPECT_EQ(icon, readBytes(std::filesystem::path(KR_SOURCE_DIR) / "tests/shell/flash_golden_icon.s"));

    // 300 bytes in blocks of 192: bytes 0-127 and 192-299 written; lines still start where
    // the count of bytes read is a multiple of 16.
    const std::string page = readBytes(dir.path / "page.s");
    // Bytes 126 and 127 close the line tagged 0070 (bytes 112 to 127). The next .pbyte line opens
    // with 0xC0, byte 192, after bytes 128 to 191 are skipped.
    EXPECT_NE(page.find("0x7E,0x7F\t; 0070\r\n\t.pbyte\t0xC0,"), std::string::npos);
    // The last byte written is 299 (0x2B), followed by a blank line.
    EXPECT_NE(page.find(",0x2B\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kr::test
