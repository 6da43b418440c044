#pragma once
// How kyrenctl runs a shell job: SIGINT and SIGTERM cancel it, and on a terminal its
// progress is a percent bar on stderr ("\rUploading  42%", a new line at 100%).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/LinkSession.h"
#include "shell/Job.h"

namespace kr::cli {

// `barWhileUnknown` shows 0% while the total is not known yet, instead of nothing.
inline shell::JobEvents cliJobEvents(const char* label, bool barWhileUnknown = false) {
    shell::JobEvents ev;
    ev.cancelled = [] { return LinkSession::interrupted(); };
    if (!label || ::isatty(STDERR_FILENO) != 1) return ev;
    auto last = std::make_shared<int>(-1);
    ev.onProgress = [label, last, barWhileUnknown](const shell::JobProgress& p) {
        if (p.total <= 0 && !barWhileUnknown) return;
        const int percent = p.total > 0 ? std::clamp(p.done * 100 / p.total, 0, 100) : 0;
        if (percent == *last) return;
        *last = percent;
        std::fprintf(stderr, "\r%s %3d%%%s", label, percent, percent == 100 ? "\n" : "");
        std::fflush(stderr);
    };
    return ev;
}

// Runs a job over the session's job runner with cliJobEvents.
inline shell::JobOutcome runCliJob(LinkSession& session, const shell::Job& job, const char* label,
                                   bool barWhileUnknown = false) {
    return session.session().jobs().run(job, cliJobEvents(label, barWhileUnknown));
}

}  // namespace kr::cli
