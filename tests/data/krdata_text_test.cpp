// The shared data set machinery: text rules, title and column-title lines, the row loop,
// encodings and line ends of files, atomic saves, the record store and file-set names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "data/DataText.h"
#include "data/DataTextFile.h"
#include "data/DataTextTable.h"
#include "data/KrDataFileSet.h"
#include "data/KrDataRecords.h"
#include "data/KrDataShared.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr;

using namespace kr::test;

namespace {

// An empty line is one empty field, and a trailing separator adds a trailing empty field.
TEST(DataText, SplitAndSmallRules) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> splits = {
        {"a\tb", {"a", "b"}}, {"a\t\tb", {"a", "", "b"}}, {"a\t", {"a", ""}}, {"", {""}}, {"\t", {"", ""}}};
    for (const auto& [line, want] : splits) {
        const auto got = splitFields(line);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), want) << line;
    }
    // The split looks at eight bytes at a time: a separator in every place of a word and
    // across words, runs of separators, and bytes one bit away from it are all exact.
    for (const char sep : {'\t', ','}) {
        // Three bytes close to the separator: the low bit flipped, the high bit set, and one above
        // it. With every length from 0 to 19 and every insertion point, each word and word
        // boundary is covered.
        const std::string near = {static_cast<char>(sep ^ 1), static_cast<char>(sep | 0x80), static_cast<char>(sep + 1)};
        for (std::size_t len = 0; len < 20; ++len)
            for (std::size_t at = 0; at <= len; ++at) {
                std::string line;
                for (std::size_t k = 0; k < len; ++k) line += near[k % near.size()];
                line.insert(at, 1, sep);
                // Every third length gets a doubled separator, which tests runs of separators.
                if (len % 3 == 0) line.insert(at, 1, sep);
                // want comes from a plain byte-by-byte split, which serves as the reference for
                // the split under test.
                std::vector<std::string> want(1);
                for (char c : line)
                    if (c == sep)
                        want.emplace_back();
                    else
                        want.back().push_back(c);
                const auto got = splitFields(line, sep);
                ASSERT_EQ(std::vector<std::string>(got.begin(), got.end()), want) << len << " " << at;
            }
    }
    // digitsOf keeps only digits, firstNumberIn keeps the first run of digits, and dialCharsOf
    // keeps digits and the dial marks + , # *.
    EXPECT_EQ(digitsOf("a1-2 b3"), "123");
    EXPECT_EQ(firstNumberIn("Flat 12 @45"), "12");
    EXPECT_EQ(firstNumberIn("none"), "");
    EXPECT_EQ(dialCharsOf("+44 (0)1234-5,6#*x"), "+44012345,6#*");
    EXPECT_EQ(hexValueOf("0x1F"), 0x1Fu);  // the x is dropped: digits 0 1 F
    EXPECT_EQ(hexValueOf("zz"), 0u);
    EXPECT_EQ(hexValueOf("FFFFFFFFFF"), 0xFFFFFFFFu);  // saturates
    // numberOf gives no value without digits, clamps an overflow to INT32_MAX and ignores a minus
    // sign, so "-7" reads as 7.
    EXPECT_FALSE(numberOf("abc"));
    EXPECT_EQ(numberOf("99999999999"), INT32_MAX);
    EXPECT_EQ(numberOf("-7"), 7);
}

// Only the first field counts. It may carry spaces or a CR and any mix of case, but a longer word,
// END inside other text, or a leading tab does not match.
TEST(DataText, EndLineIsTheFirstFieldAlone) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"END", true}, {"end", true}, {" End \t1", true}, {"END\r", true},
        {"ENDE", false}, {"Bendix END\t1", false}, {"WEEKEND", false}, {"\tEND", false}, {"", false},
        {" X", false}, {"\r", false}, {"eNd\t", true}};
    for (const auto& [line, want] : cases) EXPECT_EQ(isEndLine(line), want) << "[" << line << "]";
}

