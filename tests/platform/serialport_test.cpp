// The real serial port, driven over a pseudo-terminal pair: the test holds the master
// side and plays the far end of the lead.
#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/PortName.h"
#include "platform/PtyPair.h"
#include "platform/SerialPort.h"

namespace {

using namespace std::chrono_literals;
using kr::SerialPort;
using kr::SerialSettings;

using Bytes = std::vector<std::uint8_t>;

// Byte i is (7i + i/256) mod 256; the i/256 term shifts each 256-byte block, so byte 0 is 0 but
// byte 256 is 1, and a block lost or repeated shows up as a mismatch.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return b;
}

// Reads n bytes from a descriptor, or what came before the time ran out.
Bytes readFd(int fd, std::size_t n, std::chrono::milliseconds limit = 5s) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::uint8_t buf[65536];
    // Polling for 20 ms at a time keeps the deadline checked even when nothing arrives; each read
    // is capped at what is still wanted, so no more than n bytes are taken.
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) out.insert(out.end(), buf, buf + r);
    }
    return out;
}

void writeFd(int fd, const Bytes& data) {
    std::size_t done = 0;
    // Short or failed writes, as when the pseudo-terminal's buffer is full, are retried after 1
    // ms; there is no time limit, so this returns only once every byte is written.
    while (done < data.size()) {
        const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w > 0) done += static_cast<std::size_t>(w);
        else std::this_thread::sleep_for(1ms);
    }
}

// Takes n bytes from the port, waiting for them as the engine would, tick after tick.
Bytes readPort(SerialPort& port, std::size_t n, std::chrono::milliseconds limit = 5s) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        const int c = port.getc();
        // getc() gives a negative value when nothing is queued, and the wait then stands for the
        // engine's next tick.
        if (c < 0) std::this_thread::sleep_for(1ms);
        else out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds returns true at once.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

class SerialPortPty : public ::testing::Test {
protected:
    // Without a pseudo-terminal pair every test of this fixture fails here instead of later.
    void SetUp() override { ASSERT_TRUE(pty.ok()) << pty.error(); }

    // J1 defaults: 9600 baud, no parity, 8 data bits, 2 stop bits, no flow.
    SerialSettings j1() const {
        SerialSettings s;
        s.device = pty.slavePath();
        // These are codes, not counts: data bits code 3 is 8 bits and stop bits code 2 is two stop
        // bits, as the code texts tested at the end show.
        s.baud = 5;
        s.parity = 0;
        s.dataBits = 3;
        s.stopBits = 2;
        s.flow = false;
        return s;
    }

    void openPort(SerialPort& port, const SerialSettings& s) {
        std::string error;
        // failureDetail() is added so a failed open shows the port's own account as well as the
        // returned error.
        ASSERT_TRUE(port.open(s, error)) << error << ": " << port.failureDetail();
    }

    kr::PtyPair pty;
};

TEST_F(SerialPortPty, OpenAppliesRawLineSettings) {
    const struct {
        int baud, data, stop;
        bool flow;
        speed_t speed;
        tcflag_t size;
    } cases[] = {
        {5, 3, 2, false, B9600, CS8},
        {9, 3, 0, true, B115200, CS8},
        {2400, 8, 0, false, B2400, CS8},  // a rate and a bit count as such are taken too
    };
    for (const auto& c : cases) {
        SerialPort port;
        SerialSettings s = j1();
        s.baud = c.baud, s.dataBits = c.data, s.stopBits = c.stop, s.flow = c.flow;
        openPort(port, s);
        termios t{};
        // The settings are read back through the slave side, the same device the port opened, so
        // they show what the driver actually holds.
        ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        // CSTOPB must be set only for stop bits code 2; codes 0 and 1 leave it clear.
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.flow);
        EXPECT_EQ(t.c_cflag & PARENB, 0u);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u) << "kernel flow control must be off";
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        port.close();
    }
}

TEST_F(SerialPortPty, EveryByteValueBothWays) {
    SerialPort port;
    openPort(port, j1());
    Bytes all;
    // With IXON and IXOFF cleared, the flow-control characters must arrive as plain data like
    // every other value.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));  // 0x00, XON, XOFF, 0xFF...

    for (auto b : all) ASSERT_TRUE(port.putc(b));
    EXPECT_EQ(readFd(pty.master(), all.size()), all);

    writeFd(pty.master(), all);
    // Waiting until rxCount() reaches 256 means readPort finds every byte already queued, and the
    // getc() of -1 afterwards proves nothing extra was received.
    ASSERT_TRUE(waitFor([&] { return port.rxCount() == all.size(); }));
    EXPECT_EQ(readPort(port, all.size()), all);
    EXPECT_EQ(port.getc(), -1);
}

