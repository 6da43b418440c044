#pragma once
// The node text the controller sends for each file or partition of its flash file system
// (KRFS): items ";NN,value" (a two-digit tag, a comma, a value up to the next ";"), the
// whole node ended by "~\r".
//
// Problem: during a list or an upload several nodes often sit in the receive buffer at
// once, and a node may leave out any tag. Looking a tag up anywhere in the buffer would
// take a missing tag from the *next* node (a wrong CRC, page or name). So a node is only
// decoded once its own "~\r" has arrived, and only the text up to that "~\r" is read.
//
// Values: decimal values keep only their digits ("12a3" reads 123); a value without digits,
// or one too wide for its field (a CRC above 65535, a number above 2^31-1), leaves the
// field at its default and is reported in `rejected`. Texts are taken as sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// A node's date and time; an invalid combination reads as 1 January 2000 00:00.
struct KrfsDateTime {
    int year = 2010, month = 1, day = 1, hour = 0, minute = 0;
    friend bool operator==(const KrfsDateTime&, const KrfsDateTime&) = default;
};

struct KrfsNode {
    int partNumName = -1;         // 11
    int partSize = 0;             // 12
    std::string partTextName;     // 13
    int partMaxFiles = -1;        // 14
    int fileNumName = -1;         // 41
    std::uint16_t crc = 65535;    // 42
    std::string fileTextName;     // 43
    std::int64_t length = 0;      // 44
    KrfsDateTime dateTime;        // 45 "d/m/y" and 46 "h:m"
    int version = 0;              // 47
    int page = -1;                // 48
    int position = 0;             // 49
    std::optional<int> openMode;  // 65 (1: open for write); absent leaves the engine's value
    std::vector<int> rejected;    // tags whose value did not fit their field
};

inline constexpr std::string_view kKrfsNodeEnd = "~\r";

// Length of the first complete node in `rx`, through its "~\r"; 0 when none is complete.
std::size_t krfsNodeLength(std::string_view rx);

// Decodes one node's text (anything after its first "~\r" is ignored).
KrfsNode decodeKrfsNode(std::string_view node);

}  // namespace kr
