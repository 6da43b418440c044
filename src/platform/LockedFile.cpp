#include "platform/LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "platform/IniStore.h"

namespace kr::platform {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string readFd(int fd, std::string& error) {
    std::string out;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return {};
        }
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

// The file a path really names: symbolic links (the path's own and its folders') resolved,
// so the lock and the new contents go to the file that is shared, and a link stays a link.
// The path as given when it cannot be resolved (the open that follows says why).
std::string realFile(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return path;
    return buf;
}

// Removes what interrupted writes left beside `file` (".NAME.XXXXXX", the temporary file
// of a write that never reached its rename). Called with the file's lock held: every write
// is made under that lock, so no other writer's temporary file can be half-way now.
void removeLeftTemporaries(const std::string& file) {
    const auto slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = "." + file.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        const std::string left = dir + "/" + name;
        if (::lstat(left.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(left.c_str());
    }
    ::closedir(d);
}

}  // namespace

StoreStatus updateLockedFile(const std::string& given, const FileChange& change, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Resolved on every attempt: a link may have been pointed elsewhere meanwhile.
        const std::string path = realFile(given);
        Fd f;
        f.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (f.fd < 0) return StoreStatus::failure(fmt::format("cannot open {} for writing: {}", path, std::strerror(errno)));
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // Polled rather than waited for, so a lock left behind on a network folder ends in
        // a clear failure instead of a hang.
        while (::fcntl(f.fd, F_OFD_SETLK, &lk) != 0) {
            if (errno != EAGAIN && errno != EACCES && errno != EINTR)
                return StoreStatus::failure(fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
            if (std::chrono::steady_clock::now() >= deadline)
                return StoreStatus::failure(fmt::format("{} stays locked by another program", path));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The lock is on the file opened; a writer may have renamed another in its place.
        struct stat held {}, named {};
        if (::fstat(f.fd, &held) != 0)
            return StoreStatus::failure(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
        if (::stat(path.c_str(), &named) != 0) {
            if (errno == ENOENT) continue;  // between a writer's unlink-free rename steps: try again
            return StoreStatus::failure(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
        }
        if (held.st_ino != named.st_ino || held.st_dev != named.st_dev) continue;
        removeLeftTemporaries(path);

        std::string error;
        const std::string contents = readFd(f.fd, error);
        if (!error.empty()) return StoreStatus::failure(fmt::format("cannot read {}: {}", path, error));
        const std::optional<std::string> next = change(contents);
        if (!next) return {};
        // The lock is released when f closes, after the new file is in place.
        return atomicWriteFile(path, *next, held.st_mode & 07777);
    }
}

}  // namespace kr::platform