// Set periods are written as digits, followed by a space and the day or night mark. An empty set
// gives the mark alone, or ALL when there is no mark. All nine periods under ALL are written as
// digits rather than ALL.
TEST(DataText, TimesTextBothWays) {
    struct Case {
        std::vector<int> periods;
        TDayNight dn;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 3}, DAYNIGHT_DAY, "13 D"}, {{}, DAYNIGHT_NOTNIGHT, "!N"}, {{}, DAYNIGHT_ALL, "ALL"},
        {{2, 9}, DAYNIGHT_NIGHT, "29 N"}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, DAYNIGHT_ALL, "123456789"},
        {{5}, DAYNIGHT_NOTDAY, "5 !D"}};
    for (const Case& c : cases) {
        TimePeriods p{};
        for (int k : c.periods) p[static_cast<std::size_t>(k - 1)] = true;
        EXPECT_EQ(timesText(p, c.dn), c.text);
        TimePeriods back{};
        // back[0] starts as the opposite of the expected value, so a parse that fails to clear
        // earlier periods shows up.
        back[0] = !p[0];  // must be cleared by the parse
        TDayNight dn = DAYNIGHT_DAY;
        parseTimesText(c.text, back, dn);
        EXPECT_EQ(back, p) << c.text;
        EXPECT_EQ(dn, c.dn) << c.text;
    }
    // Marks together: "!N" outranks "!D", which outranks N, which outranks D.
    for (const auto& [text, want] : std::vector<std::pair<std::string, TDayNight>>{
             {"D N", DAYNIGHT_NIGHT}, {"N D", DAYNIGHT_NIGHT}, {"!D N", DAYNIGHT_NOTDAY}, {"D!N !D", DAYNIGHT_NOTNIGHT},
             {"!x D", DAYNIGHT_DAY}, {"1 !", DAYNIGHT_ALL}}) {
        TimePeriods p{};
        TDayNight dn = DAYNIGHT_ALL;
        parseTimesText(text, p, dn);
        EXPECT_EQ(dn, want) << text;
    }
    // A part of ALL sets nothing; "L" is such a part.
    TimePeriods p{};
    TDayNight dn = DAYNIGHT_DAY;
    // "L" alone still sets the mark to ALL, overwriting the DAY passed in.
    parseTimesText("L", p, dn);
    EXPECT_EQ(dn, DAYNIGHT_ALL);
}

// The title line is the first line that contains the system title anywhere. Its whole first field
// becomes the system title, and the serial has its "ser:" prefix removed in any case and is
// upper-cased.
TEST(DataTextTable, TitleLineRules) {
    const std::vector<std::string> lines = {"junk", "xxKY-REN 5\tser:ab12\tERASE"};
    const auto t = scanTitleLine(lines, "KY-REN");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index, 1u);
    EXPECT_EQ(t->systemTitle, "KY-REN 5");
    EXPECT_EQ(t->serialNumber, "AB12");
    EXPECT_TRUE(t->erase);
    EXPECT_EQ(t->siteName, "");  // only three fields

    // "SER:" with nothing after it gives no serial number, and an empty system title matches no
    // line.
    const std::vector<std::string> prefixOnly = {"KY-REN\tSER:\t\tSite"};
    const auto t2 = scanTitleLine(prefixOnly, "KY-REN");
    ASSERT_TRUE(t2);
    EXPECT_FALSE(t2->serialNumber);
    EXPECT_EQ(t2->siteName, "Site");
    EXPECT_FALSE(scanTitleLine(prefixOnly, ""));
    // The arguments are system title, serial, site, erase flag and serial prefix.
    EXPECT_EQ(makeTitleLine("KY-REN", "102345", "Main Street", true, "SER:"),
              "KY-REN\tSER:102345\tERASE\tMain Street");
    // With an empty serial and prefix and no erase, the line still has four fields, the last three
    // empty.
    EXPECT_EQ(makeTitleLine("KY-REN", "102345", "", false, ""), "KY-REN\t\t\t");
}

// BETA1 and BETA10 test exact title matching against a title that begins the same way.
constexpr DataColumn kCols[] = {{"ALPHA", 0}, {"BETA1", 1}, {"BETA10", 2}};
// As the test below shows, rows hold four places and at most two records are read, with END lines
// skipped.
const DataSetFormat kFmt{"tests", kCols, 4, 2, EndLineRule::Skip, true, false};

