// The mobile network fields and the GSM network presets: which preset the fields show,
// the defaults of a name without a section, and add/delete through the preset file.
#include <gtest/gtest.h>

#include "shell/GsmNetworkFields.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;

TEST(GsmNetworkFields, TheSelectedMethodsPresetIsShown) {
    TempDir dir;
    data::GsmPresetFile server((dir.path / "server.ini").string()), client((dir.path / "client.ini").string());
    ASSERT_EQ(addNetworkPreset(server, "Vodafone UK", {"IP", "pp.vodafone.co.uk", 1, "wap", "wap", "45", "\"TCP\"", "0"}), "");
    ASSERT_EQ(addNetworkPreset(client, "Private APN", {"IP", "corp.apn", 2, "u", "p", "60", "\"TCP\"", "1"}), "");

    data::TKyRen k;
    k.sKrCommGSMNoperator = "Vodafone UK";
    k.sKrCommGSMNiOperator = "Private APN";
    k.sKrCommGSMNapn = "stored.apn";
    k.nKRcommIFace = data::COMMMETHOD_TCPSERVER;
    EXPECT_EQ(shownNetworkFields(k, server, client).apn, "pp.vodafone.co.uk");  // not the client's
    k.nKRcommIFace = data::COMMMETHOD_TCPCLIENT;
    EXPECT_EQ(shownNetworkFields(k, server, client).apn, "corp.apn");
    k.sKrCommGSMNiOperator.clear();
    EXPECT_EQ(shownNetworkFields(k, server, client).apn, "stored.apn");

    // A name without a section shows the defaults; collecting maps the texts back.
    const NetworkFields none = presetFields(server, "Unknown");
    EXPECT_EQ(none, (NetworkFields{"IP", "", 0, "", "", "30", "\"TCP\"", "0"}));
    NetworkFields f = presetFields(server, "Vodafone UK");
    EXPECT_EQ(f.timeout, "45");
    f.timeout = "";
    f.authType = 7;
    networkFieldsToSettings(f, k);
    EXPECT_EQ(k.nKrCommGSMNactivateSocketTimeout, 3000);
    EXPECT_EQ(k.nKrCommGSMNauthType, 0);
}

TEST(GsmNetworkFields, AddAndDeleteThroughTheFile) {
    TempDir dir;
    const std::string path = (dir.path / "Ky-Ren" / "server.ini").string();  // its folder is made
    data::GsmPresetFile file(path);
    NetworkFields f{"IP", "apn.one", 0, "", "", "0", "\"TCP\"", ""};
    ASSERT_EQ(addNetworkPreset(file, "  One  ", f), "");
    f.apn = "apn.two";
    ASSERT_EQ(addNetworkPreset(file, "One", f), "");  // replaces, no second entry
    EXPECT_NE(addNetworkPreset(file, "Bad]name", f), "");
    EXPECT_NE(addNetworkPreset(file, "  ", f), "");

    data::GsmPresetFile reread(path);
    ASSERT_TRUE(reread.load().ok);
    EXPECT_EQ(reread.networkNames(), (std::vector<std::string>{"One"}));
    EXPECT_EQ(reread.get("One")->accessPointName, "apn.two");
    EXPECT_EQ(reread.get("One")->timeout, 3000);  // "0" is written as the page collects it

    EXPECT_EQ(deleteNetworkPreset(reread, "One", f), "");
    EXPECT_EQ(f, defaultNetworkFields());
    EXPECT_NE(deleteNetworkPreset(reread, "One", f), "");
    data::GsmPresetFile after(path);
    ASSERT_TRUE(after.load().ok);
    EXPECT_TRUE(after.networkNames().empty());
}

}  // namespace
}  // namespace kr::test
