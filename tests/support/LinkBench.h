#pragma once
// An engine wired to a fake port and a recording notifier, driven one tick at a time.
#include <functional>
#include <memory>

#include "link/KrLink.h"
#include "EngineStates.h"
#include "FakePort.h"
#include "RecordingNotify.h"

namespace kr::test {

struct LinkBench {
    explicit LinkBench(std::function<void(LinkRegistry&)> extraParts = {});

    void ticks(int n);
    // Opens the serial port as an open state does, without running one.
    void openSerial();

    FakePort port;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
};

}  // namespace kr::test
