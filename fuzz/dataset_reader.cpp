// libFuzzer target over the data set readers: the bytes are decoded as a file would be,
// then parsed by one data set's reader chosen by the first byte, written back and read
// again. To add a data set, add one entry to kReaders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "data/Clipboard.h"
#include "data/DataTextFile.h"
#include "data/KrData.h"
#include "shell/CanKeyCodes.h"

namespace {

using namespace kr;

using Reader = void (*)(const std::vector<std::string>& lines, std::string_view raw);

void readCallPoints(const std::vector<std::string>& lines, std::string_view raw) {
    TKrData d;
    d.DtagIPEenable = true;
    const CpReadResult r = d.cp.InterpretCpToKrData(lines, "fuzz");
    if (d.cp.MaxCpIndex() > KrCallPoints::kCapacity) std::abort();
    if (!r.ok && d.cp.MaxCpIndex() != 0) std::abort();  // a failed read changes nothing
    // Write what was read and read it again: must not fail.
    const std::vector<std::string> again = d.cp.MakeCpFileLines();
    TKrData e;
    if (!e.cp.InterpretCpToKrData(again, "fuzz again").ok) std::abort();
    (void)e.cp.BuildCpUploadList(true);
    // The same text through the clipboard, pasted into the store just read.
    FakeClipboard clip;
    clip.text = std::string(raw);
    const CpPasteResult p = d.cp.PasteCpFromClipboard(clip, d.cp.MaxCpIndex() > 0 ? 0 : -2);
    if (p.placed > p.parsed || d.cp.MaxCpIndex() > KrCallPoints::kCapacity) std::abort();
}

// The other data sets share one pattern: read, check the capacity and that a failed read
// changed nothing, write back, read the written text again (must succeed and hold as many
// records), build the upload list.
template <typename Set, typename Read, typename Write, typename Count, typename Upload>
void readWriteRead(Set TKrData::*member, std::size_t capacity, Read read, Write write, Count count, Upload upload,
                   const std::vector<std::string>& lines) {
    TKrData d;
    Set& set = d.*member;
    const KrReadResult r = read(set, lines);
    const std::size_t held = count(set);
    if (held > capacity) std::abort();
    if (!r.ok && held != 0) std::abort();
    const std::vector<std::string> again = write(set);
    TKrData e;
    Set& back = e.*member;
    if (!read(back, again).ok || count(back) != held) std::abort();
    upload(back);
}

using Lines = std::vector<std::string>;

void readIncoming(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::ic, KrIncomingNumbers::kCapacity,
        [](KrIncomingNumbers& s, const Lines& l) { return s.InterpretIcToKrData(l, "fuzz"); },
        [](const KrIncomingNumbers& s) { return s.MakeIcFileLines(); },
        [](const KrIncomingNumbers& s) { return s.MaxIcIndex(); },
        [](const KrIncomingNumbers& s) { (void)s.BuildIcUploadList(true, KrFirmware{3, 82}, false); }, lines);
}

void readEntryCodes(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::ec, KrEntryCodes::kCapacity,
        [](KrEntryCodes& s, const Lines& l) { return s.InterpretEcToKrData(l, "fuzz"); },
        [](const KrEntryCodes& s) { return s.MakeEcFileLines(); },
        [](const KrEntryCodes& s) { return s.MaxEcIndex(); },
        [](const KrEntryCodes& s) { (void)s.BuildEcUploadList(true); }, lines);
}

void readTimePeriods(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::tp, std::size_t{9},
        [](KrTimePeriods& s, const Lines& l) { return s.InterpretTpToKrData(l, "fuzz"); },
        [](const KrTimePeriods& s) { return s.MakeTpFileLines(); },
        [](const KrTimePeriods& s) { return static_cast<std::size_t>(s.MaxTpIndex()); },
        [](const KrTimePeriods& s) { (void)s.BuildTpUploadList(true); }, lines);
}

void readDisplayMessages(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::dm, std::size_t{8 * 64},
        [](KrDisplayMessages& s, const Lines& l) { return s.ScanDmFromLines(l, "fuzz"); },
        [](const KrDisplayMessages& s) { return s.MakeDmFileLines(); },
        [](const KrDisplayMessages& s) { return static_cast<std::size_t>(s.CountMessages()); },
        [](const KrDisplayMessages& s) { (void)s.BuildDmUploadList(13, 0, 7, true); }, lines);
}

// A new store holds the sample alert, so a failed read leaves exactly that one.
void readAlerts(const Lines& lines, std::string_view) {
    TKrData d;
    const KrReadResult r = d.al.InterpretAlToKrData(lines, "fuzz");
    const int held = d.al.MaxAlIndex();
    if (held > 15 || d.al.nAlertsIdx() != 15) std::abort();
    if (!r.ok && held != 1) std::abort();
    TKrData e;
    if (!e.al.InterpretAlToKrData(d.al.MakeAlFileLines(), "fuzz again").ok || e.al.MaxAlIndex() != held) std::abort();
}

void readSystemParams(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::sp, KrSystemParams::kCapacity,
        [](KrSystemParams& s, const Lines& l) { return s.InterpretSpToKrData(l, "fuzz"); },
        [](const KrSystemParams& s) { return s.MakeSpFileLines(); },
        [](const KrSystemParams& s) { return s.nSysParamsIdx(); }, [](const KrSystemParams&) {}, lines);
}

void readConnection(const Lines& lines, std::string_view) {
    readWriteRead(
        &TKrData::cn, std::size_t{1},
        [](KrConnectionFile& s, const Lines& l) -> KrReadResult { return s.InterpretCnToKrData(l, "fuzz", true); },
        [](const KrConnectionFile& s) { return s.MakeCnFileLines(true); },
        [](const KrConnectionFile&) { return std::size_t{0}; }, [](const KrConnectionFile&) {}, lines);
}

// Key codes are written from a CAN module, not from what was read: read only, and check
// the record stays within its table.
void readKeyCodes(const Lines& lines, std::string_view) {
    const can::TKrCAN list;
    TKrData d;
    const KrReadResult r = d.kc.InterpretKcToKrData(shell::CanKeyCodes(list), lines, "fuzz");
    if (r.ok && r.records > 254 + 64) std::abort();
}

void readActivityLog(const Lines& lines, std::string_view) {
    TKrData d;
    const KrReadResult r = d.log.InterpretLogToKrData(lines);
    if (!r.ok && d.log.MaxLogIndex() != 0) std::abort();  // no header: no log is left in place
    if (d.log.MaxLogIndex() > lines.size()) std::abort();
}

constexpr Reader kReaders[] = {
    readCallPoints, readIncoming, readEntryCodes, readTimePeriods, readDisplayMessages,
    readAlerts,     readSystemParams, readConnection, readKeyCodes, readActivityLog,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader reader = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    const DecodedText text = decodeTextLines(raw);
    reader(text.lines, raw);
    return 0;
}