TEST(DataTextTable, RowLoopLimitsAndReports) {
    // BETA10 must not be taken as BETA1. WHAT is unknown and EXTRA falls beyond the four places.
    const std::vector<std::string> lines = {
        "KY-REN\tSER:1\t\tS",
        "ALPHA\tBETA10\tBETA1\tWHAT\tEXTRA",  // 5 titles for 4 places
        "a1\tx\ty\tz\tw",
        "END",
        "*\t**",
        "a3",
    };
    std::vector<std::vector<std::string>> rows;
    ReadContext ctx;
    ctx.source = "t.txt";
    ctx.systemTitle = "KY-REN";
    const ScanOutcome out = scanDataText(lines, kFmt, ctx, [&](const DataRow& r, std::size_t, DataIssues&) {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < r.size(); ++i) v.push_back(std::to_string(r.designation(i)) + "=" + std::string(r.field(i)));
        rows.push_back(v);
        return true;
    });
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.records, 2u);  // capacity 2: "a3" is not read
    ASSERT_EQ(rows.size(), 2u);
    // Fields come in file column order with each column's designation; the unknown WHAT is 255,
    // and the fifth field "w" is dropped.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"0=a1", "2=x", "1=y", "255=z"}));
    // The END line is skipped. A lone "*" reads as an empty field, but "**" is kept as it stands.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0=", "2=**"}));  // lone blank reads empty, "**" kept
    std::string all;
    for (const DataIssue& i : out.issues) all += i.text() + "\n";
    EXPECT_NE(all.find("t.txt: line 2: column \"WHAT\""), std::string::npos) << all;
    EXPECT_NE(all.find("t.txt: line 2: 1 column titles beyond the first 4"), std::string::npos) << all;
    EXPECT_NE(all.find("t.txt: line 3: 5 fields; only the first 4"), std::string::npos) << all;
    EXPECT_NE(all.find("t.txt: line 6: more than 2 tests"), std::string::npos) << all;

    const std::vector<std::string> noCols = {"KY-REN", "nothing\there"};
    const ScanOutcome bad = scanDataText(noCols, kFmt, ctx, [](const DataRow&, std::size_t, DataIssues&) { return true; });
    EXPECT_FALSE(bad.ok);
    ASSERT_EQ(bad.issues.size(), 1u);
    EXPECT_EQ(bad.issues[0].line, 2u);
    EXPECT_TRUE(bad.issues[0].error);
}

TEST(DataTextFile, EncodingsAndLineEnds) {
    const std::vector<std::string> want = {"Caf\xC3\xA9 \xE2\x82\xAC", "", "x"};
    // The same three lines in several encodings and line-end styles. A UTF-8 mark followed by
    // bytes that are not UTF-8 falls back to Windows1252. The UTF-16LE input gives its length
    // because it contains zero bytes.
    const std::vector<std::pair<std::string, DataTextEncoding>> inputs = {
        {"Caf\xE9 \x80\r\n\r\nx\r\n", DataTextEncoding::Windows1252},
        {"Caf\xE9 \x80\n\nx", DataTextEncoding::Windows1252},
        {"Caf\xE9 \x80\r\rx\r", DataTextEncoding::Windows1252},
        {"Caf\xC3\xA9 \xE2\x82\xAC\r\n\nx", DataTextEncoding::Utf8},
        {"\xEF\xBB\xBF" "Caf\xC3\xA9 \xE2\x82\xAC\r\n\r\nx\r\n", DataTextEncoding::Utf8Bom},
        {"\xEF\xBB\xBF" "Caf\xE9 \x80\r\n\r\nx", DataTextEncoding::Windows1252},  // marked UTF-8 but is not
        {std::string("\xFF\xFE" "C\0a\0f\0\xE9\0 \0\xAC\x20\r\0\n\0\r\0\n\0x\0", 24), DataTextEncoding::Utf16LE},
    };
    for (const auto& [bytes, enc] : inputs) {
        const DecodedText d = decodeTextLines(bytes);
        EXPECT_EQ(d.lines, want);
        EXPECT_EQ(d.encoding, enc);
        std::string converted;
        DataTextEncoding viewEncoding{};
        // decodeTextViews must agree with decodeTextLines on every line and on the detected
        // encoding.
        const std::vector<std::string_view> views = decodeTextViews(bytes, converted, &viewEncoding);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), want);
        EXPECT_EQ(viewEncoding, enc);
    }
    // A lone CR in a text of CR LF line ends still ends a line, as does an LF after it;
    // wherever the ends fall in the eight-byte words the split reads.
    for (std::size_t pad = 0; pad < 10; ++pad) {
        const std::string a(pad, 'a');
        std::vector<std::string> want = {a, "b", "c", "", "d", ""};
        if (pad > 0) want.push_back(a);  // a final line end adds no empty line
        EXPECT_EQ(decodeTextLines(a + "\rb\r\nc\n\rd\r\n\r\n" + a).lines, want) << pad;
    }
    // Plain ASCII is recognised a word at a time: one byte above 0x7F anywhere decides.
    for (std::size_t n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        const std::string ascii(n, 'a');
        EXPECT_EQ(decodeTextLines(ascii + "\xE9").lines, std::vector<std::string>{ascii + "\xC3\xA9"});
        EXPECT_EQ(decodeTextLines(ascii + "\xC3\xA9").encoding, DataTextEncoding::Utf8);
        const std::string utf8 = ascii + "\xC3\xA9" + ascii;
        EXPECT_EQ(decodeTextLines(utf8).lines, std::vector<std::string>{utf8});
    }
    std::size_t bad = 0;
    // Lines are encoded back to Windows1252 bytes with CR LF after each one. bad counts the
    // characters that could not be encoded.
    EXPECT_EQ(encodeTextLines(want, &bad), "Caf\xE9 \x80\r\n\r\nx\r\n");
    EXPECT_EQ(bad, 0u);
    const std::vector<std::string> cjk = {"\xE4\xB8\xAD"};
    // A character the encoding cannot hold is written as "?" and counted.
    EXPECT_EQ(encodeTextLines(cjk, &bad), "?\r\n");
    EXPECT_EQ(bad, 1u);
}

