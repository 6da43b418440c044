#pragma once
// Knobs of the simulated controller's flash file system: what it holds at the start, how
// it paces its answers, and the faults it can show.
#include <string>

namespace kr::sim {

struct SimKrfsConfig {
    // Files held at the start (empty: none). Files directly in the folder go into
    // partition 1, files in a sub-folder named by a number into that partition. A file
    // named "<number>_<name>" gets that numeric and textual name; any other file gets the
    // next free number and its whole name.
    std::string folder;

    int nodeMs = 0;           // time between the nodes of a list (0: the whole list at once)
    int formatMsPerPage = 1;  // time the format takes for each page of the partition

    // Faults.
    int corruptPage = -1;     // this page is stored wrongly ...
    int corruptTimes = 1;     // ... the first N times it is written
    int dropAfterPages = 0;   // "NO CARRIER" and logged out after the N-th page of an upload
    int noReplyPage = -1;     // this page is stored but never answered
    int replyDelayMs = 0;     // each page's answer is held back this long
    bool refuseOpen = false;  // opening a file for write is refused (";65,0;")
};

}  // namespace kr::sim
