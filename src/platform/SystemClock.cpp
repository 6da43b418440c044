/*
 * Sets the system wall clock through clock_settime and turns a failure into a StoreStatus message.
 */
#include "platform/SystemClock.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace kr::platform {

StoreStatus setSystemClock(std::time_t utc) {
    struct timespec ts {};
    // Nanoseconds stay zero, so the clock lands exactly on the whole second given.
    ts.tv_sec = utc;
    if (::clock_settime(CLOCK_REALTIME, &ts) == 0) return {};
    // EPERM gets its own text naming the needed privilege and how to grant it.
    if (errno == EPERM)
        return StoreStatus::failure(
            "this program may not set the PC clock: that needs the CAP_SYS_TIME privilege "
            "(run it as root, or grant it with `setcap cap_sys_time+ep PROGRAM`)");
    return StoreStatus::failure(fmt::format("cannot set the PC clock: {}", std::strerror(errno)));
}

}  // namespace kr::platform
