#pragma once
// The one name of each data set across the store, the site's file set and the shell: the
// store's file name slot, the file set member (and so the file's suffix), the set a user
// opens, saves, empties or transfers. What each set is and does is described once, in the
// shell's data-set table (shell/DataSets.cpp); the engine names the sets it moves with its
// own TransferSet, which that table translates.
#include <cstddef>
#include <cstdint>

namespace kr {

// The members of a site's file set come first, in the order a file name is matched
// against their suffixes when two suffixes are equally long.
enum class DataSetId : std::uint8_t {
    CallPoints,
    IncomingNumbers,
    EntryCodes,
    TimePeriods,
    Alerts,
    KeyCodes,
    ActivityLog,
    Connection,
    Journal,
    DisplayMessages,   // opened and saved under names the user chooses
    SystemParameters,  // likewise
};
inline constexpr std::size_t kDataSetIds = 11;
// The members of a site's file set: the ids before DisplayMessages.
inline constexpr std::size_t kFileSetMembers = 9;
inline constexpr bool inFileSet(DataSetId id) { return static_cast<std::size_t>(id) < kFileSetMembers; }

}  // namespace kr
