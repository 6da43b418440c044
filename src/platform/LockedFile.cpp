#include "platform/LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

StoreStatus updateLockedFile(const std::string& path, const FileChange& change, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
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
