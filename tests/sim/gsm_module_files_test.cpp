// The simulated GSM module's file system as a production run uses it, byte by byte: the
// delete-all pattern in both spellings, names from the drive's root, and the listing knob.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim/Controller.h"
#include "support/SimSession.h"

namespace kr::test {
namespace {

// A controller in its PC menu, switched through to its module.
struct ModuleSession : SimSession {
    explicit ModuleSession(sim::SimConfig cfg) : SimSession(withPcStart(std::move(cfg))) {
        send("2015\r");
        send("7\r7\r");
        after(600);
    }
    static sim::SimConfig withPcStart(sim::SimConfig cfg) {
        cfg.start = "pc";
        return cfg;
    }
    std::map<std::string, std::string>& files() { return c.state().gsm.files; }
};

TEST(SimGsmModuleFiles, DeleteAllTakesBothSpellingsAndOnlyTheCurrentFolder) {
    for (const char* pattern : {"*.*", "\\*.*"}) {
        SCOPED_TRACE(pattern);
        ModuleSession m{sim::SimConfig{}};
        m.files() = {{"C:/Audio/a.wav", "a"}, {"C:/Audio/b.wav", "b"}, {"C:/keep.txt", "k"}};
        EXPECT_NE(m.send("AT+FSCD=C:/Audio\r").find("\r\nOK\r\n"), std::string::npos);
        EXPECT_NE(m.send(std::string("AT+FSDEL=") + pattern + "\r").find("\r\nOK\r\n"), std::string::npos);
        EXPECT_EQ(m.files(), (std::map<std::string, std::string>{{"C:/keep.txt", "k"}}));
        EXPECT_NE(m.send("AT+FSDEL=gone.wav\r").find("\r\nERROR\r\n"), std::string::npos);
    }
}

TEST(SimGsmModuleFiles, FoldersFromTheRootAndAHiddenFileInTheListing) {
    sim::SimConfig cfg;
    cfg.gsm.hideFile = "b.wav";
    ModuleSession m{cfg};
    EXPECT_NE(m.send("AT+FSCD=C:\r").find("OK"), std::string::npos);
    EXPECT_NE(m.send("AT+FSMKDIR=/Sounds\r").find("OK"), std::string::npos);
    EXPECT_NE(m.send("AT+FSCD=C:/Sounds\r").find("OK"), std::string::npos);
    m.files()["C:/Sounds/a.wav"] = "a";
    m.files()["C:/Sounds/b.wav"] = "b";
    const std::string list = m.send("AT+FSLS=0\r");
    EXPECT_NE(list.find("+FSLS: FILES:\r\na.wav\r\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("b.wav"), std::string::npos) << list;
}

}  // namespace
}  // namespace kr::test
