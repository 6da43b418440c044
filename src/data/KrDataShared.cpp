/*
 * Implements the connection's port and option texts and the title handling of the shared store.
 * The title setters go through setChanged, so a flag rises only on a real change. takeTitle copies
 * a read's title without raising any flag, and readContext copies the fields that a parser needs.
 */
#include "data/KrDataShared.h"

#include <fmt/format.h>

namespace kr {

namespace {
template <std::size_t N>
std::string_view textAt(const std::array<std::string_view, N>& table, std::int32_t idx) {
    // A negative or too large index gives an empty view instead of reading past the table: for
    // example FnKrIFaceBaud 12 gives "".
    if (idx < 0 || static_cast<std::size_t>(idx) >= N) return {};
    return table[static_cast<std::size_t>(idx)];
}

void setChanged(std::string& field, bool& flag, std::string_view v) {
    if (field == v) return;
    field = std::string(v);
    flag = true;
}
}  // namespace

std::string KrConnection::IFportName() const {
    if (!FsKrIFacePortPath.empty()) return FsKrIFacePortPath;
    // Index 0 gives "COM1". Widening to 64 bits keeps the + 1 from overflowing at the largest
    // int32 value.
    return fmt::format("COM{}", static_cast<std::int64_t>(FnKrIFacePort) + 1);
}

void KrConnection::setIFportName(std::string_view name) {
    // In the path form the index is reset to 0, and both IFportName and portDevicePath return the
    // path.
    if (!name.empty() && name.front() == '/') {
        FsKrIFacePortPath = std::string(name);
        FnKrIFacePort = 0;
        return;
    }
    FsKrIFacePortPath.clear();
    const auto n = numberOf(name);
    // "COM3" gives 3 and so index 2; "COM0" or a text without digits gives index 0.
    FnKrIFacePort = (n && *n > 0) ? *n - 1 : 0;
}

std::string KrConnection::portDevicePath() const {
    if (!FsKrIFacePortPath.empty()) return FsKrIFacePortPath;
    // Index 2 gives "/dev/ttyS2", so "COM3" opens ttyS2.
    return fmt::format("/dev/ttyS{}", FnKrIFacePort);
}

std::string_view KrConnection::baudRateText() const { return textAt(kBaudRates, FnKrIFaceBaud); }
std::string_view KrConnection::parityText() const { return textAt(kParities, FnKrIFaceParity); }
std::string_view KrConnection::stopBitsText() const { return textAt(kStopBits, FnKrIFaceStop); }

void KrDataShared::setSystemTitle(std::string_view v) { setChanged(sSystemTitle, bSystemTitle, v); }
void KrDataShared::setSerialNumber(std::string_view v) { setChanged(sSerialNumber, bSerialNumber, v); }
void KrDataShared::setSiteName(std::string_view v) { setChanged(sSiteName, bSiteName, v); }

void KrDataShared::takeTitle(const TitleLine& t) {
    sSystemTitle = t.systemTitle;
    if (t.serialNumber) sSerialNumber = *t.serialNumber;
    if (!t.siteName.empty()) sSiteName = t.siteName;
}

void KrDataShared::clearTitleFields(bool serialToo) {
    // The system title is kept as well, and no changed flag is touched.
    if (serialToo) sSerialNumber.clear();
}

ReadContext KrDataShared::readContext(std::string source) const {
    ReadContext c;
    c.source = std::move(source);
    c.systemTitle = sSystemTitle;
    c.loneBlank = FsBlank;
    // These are copies, so a parse already running does not see later changes to the store.
    c.everyRowARecord = bEveryRowARecord;
    return c;
}

std::string KrDataShared::titleLine(bool erase, std::string_view serialPrefix) const {
    return makeTitleLine(sSystemTitle, sSerialNumber, sSiteName, erase, serialPrefix);
}

}  // namespace kr
