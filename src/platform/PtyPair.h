#pragma once
// A pseudo-terminal pair: the master side for a program that plays the far end of a
// serial lead (tests, benchmarks, a simulated controller), the slave path for the side
// that opens it as its serial port. Both sides start raw (no echo, no translation).
#include <string>

namespace kr {

class PtyPair {
public:
    // Opens the pair; ok() tells whether that worked, error() why not.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    int master() const { return master_; }
    // A slave descriptor held open by the pair, so the master never sees a hang-up
    // between two opens of the slave; also useful for tcgetattr on the slave.
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }
    // Closes the master side (the far end goes away).
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string error_;
};

}  // namespace kr
