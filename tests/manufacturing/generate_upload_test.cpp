/*
 * Tests run GenerateUpload against a FakeUnit whose port is a set of callbacks that record what
 * the sequence asked of the unit. GenerateUpload is begun with start() and advanced one step per
 * tick() while running() holds, and the tests then read the unit's fields. The cases show that the
 * second start flag leads to one QR print, and the third keeps the unit logged in with no logout.
 * Every lambda in the port captures `this`, so a unit must outlive any GenerateUpload built from
 * its port.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manufacturing/GenerateUpload.h"

namespace {

using kr::manf::GenerateUpload;

// A unit on the lead as the sequence sees it: logs in after `loginTicks` steps (never when
// negative), its upload runs for two steps and ends as `uploadOk` says.
struct FakeUnit {
    // With 1, loggedInIdle answers false on its first poll after login (sinceLogin becomes 1, not
    // above 1) and true on the second (2 > 1).
    int loginTicks = 1;
    bool uploadOk = true;
    bool printable = true;
    std::vector<std::string> memo;
    std::string loggedInAs, firmwareField;
    // -1 in sinceLogin means login() has not been called, so loggedInIdle stays false. -1 in
    // uploadTicks makes uploadRunning false before any upload starts.
    int sinceLogin = -1, uploadTicks = -1, prints = 0, logouts = 0;

    kr::manf::GenerateUploadPort port() {
        kr::manf::GenerateUploadPort p;
        p.login = [this](const std::string& s) {
            loggedInAs = s;
            sinceLogin = 0;
        };
        // The short-circuit counts polls only after a login and only for a non-negative
        // loginTicks, so a negative value keeps this false for good.
        p.loggedInIdle = [this] { return sinceLogin >= 0 && loginTicks >= 0 && ++sinceLogin > loginTicks; };
        p.firmware = [] { return std::string("2.94"); };
        // A refused print is not counted but is still reported as false, so the sequence can see
        // the refusal.
        p.printQr = [this] {
            if (printable) ++prints;
            return printable;
        };
        p.startUploadAll = [this] {
            uploadTicks = 2;
            return true;
        };
        // Post-decrement: after startUploadAll sets 2, the polls return true, true, then false,
        // which gives the two running steps.
        p.uploadRunning = [this] { return uploadTicks-- > 0; };
        p.uploadOk = [this] { return uploadOk; };
        p.logout = [this] { ++logouts; };
        p.memo = [this](const std::string& t) { memo.push_back(t); };
        p.firmwareField = [this](const std::string& f) { firmwareField = f; };
        return p;
    }
};

// The `most` bound stops a sequence that never ends from hanging the test; after 100 ticks the
// loop returns even if it is still running.
void runToEnd(GenerateUpload& g, int most = 100) {
    while (g.running() && most-- > 0) g.tick();
}

TEST(GenerateUpload, LogsInUploadsAndLogsOutSayingEachStep) {
    FakeUnit unit;
    GenerateUpload g(unit.port());
    g.start("120006", true, false);
    runToEnd(g);
    EXPECT_EQ(unit.loggedInAs, "120006");
    EXPECT_EQ(unit.firmwareField, "2.94");
    EXPECT_EQ(unit.prints, 1);
    EXPECT_EQ(unit.logouts, 1);
    EXPECT_EQ(unit.memo, (std::vector<std::string>{"Connecting with unit...", "Logged in...", "Firmware V2.94 received...",
                                                   "Starting label printing...", "Begin files upload...",
                                                   "Upload complete...", "Logging out..."}));
}

TEST(GenerateUpload, EndsAsTheUnitAnswers) {
    struct Case {
        const char* name;
        int loginTicks;
        bool uploadOk;
        bool stay;
        std::string lastButOne, last;
        int logouts;
    };
    // loginTicks -1 means the login is never seen, so the sequence gives up after the count of 5
    // passed to start and reports that nothing was uploaded.
    const Case cases[] = {
        {"no login within the count", -1, true, false, "Login failed - no files uploaded...", "Logging out...", 1},
        {"a failed upload is never called complete", 1, false, false, "Upload failed...", "Logging out...", 1},
        {"stays logged in when asked", 1, true, true, "Upload complete...", "Remaining logged in to unit as instructed...", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUnit unit;
        unit.loginTicks = c.loginTicks;
        unit.uploadOk = c.uploadOk;
        GenerateUpload g(unit.port());
        g.start("120006", false, c.stay, 5);
        runToEnd(g);
        // Checked first so that indexing size() - 2 below cannot underflow on a short memo.
        ASSERT_GE(unit.memo.size(), 2u);
        EXPECT_EQ(unit.memo[unit.memo.size() - 2], c.lastButOne);
        EXPECT_EQ(unit.memo.back(), c.last);
        EXPECT_EQ(unit.logouts, c.logouts);
        EXPECT_EQ(unit.prints, 0);
    }
}

TEST(GenerateUpload, StoppedMidwayLogsTheUnitOutBeforeAnythingElse) {
    FakeUnit unit;
    // Three ticks of login wait keep the sequence waiting across the two ticks below, so the stop
    // lands mid-login.
    unit.loginTicks = 3;
    GenerateUpload g(unit.port());
    g.start("120006", false, false);
    g.tick();  // connecting
    g.tick();  // waiting for the login
    g.stop();
    // The stop takes effect on the next tick, which logs the unit out and ends the run.
    g.tick();
    EXPECT_FALSE(g.running());
    EXPECT_EQ(unit.memo.back(), "Logging out...");
    EXPECT_EQ(unit.logouts, 1);
}

}  // namespace
