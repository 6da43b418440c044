/*
 * Registers the production-board command-line options on a CLI11 app, binding each one straight
 * into a SimBoardConfig field, and checks afterwards the one pairing of options that CLI11 cannot
 * check alone. The --board word goes to a separate string, and parseBoardKind turns it into a kind
 * later; checkBoardOptions reads b.kind, so that kind must be set first.
 */
#include "SimBoardOptions.h"

#include <map>

namespace kr::sim {

void addBoardOptions(CLI::App& app, SimBoardConfig& b, std::string& kindText) {
    const std::string group = "Production board";
    app.add_option("--board", kindText,
                   "What runs on the board: none (nothing answers), d / e (the D / E test image), "
                   "run-blank (the RUN image on a blank board, as --blank), run (the finished controller)")
        ->capture_default_str()
        ->check(CLI::IsMember({"none", "d", "e", "run-blank", "run"}))
        ->group(group);
    // The transformer turns the word into its result code before the int field is stored, so
    // "--board-result detect" leaves 7 in b.result. Text that is neither a listed word nor one of
    // the codes is refused.
    const std::map<std::string, int> results = {{"pass", 3}, {"fail", 4}, {"detect", 7}, {"erase", 8}, {"flash", 9}};
    app.add_option("--board-result", b.result,
                   "How a test image's run ends: pass, fail, or for the D image detect / erase / flash "
                   "(voice chip not detected, not erased, flash checksum error)")
        ->transform(CLI::CheckedTransformer(results))
        ->group(group);
    // Shared form of the bounded numeric options: the default is shown in help, and CLI::Range
    // refuses values outside lo..hi inclusive. The millisecond options start at 1 and the counts
    // at 0.
    auto count = [&](const char* name, int& field, const char* what, int lo, int hi) {
        app.add_option(name, field, what)->capture_default_str()->check(CLI::Range(lo, hi))->group(group);
    };
    count("--board-max", b.announcedMax, "Work a test image announces (\"K:<n>~;\" / \"M:<n>~;\")", 0, 999999);
    count("--board-dots", b.dots, "Dots a test image prints while it runs", 0, 100000);
    count("--board-dot-ms", b.dotMs, "Milliseconds between a test image's dots", 1, 600000);
    app.add_flag("--board-silent", b.silent, "Fault: the test image never announces itself")->group(group);
    app.add_flag("--board-no-result", b.noResult, "Fault: the test image prints its dots, then nothing")->group(group);
    app.add_flag("--board-split", b.splitAnnouncement,
                 "The test image's announcement leaves in two pieces, 60 ms apart")
        ->group(group);
    count("--init-width", b.initWidth, "Units of a blank board's memory initialisation (one dot each)", 0, 10000);
    count("--init-dot-ms", b.initDotMs, "Milliseconds between its dots", 1, 600000);
    app.add_flag("--init-stall", b.initStall,
                 "Fault: the memory initialisation stops half-way and never restarts")
        ->group(group);
}

// Only the E image's result is limited here, to codes 3 and 4; the D image takes all five codes.
// An empty return means the options fit together.
std::string checkBoardOptions(const SimBoardConfig& b) {
    if (b.kind == SimBoardConfig::Kind::EImage && b.result != 3 && b.result != 4)
        return "--board-result: the E test image ends with pass or fail only";
    return {};
}

}  // namespace kr::sim
