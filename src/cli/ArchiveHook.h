#pragma once
// kyrenctl's one call after a command has written a site's files: they are recorded in the
// site archive of their base folder. An archive that cannot record them is a warning on
// stderr; the files and the command's result stay as they are.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/LinkSession.h"

namespace kr::cli {

void archiveFiles(LinkSession& session, const std::vector<std::filesystem::path>& files, const char* what,
                  const std::string& set, std::size_t records);

}  // namespace kr::cli
