#pragma once
// Read-change-write of a small shared file under a lock, so that two programs (two
// production stations on one network folder) never both act on the same contents.
//
// The file is locked with an open-file-description lock (fcntl F_OFD_SETLK, which network
// file systems also honour), read, handed to the caller's change, and written back
// atomically (temporary file, fsync, rename) before the lock is let go. Because the rename
// puts a new file in place, a waiter that got the lock on the file it opened earlier
// checks that the path still names that file, and otherwise opens and locks it again.
// The file keeps its permission bits.
//
// A path through symbolic links (a station's link to the file on a shared folder) is
// resolved first: the file really shared is locked and replaced, the link itself is left
// as it is (replacing it with a local copy would part the stations). Temporary files that
// an interrupted write left beside the file are removed while the lock is held.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/SettingsStore.h"

namespace kr::platform {

// The change: given the file's contents, returns the contents to write, or nullopt to
// write nothing (the caller then has its reason). An exception thrown by it propagates
// after the lock is released.
using FileChange = std::function<std::optional<std::string>(const std::string& contents)>;

// Fails, writing nothing, when the file does not exist, cannot be opened for writing,
// stays locked by another program for longer than `wait`, or cannot be written.
StoreStatus updateLockedFile(const std::string& path, const FileChange& change,
                             std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace kr::platform
