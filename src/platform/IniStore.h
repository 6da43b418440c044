#pragma once
// The settings store kept in an INI file: one section per folder path, values in the
// typed text form of encodeValue(). Unknown sections, values and comments are kept when
// the file is written back. Writes are atomic: a temporary file in the same folder,
// fsync, rename; the file gets mode 0600 and a folder created for it 0700.
#include <string>

#include "platform/SettingsStore.h"

namespace kr::platform {

// Writes `data` to `path` atomically (temporary file beside it, fsync, rename, fsync of
// the folder), creating missing folders with mode 0700. The file gets `mode`.
StoreStatus atomicWriteFile(const std::string& path, const std::string& data, unsigned mode = 0600);

// Reads a whole file of at most `maxBytes`. ENOENT gives ok with `exists` false.
struct FileRead {
    StoreStatus status;
    bool exists = false;
    std::string data;
};
FileRead readWholeFile(const std::string& path, std::size_t maxBytes = 4u << 20);

class IniFileStore : public MemoryStore {
public:
    explicit IniFileStore(std::string path) : path_(std::move(path)) {}

    // Reads the file. A missing file is an empty store (ok). A file that exists but
    // cannot be read or parsed is an error; the store is then empty and flush() refuses
    // to overwrite the file, so nothing the user had is lost.
    StoreStatus load();
    // Writes the whole store to the file atomically.
    StoreStatus flush() override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool loadFailed_ = false;
    std::string loadError_;
};

}  // namespace kr::platform
