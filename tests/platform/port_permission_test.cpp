// A serial device the user may not open: the reason names the device's group on this
// machine and how to join it. As root every open succeeds, so the open is made in a child
// that has given up root for the "nobody" user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PortPermission.h"
#include "platform/SerialPort.h"

namespace {

namespace fs = std::filesystem;

struct LockedDevice : ::testing::Test {
    fs::path dir, device;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kr-perm-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        device = dir / "ttyKRlocked";
        const int fd = ::open(device.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The error of SerialPort::open on the device, opened as the user `uid` in a child
    // process when uid is given (root only), else in this process.
    std::string openError(int uid = -1) {
        kr::SerialSettings s;
        s.device = device.string(), s.baud = 5, s.parity = 0, s.dataBits = 3, s.stopBits = 0;
        if (uid < 0) {
            kr::SerialPort port;
            std::string error;
            EXPECT_FALSE(port.open(s, error));
            return error;
        }
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        const pid_t child = fork();
        if (child == 0) {
            ::close(fds[0]);
            std::string error = "child could not drop root";
            if (setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(uid)) == 0 &&
                setuid(static_cast<uid_t>(uid)) == 0) {
                kr::SerialPort port;
                if (port.open(s, error)) error = "opened";
            }
            (void)!write(fds[1], error.data(), error.size());
            _exit(0);
        }
        ::close(fds[1]);
        std::string out;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        waitpid(child, nullptr, 0);
        return out;
    }
};

TEST_F(LockedDevice, DeniedOpenNamesTheGroupAndTheCommandToJoinIt) {
    if (geteuid() == 0) {
        // A device of group dialout (the usual owner of serial ports), opened as nobody.
        const group* dialout = getgrnam("dialout");
        if (!dialout) GTEST_SKIP() << "this machine has no dialout group";
        ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(device.c_str(), 0660), 0);
        const std::string error = openError(65534);
        EXPECT_EQ(error, "Permission denied: " + device.string() +
                             " belongs to group dialout; join it with `sudo usermod -aG dialout $USER`, then log "
                             "out and in again");
    } else {
        // Our own file of our own group, with no access for anyone: joining the group does not
        // help, so the mode is named.
        ASSERT_EQ(chmod(device.c_str(), 0), 0);
        const std::string error = openError();
        EXPECT_NE(error.find("Permission denied: " + device.string() + " belongs to group "), std::string::npos)
            << error;
        EXPECT_NE(error.find("which you are in, but its mode 0000"), std::string::npos) << error;
    }
}

TEST(PortPermission, GroupRootAndMissingDeviceGiveNoUsermodAdvice) {
    EXPECT_EQ(kr::platform::permissionDeniedText("/", EACCES),
              "Permission denied: / belongs to group root; ask the administrator for access to it");
    EXPECT_EQ(kr::platform::permissionDeniedText("/dev/ttyKRnone", EACCES), "Permission denied");
}

}  // namespace
