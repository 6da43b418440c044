#pragma once
// Reading everything the controller reports about itself, for the window's status strip
// and `kyrenctl info`.
#include "link/LinkInfo.h"
#include "shell/Session.h"

namespace kr::shell {

// Asks every information query (version and bridge first: they decide whether the GSM
// queries are asked at all) and waits until they are answered. False with the session's
// failure set when the link failed first.
bool readAllInformation(Session& session);

}  // namespace kr::shell
