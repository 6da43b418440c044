/*
 * Builds the explanation shown when a serial device cannot be opened for lack of permission. It
 * looks up the device's owning group and whether this process is in it, then picks one of three
 * hints.
 */
#include "platform/PortPermission.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace kr::platform {

namespace {

bool processHasGroup(gid_t gid) {
    // The effective group counts as well as the supplementary ones; getgroups(0, nullptr) returns
    // only how many there are.
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

std::string groupName(gid_t gid) {
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    // Falls back to the numeric gid when the group has no entry or the lookup fails.
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

std::string permissionDeniedText(const std::string& path, int err) {
    const std::string base = std::strerror(err);
    struct stat st {};
    // When the device cannot be examined, only the system's text is given.
    if (::stat(path.c_str(), &st) != 0) return base;
    const std::string group = groupName(st.st_gid);
    // Decided by gid rather than name, and before membership, so a root-owned device always gets
    // the administrator hint.
    if (st.st_gid == 0)
        return fmt::format("{}: {} belongs to group root; ask the administrator for access to it", base, path);
    if (processHasGroup(st.st_gid))
        return fmt::format("{}: {} belongs to group {}, which you are in, but its mode {:04o} does not let the "
                           "group read and write it",
                           base, path, group, st.st_mode & 07777);
    return fmt::format("{}: {} belongs to group {}; join it with `sudo usermod -aG {} $USER`, then log out and "
                       "in again",
                       base, path, group, group);
}

}  // namespace kr::platform
