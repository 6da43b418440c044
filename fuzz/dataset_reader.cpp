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

constexpr Reader kReaders[] = {
    readCallPoints,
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
