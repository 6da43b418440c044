// Save All and Open All over the data store: the set is written under the picked base name,
// read back whole, and a failed or refused write is reported, never silent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/SiteFiles.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;
namespace fs = std::filesystem;
const fs::path kExamples = fs::path(KR_SOURCE_DIR) / "share" / "kyren-sim";

data::TKyRen siteSettings() {
    data::TKyRen k;
    k.nKRcommIFace = data::COMMMETHOD_J1;
    k.sKRcommIFacePort[0] = "/dev/ttyUSB0";
    k.nKRcommIFaceBaud[0] = 5;
    k.nKRcommIFaceData[0] = 3;
    k.sKRcommSerialNo = "12345";
    k.bKRcommCfgFileStoreLogins = true;
    return k;
}

void fill(TKrData& d) {
    ASSERT_TRUE(d.cp.ReadCpFromFile(kExamples / "callpoints.txt").ok);
    ASSERT_TRUE(d.tp.ReadTpFromFile(kExamples / "timeperiods.txt").ok);
}

TEST(SiteFiles, SaveAllThenOpenAllRoundTripsTheSet) {
    TempDir dir;
    TKrData store;
    fill(store);
    const data::TKyRen k = siteSettings();
    const fs::path picked = dir.path / "Main Street.txt";
    int asked = 0;
    const SaveAllResult s = saveAllFiles(store, picked, k, "12345", [&](const auto&) {
        ++asked;
        return OverwriteAnswer::All;
    });
    EXPECT_EQ(asked, 0);  // nothing existed
    EXPECT_TRUE(s.failures.empty()) << s.report();
    ASSERT_EQ(s.written.size(), 3u);  // call points, time periods, connection; no empty sets
    EXPECT_TRUE(fs::exists(dir.path / "Main Streett.txt"));
    EXPECT_TRUE(fs::exists(dir.path / "Main Streettp.txt"));
    EXPECT_TRUE(fs::exists(dir.path / "Main Streetcn.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "Main Streeti.txt"));
    EXPECT_FALSE(store.cp.IsCpModified());
    EXPECT_NE(s.report().find("Call points saved:\n  " + (dir.path / "Main Streett.txt").string()), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir.path))  // no temporary file left behind
        EXPECT_EQ(e.path().filename().string().rfind("Main Street", 0), 0u) << e.path();

    TKrData back;
    data::TKyRen k2;
    const OpenAllResult o = openAllFiles(back, dir.path / "Main Streettp.txt", k2);
    ASSERT_TRUE(o.matched);
    EXPECT_EQ(o.base, "Main Street");
    EXPECT_EQ(o.opened, (std::vector<TransferSet>{TransferSet::CallPoints, TransferSet::TimePeriods}));
    EXPECT_TRUE(o.connectionRead);
    EXPECT_EQ(back.cp.MaxCpIndex(), store.cp.MaxCpIndex());
    EXPECT_EQ(back.tp.MaxTpIndex(), store.tp.MaxTpIndex());
    EXPECT_EQ(k2.sKRcommIFacePort[0], "/dev/ttyUSB0");
    EXPECT_EQ(k2.sKRcommSerialNo, "12345");

    EXPECT_FALSE(openAllFiles(back, dir.path / "12345.txt", k2).matched);
}

TEST(SiteFiles, ExistingFilesAndFailedWrites) {
    TempDir dir;
    TKrData store;
    fill(store);
    const data::TKyRen k = siteSettings();
    writeBytes(dir.path / "siteT.txt", "keep me");  // an existing member of the set
    std::vector<std::string> listed;
    auto answer = OverwriteAnswer::Cancel;
    auto ask = [&](const std::vector<SaveAllFile>& existing) {
        listed.clear();
        for (const auto& f : existing) listed.push_back(f.path.filename().string());
        return answer;
    };
    // The set is named by the existing member file picked; Cancel writes nothing.
    SaveAllResult s = saveAllFiles(store, dir.path / "siteT.txt", k, "", ask);
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(listed, (std::vector<std::string>{"siteT.txt"}));
    EXPECT_FALSE(fs::exists(dir.path / "sitetp.txt"));
    // OnlyNew keeps the existing file and writes the others; no twin differing in case.
    answer = OverwriteAnswer::OnlyNew;
    s = saveAllFiles(store, dir.path / "siteT.txt", k, "", ask);
    EXPECT_EQ(readBytes(dir.path / "siteT.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path / "sitet.txt"));
    EXPECT_TRUE(fs::exists(dir.path / "sitetp.txt"));

    // A TCP client site has no serial port: its connection file is written all the same.
    data::TKyRen tcp = k;
    tcp.nKRcommIFace = data::COMMMETHOD_TCPCLIENT;
    tcp.sKRcommRemoteIPaddr = "127.000.000.001";
    tcp.nKRcommRemoteTCPport = 4001;
    s = saveAllFiles(store, dir.path / "tcp", tcp, "", ask);
    EXPECT_TRUE(s.failures.empty()) << s.report();
    EXPECT_TRUE(fs::exists(dir.path / "tcpcn.txt"));
    // A serial method without its port is reported.
    data::TKyRen noPort = k;
    noPort.sKRcommIFacePort[0].clear();
    s = saveAllFiles(store, dir.path / "np", noPort, "", ask);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_NE(s.report().find("npcn.txt"), std::string::npos);

    if (::geteuid() != 0) {  // a folder that refuses writes: reported, the sets stay modified
        const fs::path ro = dir.path / "ro";
        fs::create_directories(ro);
        ::chmod(ro.c_str(), 0500);
        TKrData edited;
        fill(edited);
        ASSERT_TRUE(edited.cp.IsCpModified());
        s = saveAllFiles(edited, ro / "x.txt", k, "", ask);
        EXPECT_EQ(s.failures.size(), 3u) << s.report();
        EXPECT_TRUE(s.written.empty());
        EXPECT_TRUE(edited.cp.IsCpModified());
        ::chmod(ro.c_str(), 0700);
    }
}

}  // namespace
}  // namespace kr::test
