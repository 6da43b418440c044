// Menu-location tracking: at every received CR the last 64 characters received are
// compared with the titles the controller prints, so the engine knows where a person at
// the terminal left the controller (and how many ESCs lead back to the main menu), when
// the controller waits for a file and when it prints one.
#include "link/KrLink.h"
#include "link/LinkLogin.h"

namespace kr {

const std::array<TLinkLoc, kLinkLocCount> kLinkLocTable{{
    {0, "Goodbye\r", "[Off]", 0, false},
    {0, "NO CARRIER\r", "[Off]", 0, false},
    {0, "Restart... \r", "[Off]", 0, false},
    {3, "MAIN MENU\r", "[Main]", 0, false},
    {4, "PC[", "[Link]", 0, false},
    {5, "Enter call point number (", "[Call]", 1, false},
    {6, "TONES/CODES/RELAYS\r", "[Relay]", 1, false},
    {7, "PANELS MENU\r", "[Panel]", 1, false},
    {8, "TELEPHONY MENU\r", "[Phone]", 1, false},
    {9, "SYSTEM PARAMETERS MENU\r", "[Param]", 1, false},
    {10, "TIME CLOCK MENU\r", "[Time]", 1, false},
    {11, "SYSTEM TEST AND INFO MENU\r", "[Test]", 1, false},
    {12, "DATA TRANSFER MENU\r", "[Data]", 1, false},
    {13, "UPLOAD/DOWNLOAD MENU\r", "[Trans]", 2, false},
    {14, "LOGGING MENU\r", "[Log]", 2, false},
    {15, "\rSend file now...\r", "[Send]", 2, true},
    {16, nullptr, "[Rec]", 2, true},
    {17, "", "[Rec]", 2, true},
    {18, "\rBREVANTA KY-REN\r", "[Rec]", 1, true},
    {18, "\rBREVANTA KY-REN THREE\r", "[Rec]", 1, true},
    {18, "\rBREVANTA KY-REN MULTI\r", "[Rec]", 1, true},
    {18, "\rSOLVANE\r", "[Rec]", 1, true},
    {18, "\rBREVANTA LX MAX\r", "[Rec]", 1, true},
    {18, "\rLX MAX\r", "[Rec]", 1, true},
    {18, "\rSIREN-POST\r", "[Rec]", 1, true},
    {18, "\rBREVANTA QF-LX\r", "[Rec]", 1, true},
    {18, "\rPORTAL CONTROL HUB\r", "[Rec]", 1, true},
    {18, "\rCONTROL HUB\r", "[Rec]", 1, true},
    {28, "\rPanel: 0 Slot: 1", "[Test/relays]", 2, false},
    {29, "\rPANEL TEST MENU\r", "[Test/panels]", 2, false},
    {30, "\rAUDIO TEST MENU\r", "[Test/audio]", 2, false},
    {31, "\rTELEPHONY TEST MENU\r", "[Test/tel]", 2, false},
    {32, "\rMEMORY TEST MENU\r", "[Test/mem]", 2, false},
}};

namespace {

// Whether a found entry counts in the current location, and the location it leads to.
// Entries that only count in certain places name where they lead themselves.
int countsAs(const TLinkLoc& e, int current) {
    if (!e.bLincLocAdd) {
        // The test sub-menu titles are only believed inside the test menu.
        const bool testSubMenu = e.nLinkLocNum >= 28 && e.nLinkLocNum <= 32;
        return !testSubMenu || current == LINKLOC_TEST ? e.nLinkLocNum : -1;
    }
    if (current == LINKLOC_TRANSFER && (e.nLinkLocNum == LINKLOC_SENDFILE || e.nLinkLocNum == LINKLOC_RECFILE))
        return e.nLinkLocNum;
    if (current == LINKLOC_LOGGING && e.nLinkLocNum == LINKLOC_RECFILE) return LINKLOC_RECLOG;
    if (current == LINKLOC_TEST && e.nLinkLocNum == LINKLOC_RECINFO) return LINKLOC_RECINFO;
    return -1;
}

}  // namespace

int TrackMenuLoc(TKrLink& link, std::string& sLine) {
    auto& login = linkLogin(link);
    const int current = login.FnLinkLocNum.load();
    const std::string sysTitleLine = login.KRlinkSysTitle() + "\tSer:";
    int found = -1;
    for (const TLinkLoc& e : kLinkLocTable) {
        const std::string text = e.sLinkLocStr ? std::string(e.sLinkLocStr) : sysTitleLine;
        if (text.empty() || sLine.find(text) == std::string::npos) continue;
        found = countsAs(e, current);
        if (found < 0) continue;
        if (!e.bLincLocAdd) login.FnLinkLocBack = e.nLinkLocBack;
        break;
    }
    if (found < 0 || found == current) return -1;
    login.FnLinkLocNum = found;
    link.notify().menuLocation(kLinkLocTable[static_cast<std::size_t>(found)].sLinkLocMsg);
    sLine.clear();
    return found;
}

void registerLinkLoginTrack(LinkRegistry& reg) {
    reg.addContext<LinkLoginPart>();
    // Every character of text reception goes into the tracking buffer (never consumed here).
    reg.addCharFilter([](TKrLink& link, std::uint8_t c) {
        auto& login = linkLogin(link);
        login.rxChars_.fetch_add(1, std::memory_order_relaxed);
        std::string& buf = login.sTrackMenuLocBuf;
        buf.push_back(static_cast<char>(c));
        if (buf.size() > kTrackBufMax) buf.erase(0, buf.size() - kTrackBufMax);
        return false;
    });
    reg.addLineHook(LinkLinePoint::Track, [](TKrLink& link, const std::string&) {
        TrackMenuLoc(link, linkLogin(link).sTrackMenuLocBuf);
        return false;
    });
    // The way back out of the menus is only known for the connection that saw them.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) { linkLogin(link).FnLinkLocBack = 0; });
}

}  // namespace kr
