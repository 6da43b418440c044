#pragma once
// Reading everything the controller reports about itself, as a job (Job.h) for kyrenctl
// info and any front end that shows the lot.
#include "link/LinkInfo.h"
#include "shell/Job.h"
#include "shell/Session.h"

namespace kr::shell {

// Asks every information query (version and bridge first: they decide whether the GSM
// queries are asked at all) and waits, at the engine's pace, until they are answered; then
// `values` holds what the controller reported. Fails when the link ends first ("the link
// ended: " and the engine's words), when cancelled ("interrupted") or when the answers do
// not come within `timeout`. `session` and `values` must outlive the run.
Job informationJob(Session& session, LinkInfoValues& values,
                   std::chrono::milliseconds timeout = std::chrono::minutes(1));

}  // namespace kr::shell
