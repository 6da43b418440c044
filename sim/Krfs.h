#pragma once
// The simulated controller's flash file system: numbered partitions holding numbered files,
// written page by page (512 bytes) through the PC menu. A file being written is kept apart
// and replaces the stored file of its number only when it is closed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kr::sim {

inline constexpr std::size_t kKrfsPage = 512;
inline constexpr std::size_t kKrfsMaxFile = 4 * 1024 * 1024;

struct KrfsStoredFile {
    std::string name;
    std::string bytes;
    int version = 0;
    std::int64_t time = 0;  // civil seconds (see ControllerClock)
};

struct KrfsPartition {
    std::string name = "General";
    int pages = 8000;
    int maxFiles = 512;
    std::map<int, KrfsStoredFile> files;
};

struct KrfsStore {
    std::map<int, KrfsPartition> partitions{{1, KrfsPartition{}}};

    // The values set at the PC menu before an operation (entries 40 to 50).
    int partition = 1;
    int numName = -1;
    long long crc = 0;  // a format's number of pages
    std::string textName;
    long long length = 0;  // a format's number of files
    int version = 0, page = 0, position = 0, mask = 0;

    // The file open for write.
    struct Writing {
        int partition = 1;
        int numName = -1;
        std::string name;
        std::string bytes;
        std::size_t writePos = 0;
    };
    std::optional<Writing> writing;
    int pagesReceived = 0;              // pages of the current upload (for the faults)
    std::map<std::size_t, int> writes;  // times each page of the current upload was written
};

// Loads the files of `folder` (see SimKrfsConfig::folder); false with a reason when it
// cannot be read. `now` stamps files whose time cannot be read.
bool loadKrfsFolder(KrfsStore& store, const std::string& folder, std::int64_t now, std::string& error);

}  // namespace kr::sim