TEST_F(SerialPortPty, OneMebibyteEachWayWithoutLoss) {
    SerialPort port;
    openPort(port, j1());
    const Bytes data = pattern(SerialPort::kQueueSize);

    // Out: the whole mebibyte is queued at once, as a flash sector would be.
    EXPECT_EQ(port.write(data.data(), data.size()), data.size());
    EXPECT_EQ(readFd(pty.master(), data.size(), 20s), data);
    // txPending() reaching 0 shows that the queue and the driver both emptied once the far end had
    // read everything.
    EXPECT_TRUE(waitFor([&] { return port.txPending() == 0; }));

    // In: the far end sends while the engine reads.
    std::thread far([&] { writeFd(pty.master(), data); });
    const Bytes got = readPort(port, data.size(), 20s);
    far.join();
    EXPECT_EQ(got, data);
    EXPECT_FALSE(anyContains(port.takeWarnings(), "lost"));
}

TEST_F(SerialPortPty, FullTransmitQueueRefusesInsteadOfDropping) {
    // The second size limits the transmit queue to 64 bytes, while the receive queue keeps the
    // full size.
    SerialPort port(SerialPort::kQueueSize, 64);
    openPort(port, j1());
    // Well over what the pseudo-terminal's driver holds (about 68 KiB) and the 64-byte queue.
    const Bytes data = pattern(256 * 1024);
    std::size_t taken = 0;
    // Nobody reads the far end: the driver fills, then the queue, then bytes are refused.
    auto refusedSince = std::chrono::steady_clock::now();
    // The loop ends once 100 ms pass with no byte accepted; each accepted byte restarts that time,
    // and the ASSERT stops the test if refusals never begin.
    while (std::chrono::steady_clock::now() - refusedSince < 100ms) {
        ASSERT_LT(taken, data.size());
        if (port.putc(data[taken])) {
            ++taken;
            refusedSince = std::chrono::steady_clock::now();
        }
    }

    // The far end reads; everything taken arrives, and the queue takes bytes again. A
    // reader that gives up (a loaded machine) ends the writing too, so the test fails
    // instead of hanging.
    std::atomic<bool> reading{true};
    std::thread far([&] {
        // The far end must see exactly the pattern in order: the bytes taken before the refusals
        // and those taken after, with none dropped or doubled.
        EXPECT_EQ(readFd(pty.master(), data.size(), 60s), data);
        reading = false;
    });
    // A refused byte is retried after 100 us and is never skipped, so taken counts only bytes the
    // port accepted.
    while (taken < data.size() && reading) {
        if (port.putc(data[taken])) ++taken;
        else std::this_thread::sleep_for(100us);
    }
    far.join();
    EXPECT_EQ(taken, data.size());
}

TEST_F(SerialPortPty, FullReceiveQueuePausesReadingAndLosesNothing) {
    // A receive queue of only 256 bytes, so the 32 KiB sent fills it long before the engine reads.
    SerialPort port(256, SerialPort::kQueueSize);
    openPort(port, j1());
    // Clearing the open's warnings means the warning awaited below can only come from the queue
    // filling.
    port.takeWarnings();
    const Bytes data = pattern(32 * 1024);
    std::thread far([&] { writeFd(pty.master(), data); });
    // rxCount() stopping at 256 shows that the queue fills to its size and no further.
    ASSERT_TRUE(waitFor([&] { return port.rxCount() == 256; }));
    ASSERT_TRUE(waitFor([&] { return anyContains(port.takeWarnings(), "receive queue full"); }));
    // Once the engine drains the queue, the rest of the 32 KiB must follow in order, none lost
    // while the queue was full.
    EXPECT_EQ(readPort(port, data.size(), 10s), data);
    far.join();
}

