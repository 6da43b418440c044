// The gpsd source: a stand-in gpsd on loopback answers the watch request with its version,
// a position report and a sky view, as gpsd does; the source takes time, date and the
// satellites used, and a report without a fix gives no time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/GpsSource.h"

namespace {

using namespace std::chrono_literals;

// Listens on a loopback port; the first client gets `reports` after its first request.
class FakeGpsd {
public:
    explicit FakeGpsd(std::string reports) : reports_(std::move(reports)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const std::string version =
                "{\"class\":\"VERSION\",\"release\":\"3.22\",\"rev\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\n";
            (void)!::write(c, version.data(), version.size());
            char buf[512];
            (void)!::read(c, buf, sizeof buf);  // the watch request
            (void)!::write(c, reports_.data(), reports_.size());
            (void)!::read(c, buf, sizeof buf);  // until the client goes
            ::close(c);
        });
    }
    ~FakeGpsd() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::string reports_;
    std::thread thread_;
};

kr::platform::GpsReading readFor(kr::platform::GpsSource& s, std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end && !s.reading().valid) {
        s.poll();
        std::this_thread::sleep_for(kr::platform::kGpsReadPeriod);
    }
    return s.reading();
}

const std::string kSky =
    "{\"class\":\"SKY\",\"device\":\"/dev/ttyACM0\",\"uSat\":7,\"nSat\":9,\"satellites\":["
    "{\"PRN\":2,\"used\":true},{\"PRN\":5,\"used\":true},{\"PRN\":12,\"used\":true},{\"PRN\":13,\"used\":true},"
    "{\"PRN\":15,\"used\":true},{\"PRN\":18,\"used\":true},{\"PRN\":20,\"used\":true},{\"PRN\":25,\"used\":false},"
    "{\"PRN\":29,\"used\":false}]}\n";

TEST(GpsdSource, TakesTimeDateAndSatellitesFromAFix) {
    FakeGpsd gpsd(kSky + "{\"class\":\"TPV\",\"device\":\"/dev/ttyACM0\",\"mode\":3,\"time\":\"2026-12-13T10:11:52.000Z\","
                         "\"lat\":51.5,\"lon\":-0.12}\n");
    auto s = kr::platform::makeGpsdSource("127.0.0.1", gpsd.port());
    const kr::platform::GpsReading r = readFor(*s, 5s);
    EXPECT_TRUE(s->isOpen()) << s->problem();
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.time, "10:11:52");
    EXPECT_EQ(r.date, "13/12/26");
    EXPECT_EQ(r.satellites, "07");
    EXPECT_EQ(r.utc, 1797156712);
}

TEST(GpsdSource, NoFixGivesNoTimeAndAMissingGpsdIsSaid) {
    FakeGpsd gpsd("{\"class\":\"TPV\",\"device\":\"/dev/ttyACM0\",\"mode\":1,\"time\":\"2026-12-13T10:11:52.000Z\"}\n");
    auto s = kr::platform::makeGpsdSource("127.0.0.1", gpsd.port());
    const kr::platform::GpsReading r = readFor(*s, 1s);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.time, "--:--:--");

    // A port nobody listens on (the stand-in's, once it has gone).
    std::string port;
    { FakeGpsd gone(""); port = gone.port(); }
    auto missing = kr::platform::makeGpsdSource("127.0.0.1", port);
    missing->poll();
    EXPECT_FALSE(missing->isOpen());
    EXPECT_NE(missing->problem().find("cannot reach gpsd at 127.0.0.1:" + port), std::string::npos) << missing->problem();
}

}  // namespace
