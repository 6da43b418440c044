#pragma once
// A controller board on the production line, seen from the board: what is on it when the
// PC opens the lead (nothing, the D or E test image, the blank RUN image, the finished
// controller), how its test images run and how the blank image initialises its memory,
// with a fault knob for each way these can fail.
#include <string>

namespace kr::sim {

struct SimBoardConfig {
    enum class Kind {
        None,      // nothing answers on the lead (no board, or no power)
        DImage,    // the D test image: flashes the voice chip
        EImage,    // the E test image: loads the memory
        RunBlank,  // the RUN image on a blank board: no serial number yet
        Run,       // the finished controller
    };
    Kind kind = Kind::Run;

    // ---- the test images ----
    // How a run ends: the code after "F:" (D) or "E:" (E); 3 passed, 4 failed, and for the
    // D image 7 voice chip not detected, 8 not erased, 9 flash checksum error.
    int result = 3;
    int announcedMax = 250;      // the work announced, "K:<n>~;" / "M:<n>~;"
    int announceEveryMs = 1000;  // the announcement is repeated until the run starts
    int dots = 25;               // dots printed while the run works
    int dotMs = 40;              // between dots
    bool silent = false;         // fault: the image never announces itself
    bool noResult = false;       // fault: after its dots the image prints no result
    bool splitAnnouncement = false;  // the announcement leaves in two pieces, 60 ms apart

    // ---- memory initialisation of the blank RUN image ("87") ----
    int initWidth = 71;          // blanks between "0%|" and "|100%", one dot each
    int initDotMs = 20;          // between dots
    bool initStall = false;      // fault: the dots stop half-way and "Restart..." never comes
};

// "none", "d", "e", "run-blank", "run"; false for any other text.
bool parseBoardKind(const std::string& text, SimBoardConfig::Kind& kind);

}  // namespace kr::sim
