/*
 * IniFileStore's file side. load() empties the store, reads the file whole and hands its text to
 * loadText(). flush() writes toText() through atomicWriteFile with mode 0600. loadFailed_ links
 * the two: after a failed load, flush refuses to write until a later load succeeds. makeFolders
 * and writeAll serve atomicWriteFile.
 */
#include "platform/IniStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/core.h>

namespace kr::platform {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

// Creates the parents first, by recursion up to a folder that exists. At the root, parent_path()
// equals the path, which ends the recursion. EEXIST is accepted, as when another process made the
// folder meanwhile.
StoreStatus makeFolders(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return {};
    auto parent = dir.parent_path();
    if (parent != dir) {
        auto st = makeFolders(parent);
        if (!st) return st;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return StoreStatus::failure(fmt::format("cannot create folder {}: {}", dir.string(), errnoText(errno)));
    return {};
}

// write() may take fewer bytes than asked; the loop continues from where it stopped and retries
// after EINTR.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

StoreStatus atomicWriteFile(const std::string& path, const std::string& data, unsigned mode) {
    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (auto st = makeFolders(dir); !st) return st;

    // For example, "cfg/app.ini" gives "cfg/.app.ini.XXXXXX", whose X's mkstemp replaces. Using
    // the same folder keeps rename() on one file system, where it replaces the target in one step.
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/." + target.filename().string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return StoreStatus::failure(fmt::format("cannot write {}: {}", path, errnoText(errno)));
    auto fail = [&](const char* what) {
        // errno is saved first, since close() and unlink() may change it.
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return StoreStatus::failure(fmt::format("cannot write {} ({}): {}", path, what, errnoText(e)));
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail("chmod");
    if (!writeAll(fd, data.data(), data.size())) return fail("write");
    if (::fsync(fd) != 0) return fail("fsync");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return StoreStatus::failure(fmt::format("cannot write {} (close): {}", path, errnoText(e)));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return StoreStatus::failure(fmt::format("cannot write {} (rename): {}", path, errnoText(e)));
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened, or that fails to sync, is not reported, since the file is
    // already in place.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

FileRead readWholeFile(const std::string& path, std::size_t maxBytes) {
    FileRead r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return r;  // no such file
        r.exists = true;
        r.status = StoreStatus::failure(fmt::format("cannot read {}: {}", path, errnoText(errno)));
        return r;
    }
    r.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        r.status = StoreStatus::failure(fmt::format("cannot read {}: it is a folder", path));
        return r;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.status = StoreStatus::failure(fmt::format("cannot read {}: {}", path, errnoText(errno)));
            break;
        }
        if (n == 0) break;
        r.data.append(buf, static_cast<std::size_t>(n));
        // Checked after each append, so at most maxBytes plus one 64 KiB buffer is read before it
        // stops.
        if (r.data.size() > maxBytes) {
            r.status = StoreStatus::failure(fmt::format("cannot read {}: larger than {} bytes", path, maxBytes));
            break;
        }
    }
    ::close(fd);
    // Any failure empties data, so a caller never gets part of a file.
    if (!r.status) r.data.clear();
    return r;
}

StoreStatus IniFileStore::load() {
    loadFailed_ = false;
    loadError_.clear();
    // The store is emptied before reading, so every failure below leaves it empty.
    loadText("");
    FileRead r = readWholeFile(path_);
    if (!r.status) {
        loadFailed_ = true;
        loadError_ = r.status.error;
        return r.status;
    }
    if (!r.exists) return {};
    if (!loadText(r.data)) {
        loadFailed_ = true;
        loadError_ = fmt::format("cannot read {}: not a valid settings file", path_);
        return StoreStatus::failure(loadError_);
    }
    return {};
}

StoreStatus IniFileStore::flush() {
    if (loadFailed_)
        return StoreStatus::failure(
            fmt::format("settings not saved: {} could not be read ({}), so it is left as it is", path_, loadError_));
    return atomicWriteFile(path_, toText(), 0600);
}

}  // namespace kr::platform