TEST(DataTextFile, SaveReplacesAtomicallyAndReportsFailure) {
    TempDir dir;
    const fs::path file = dir.path / "Sitet.txt";
    const std::vector<std::string> one = {"first"};
    const std::vector<std::string> two = {"second", "END"};
    ASSERT_TRUE(saveTextFile(file, one).ok);
    // Saving again replaces the content. A single directory entry afterwards shows that no
    // temporary file was left.
    ASSERT_TRUE(saveTextFile(file, two).ok);
    EXPECT_EQ(readBytes(file), "second\r\nEND\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);  // no temporary left

    // A save into a folder that does not exist fails, and its message names the path.
    const TextFileSave s = saveTextFile(dir.path / "no-such-folder" / "x.txt", one);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.error.text().find("no-such-folder"), std::string::npos) << s.error.text();

    const TextFileLoad missing = loadTextFile(dir.path / "missing.txt");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.text().find("missing.txt: cannot open"), std::string::npos) << missing.error.text();
    // A limit of 4 bytes is below the 13-byte file, so the load fails.
    const TextFileLoad big = loadTextFile(file, 4);
    EXPECT_FALSE(big.ok);
}

// A file that can hold a secret gets exactly the mode asked for, whatever the file had and
// whatever the umask; other files keep their mode, or get 0666 less the umask when new.
TEST(DataTextFile, SaveSetsTheModeAskedFor) {
    // The umask is fixed at 0022 so that the mode of a new plain file is known (0644). It is
    // restored after the loop.
    const mode_t umaskBefore = ::umask(0022);
    const struct {
        std::optional<unsigned> existing;
        std::optional<unsigned> asked;
        unsigned want;
    } cases[] = {
        {std::nullopt, kPrivateFileMode, 0600},
        {0644, kPrivateFileMode, 0600},
        {0666, kPrivateFileMode, 0600},
        {std::nullopt, std::nullopt, 0644},
        {0640, std::nullopt, 0640},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir.path / "set.txt";
        if (c.existing) {
            writeBytes(file, "old\r\n");
            fs::permissions(file, static_cast<fs::perms>(*c.existing));
        }
        ASSERT_TRUE(saveTextFile(file, std::vector<std::string>{"secret"}, c.asked).ok);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << c.existing.value_or(0) << " " << c.asked.value_or(0);
    }
    ::umask(umaskBefore);
}

