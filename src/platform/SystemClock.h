#pragma once
// Setting the PC's clock: a privileged operation, kept in this one function.
#include <ctime>

#include "platform/SettingsStore.h"

namespace kr::platform {

// Sets the system clock to `utc` (seconds since 1970, UTC). Fails with a message that names
// the missing privilege (CAP_SYS_TIME) when the program may not set the clock.
StoreStatus setSystemClock(std::time_t utc);

}  // namespace kr::platform
