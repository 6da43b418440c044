#pragma once
// What to tell the user when a serial device cannot be opened for lack of permission:
// which group owns the device on this machine and how to join it.
#include <string>

namespace kr::platform {

// The reason for an open of `path` that failed with EACCES or EPERM: the system's text,
// the group that owns the device (looked up now, so the name is this machine's, e.g.
// "dialout" or "uucp") and the command that adds the user to it. When the process is in
// that group already, the device's mode is named instead; when the group is root, the
// administrator has to give access.
std::string permissionDeniedText(const std::string& path, int err);

}  // namespace kr::platform
