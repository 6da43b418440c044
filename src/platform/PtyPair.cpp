/*
 * Opens a pseudo-terminal pair in the constructor, turns the slave side raw and keeps both
 * descriptors until destruction.
 */
#include "platform/PtyPair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kr {

PtyPair::PtyPair() {
    // Each failing step records the call and errno, then closes whatever is open; master_ left at
    // -1 is what makes ok() false.
    auto fail = [this](const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        closeMaster();
        if (slave_ >= 0) ::close(slave_);
        slave_ = -1;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) { fail("posix_openpt"); return; }
    if (::grantpt(master_) != 0) { fail("grantpt"); return; }
    if (::unlockpt(master_) != 0) { fail("unlockpt"); return; }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) { fail("ptsname"); return; }
    slavePath_ = name;
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) { fail("open slave"); return; }
    termios t{};
    if (::tcgetattr(slave_, &t) != 0) { fail("tcgetattr"); return; }
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) { fail("tcsetattr"); return; }
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
}

void PtyPair::closeMaster() {
    if (master_ >= 0) ::close(master_);
    // With -1 stored, a second call and the destructor after it do nothing.
    master_ = -1;
}

}  // namespace kr
