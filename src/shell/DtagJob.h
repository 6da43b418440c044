#pragma once
// The display tag sequence (DtagSequence.h) as a job over a logged-in controller: the bus
// through the engine's CAN pass-through, the call points uploaded as the call-point data set
// (replacing the controller's), the offsets written by EE address. The job enters and leaves
// the pass-through itself (the call points go up after it is left), so it asks the runner
// for none; it never logs in or out: the front end's session stays as it was.
//
// Before anything is sent the job reads how many call points the controller holds: the
// upload replaces them all, so a controller holding any is left alone (the job is Refused,
// `result.refusedReplace`, nothing sent) unless the caller said they may be replaced.
//
// The job ends Done when the sequence finished and Failed, with its stop message and the
// step it stopped at, otherwise. `result` holds the details either way.
#include <functional>

#include "data/KrData.h"
#include "shell/DtagSequence.h"
#include "shell/Job.h"

namespace kr::shell {

struct DtagJobOptions {
    DtagRunOptions run;
    DtagView view;
    // The engineer's "Next" since the last call (any thread may set what it reads).
    std::function<bool()> nextPressed;
    // When given, its call points are replaced by the ones made, once they were uploaded;
    // a run that did not upload leaves them as they were.
    TKrData* workingStore = nullptr;
    // The system title the upload carries (the working store's when empty).
    std::string systemTitle;
    // The controller's call points may be replaced by the tags' (the engineer agreed).
    bool replaceCallPoints = false;
};

Job dtagJob(DtagJobOptions options, DtagResult& result);

}  // namespace kr::shell