TEST_F(SerialPortPty, ControlLinesOnAPtyAreWarningsOnly) {
    SerialPort port;
    openPort(port, j1());
    std::string w;
    // A pseudo-terminal has no modem lines, so each control call returns false with a warning
    // naming the line and, as checked next, the device path, and the port stays open.
    EXPECT_FALSE(port.setDtr(true, w));
    EXPECT_NE(w.find("DTR"), std::string::npos) << w;
    w.clear();
    EXPECT_FALSE(port.setDtr(false, w));
    EXPECT_NE(w.find(pty.slavePath()), std::string::npos) << w;
    w.clear();
    EXPECT_FALSE(port.setRts(true, w));
    EXPECT_NE(w.find("RTS"), std::string::npos);
    w.clear();
    EXPECT_FALSE(port.setBreak(true, w));
    EXPECT_NE(w.find("break"), std::string::npos);
    w.clear();
    EXPECT_FALSE(port.sendBreak(10, w));
    EXPECT_FALSE(w.empty());
    // The port still works.
    EXPECT_TRUE(port.isOpen());
    ASSERT_TRUE(port.putc('x'));
    EXPECT_EQ(readFd(pty.master(), 1), Bytes{'x'});
}

TEST_F(SerialPortPty, OpenFailuresGiveTheTextAndTheReason) {
    const std::string path = pty.slavePath();
    const struct {
        const char* name;
        std::string device;
        int baud, parity, data, stop;
        std::string statusText;
        std::string reason;
    } cases[] = {
        {"no such device", "/dev/ttyKRnone", 5, 0, 3, 2, "ERR: Cannot open /dev/ttyKRnone",
         "No such file or directory"},
        {"stored COM name", "COM200", 5, 0, 3, 2, "ERR: Cannot open /dev/ttyS199", "No such file or directory"},
        {"not a serial device", "/dev/null", 5, 0, 3, 2, "ERR: Cannot open /dev/null", "not a serial device"},
        {"no port chosen", "", 5, 0, 3, 2, "ERR: Cannot open ", "no serial port is chosen"},
        {"baud code", path, 10, 0, 3, 2, "ERR: Cannot open " + path,
         "baud rate code 10 is not one of 0..9 (110 to 115200 baud)"},
        {"odd rate", path, 1000, 0, 3, 2, "ERR: Cannot open " + path,
         "baud rate code 1000 is not one of 0..9 (110 to 115200 baud)"},
        {"parity code", path, 5, 5, 3, 2, "ERR: Cannot open " + path,
         "parity code 5 is not one of 0..4 (n, o, e, m, s)"},
        {"data bits code", path, 5, 0, 4, 2, "ERR: Cannot open " + path,
         "data bits code 4 is not one of 0..3 (5 to 8 data bits)"},
        {"1.5 stop bits", path, 5, 0, 3, 1, "ERR: Cannot open " + path,
         "1.5 stop bits are not supported on this system; choose 1 or 2 stop bits"},
        {"stop bits code", path, 5, 0, 3, 3, "ERR: Cannot open " + path,
         "stop bits code 3 is not one of 0..2 (1, 1.5, 2)"},
        // A pseudo-terminal keeps 8 data bits and no parity whatever is asked.
        {"refused parity", path, 5, 2, 3, 2, "ERR: Cannot open " + path, "the device refused the settings (even parity)"},
        {"refused data bits", path, 5, 0, 2, 0, "ERR: Cannot open " + path,
         "the device refused the settings (7 data bits)"},
    };
    for (const auto& c : cases) {
        SerialPort port;
        SerialSettings s;
        // The settings are set field by field, so flow keeps its default in every case.
        s.device = c.device, s.baud = c.baud, s.parity = c.parity, s.dataBits = c.data, s.stopBits = c.stop;
        std::string error;
        EXPECT_FALSE(port.open(s, error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
        // Both the returned error and failureDetail() must carry the same reason, while the status
        // text comes from port.path(); "COM200" shows that path is the mapped /dev/ttyS199, not
        // the name as stored.
        EXPECT_EQ(port.failureDetail(), c.reason) << c.name;
        EXPECT_EQ(kr::portOpenFailedText(port.path()), c.statusText) << c.name;
        EXPECT_FALSE(port.isOpen());
        // After a failed open the port refuses output and gives -1 on input instead of using a
        // stale descriptor.
        EXPECT_FALSE(port.putc('x'));
        EXPECT_EQ(port.getc(), -1);
    }
}

TEST_F(SerialPortPty, SecondOpenOfTheSamePortIsRefused) {
    SerialPort first, second;
    openPort(first, j1());
    std::string error;
    // The refusal must leave the second object usable: once the first closes, the same object
    // opens the port.
    EXPECT_FALSE(second.open(j1(), error));
    EXPECT_EQ(error, "the port is in use by another program");
    first.close();
    openPort(second, j1());
}

TEST_F(SerialPortPty, CloseSendsWhatIsQueuedFirst) {
    SerialPort port;
    openPort(port, j1());
    // putc() only queues; the bytes reach the far end during close() below.
    for (char c : std::string("LOGOUT\r")) ASSERT_TRUE(port.putc(static_cast<std::uint8_t>(c)));
    port.close();
    // Reading after close() returns proves that close sent the queued "LOGOUT\r" before letting go
    // of the device.
    const Bytes got = readFd(pty.master(), 7);
    EXPECT_EQ(std::string(got.begin(), got.end()), "LOGOUT\r");
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortPty, TxClearDiscardsQueuedOutput) {
    SerialPort port(SerialPort::kQueueSize, 1024);
    openPort(port, j1());
    const Bytes data = pattern(256 * 1024);
    std::size_t taken = 0;
    while (taken < data.size() && port.putc(data[taken])) ++taken;  // fill driver and queue
    ASSERT_GT(port.txPending(), 0u);
    port.txClear();
    // A pseudo-terminal's kernel side may still be moving a block the flush did not reach;
    // it settles at nothing within moments (a real port's driver queue empties at once).
    EXPECT_TRUE(waitFor([&] { return port.txPending() == 0; })) << port.txPending() << " bytes still pending";
    // Earlier warnings are dropped so that only what close() reports is checked for "discarded".
    port.takeWarnings();
    port.close();
    EXPECT_FALSE(anyContains(port.takeWarnings(), "discarded")) << "nothing was left to discard";
}

TEST_F(SerialPortPty, FarEndGoingAwayIsReportedAndStopsOutput) {
    SerialPort port;
    openPort(port, j1());
    writeFd(pty.master(), Bytes{'o', 'k'});
    // Two bytes are received before the far end closes, to check that losing the device keeps
    // them.
    ASSERT_TRUE(waitFor([&] { return port.rxCount() == 2; }));
    pty.closeMaster();
    // deviceLost() is awaited because the loss is noticed by the port's own reading, not at once.
    ASSERT_TRUE(waitFor([&] { return port.deviceLost(); }));
    EXPECT_TRUE(anyContains(port.takeWarnings(), "device lost"));
    EXPECT_FALSE(port.putc('x'));
    EXPECT_EQ(readPort(port, 2), (Bytes{'o', 'k'})) << "what was received stays readable";
    port.close();
}

TEST(PortName, StoredComNamesMapToDevicePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},   {"com12", "/dev/ttyS11"},     {"3", "/dev/ttyS2"},
        {" COM2 ", "/dev/ttyS1"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", "COM0"},         {"COM99999999999", "COM99999999999"}, {"COMx", "COMx"},
        {"", ""},
    };
    // COMn and a bare n become /dev/ttyS(n-1), ignoring case and spaces around; paths stay as
    // given, and COM0, a number too large, a non-number and an empty string come back unchanged.
    for (const auto& [stored, path] : cases) EXPECT_EQ(kr::portDevicePath(stored), path) << stored;
    EXPECT_EQ(kr::portOpenFailedText("/dev/ttyUSB0"), "ERR: Cannot open /dev/ttyUSB0");
    EXPECT_EQ(kr::portOpenedText("/dev/ttyUSB0"), "/dev/ttyUSB0 opened");
    EXPECT_EQ(kr::portOpenedLogText("/dev/ttyUSB0", true), "/dev/ttyUSB0 opened (hw flow)");
    EXPECT_EQ(kr::portOpenedLogText("/dev/ttyUSB0", false), "/dev/ttyUSB0 opened (no flow)");
    EXPECT_EQ(kr::portClosedText("/dev/ttyUSB0"), "/dev/ttyUSB0 closed");
}

TEST(SerialCodes, TextsOfTheStoredCodes) {
    // Each code indexes a table of texts; a code outside its table gives an empty string instead
    // of failing.
    EXPECT_EQ(kr::baudCodeText(0), "110");
    EXPECT_EQ(kr::baudCodeText(9), "115200");
    EXPECT_EQ(kr::baudCodeText(10), "");
    EXPECT_EQ(kr::parityCodeText(3), "m");
    EXPECT_EQ(kr::parityCodeText(-1), "");
    EXPECT_EQ(kr::dataBitsCodeText(3), "8");
    EXPECT_EQ(kr::dataBitsCodeText(4), "");
    EXPECT_EQ(kr::stopBitsCodeText(1), "1.5");
    EXPECT_EQ(kr::stopBitsCodeText(3), "");
}

}  // namespace
