/*
 * Supplies the host reading that ControllerClock runs from and turns the clock into calendar
 * fields; the host reading includes the local UTC offset, so gmtime gives local fields.
 */
#include "ControllerState.h"

namespace kr::sim {

ControllerClock::ControllerClock() : host_(&ControllerClock::hostLocalNow) {}

std::int64_t ControllerClock::hostLocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::int64_t>(t) + local.tm_gmtoff;
}

std::tm ControllerClock::fields() const {
    const std::time_t t = static_cast<std::time_t>(now());
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

}  // namespace kr::sim