// A minimal record with the row, validity and flag fields the store works with, plus a value v to
// tell records apart.
struct Rec {
    int nAsgRow = -1;
    bool bValid = true, bModified = false, bInsert = false;
    int v = 0;
};

TEST(KrRecordStore, IndexChecksAndFlags) {
    // As the checks show, the store holds at most 3 records and allows at most 2 inserts. An
    // insert must name an index within the held records, with 0 allowed on an empty store.
    KrRecordStore<Rec> s(3, 2);
    EXPECT_FALSE(s.insert(Rec{}, 1));   // beyond the held records
    EXPECT_FALSE(s.insert(Rec{}, -1));
    EXPECT_TRUE(s.insert(Rec{.v = 1}, 0));
    EXPECT_TRUE(s.insert(Rec{.v = 0}, 0));
    EXPECT_FALSE(s.insert(Rec{}, 0));   // insert limit reached
    EXPECT_TRUE(s.add(Rec{.v = 2}));
    EXPECT_FALSE(s.add(Rec{}));         // capacity reached
    EXPECT_EQ(s[0].v, 0);
    EXPECT_EQ(s[2].v, 2);
    // unmodified clears the flags over the range, and the 99 reaching past the end is accepted.
    s.unmodified(0, 99);
    EXPECT_FALSE(s.isModified());
    EXPECT_FALSE(s.erase(3));
    EXPECT_FALSE(s.erase(-1));
    EXPECT_FALSE(s.replace(Rec{}, 3));
    EXPECT_EQ(s.size(), 3u);
    EXPECT_FALSE(s.isModified());
    // Erasing moves the later records down and marks each moved record modified.
    EXPECT_TRUE(s.erase(0));
    EXPECT_EQ(s[0].v, 1);
    EXPECT_TRUE(s[0].bModified && s[1].bModified);
}

TEST(KrDataShared, FileSetAndConnectionFields) {
    KrFileSetNames names;
    // A member path is folder, base name and the member's suffix, then ".txt".
    EXPECT_EQ(names.memberPath("/d", "Main Street", DataSetId::TimePeriods), fs::path("/d/Main Streettp.txt"));
    const auto tp = names.identify("/d/Sitetp.txt");
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->member, DataSetId::TimePeriods);
    EXPECT_EQ(tp->base, "Site");
    // Names are matched without regard to case. "SITEP.TXT" is the entry codes member with base
    // "SITE".
    const auto up = names.identify("SITEP.TXT");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->member, DataSetId::EntryCodes);
    EXPECT_EQ(up->base, "SITE");
    // Suffixes can be changed, and identify then uses the new one.
    names.suffix[static_cast<std::size_t>(DataSetId::CallPoints)] = "cp";
    EXPECT_EQ(names.identify("Xcp.txt")->member, DataSetId::CallPoints);

    KrConnection c;
    // "COM4" is stored as port 3 and maps to /dev/ttyS3. "none" gives port 0, and a device path is
    // kept as the name.
    c.setIFportName("COM4");
    EXPECT_EQ(c.FnKrIFacePort, 3);
    EXPECT_EQ(c.IFportName(), "COM4");
    EXPECT_EQ(c.portDevicePath(), "/dev/ttyS3");
    c.setIFportName("none");
    EXPECT_EQ(c.FnKrIFacePort, 0);
    c.setIFportName("/dev/ttyUSB0");
    EXPECT_EQ(c.IFportName(), "/dev/ttyUSB0");
    // Baud index 9 gives 115200, and index 10 is out of range and gives empty text.
    c.FnKrIFaceBaud = 9;
    EXPECT_EQ(c.baudRateText(), "115200");
    c.FnKrIFaceBaud = 10;
    EXPECT_EQ(c.baudRateText(), "");

    KrDataShared s;
    s.setSiteName("A");
    EXPECT_TRUE(s.bSiteName);
    // Setting the same site name again after the flags are cleared does not raise the flag.
    s.clearTitleFlags();
    s.setSiteName("A");
    EXPECT_FALSE(s.bSiteName);
    // Only the first character is used, and an empty text leaves no lone blank character.
    s.setLoneBlankChar("#x");
    EXPECT_EQ(s.LoneBlankChar(), '#');
    s.setLoneBlankChar("");
    EXPECT_FALSE(s.LoneBlankChar());
}

}  // namespace
