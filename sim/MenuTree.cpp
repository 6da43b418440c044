/*
 * Holds every menu as one static table and answers lookups on it: menuNode picks a menu by its
 * MenuId, menuByName by its short name, menuDepth counts parent steps to the main menu, and
 * renderMenu prints one menu. The table must list the menus in exactly the order of MenuId, since
 * menuNode uses the enum value as the index.
 */
#include "MenuTree.h"

namespace kr::sim {

namespace {

using A = MenuAction;
using M = MenuId;

// Built once on first use. A node with no items prints only its title and the prompt; the call
// point menu instead passes any typed line to ShowCallPoint.
const std::vector<MenuNode>& nodes() {
    // In the order of MenuId.
    static const std::vector<MenuNode> all = {
        {M::Main, M::Main, "main", "MAIN MENU",
         {{"1", "Call points", A::Open, M::CallPoint},
          {"2", "Tones, codes and relays", A::Open, M::Relays},
          {"3", "Panels", A::Open, M::Panels},
          {"4", "Telephony", A::Open, M::Telephony},
          {"5", "System parameters", A::Open, M::Params},
          {"6", "Time clock", A::Open, M::TimeClock},
          {"7", "System test and info", A::Open, M::Test},
          {"8", "Data transfer", A::Open, M::Data},
          {"0", "Exit", A::Exit, M::Main}}},
        {M::CallPoint, M::Main, "call", "Enter call point number (1-2000)", {}, A::ShowCallPoint},
        {M::Relays, M::Main, "relay", "TONES/CODES/RELAYS", {}},
        {M::Panels, M::Main, "panel", "PANELS MENU", {}},
        {M::Telephony, M::Main, "phone", "TELEPHONY MENU", {}},
        {M::Params, M::Main, "param", "SYSTEM PARAMETERS MENU", {}},
        {M::TimeClock, M::Main, "time", "TIME CLOCK MENU", {}},
        {M::Test, M::Main, "test", "SYSTEM TEST AND INFO MENU",
         {{"1", "Information report", A::InfoReport},
          {"2", "Panel test", A::Open, M::TestPanels},
          {"3", "Audio test", A::Open, M::TestAudio},
          {"4", "Telephony test", A::Open, M::TestTelephony},
          {"5", "Memory test", A::Open, M::TestMemory},
          {"6", "Relay test", A::Open, M::TestRelays},
          {"8", "Restart", A::Restart}}},
        {M::Data, M::Main, "data", "DATA TRANSFER MENU",
         {{"1", "Upload/download", A::Open, M::Transfer},
          {"2", "Logging", A::Open, M::Logging}}},
        {M::Transfer, M::Data, "trans", "UPLOAD/DOWNLOAD MENU",
         {{"1", "Send a file to the controller", A::Upload},
          {"2", "Print the data file", A::Download}}},
        {M::Logging, M::Data, "log", "LOGGING MENU", {{"1", "Print the log", A::PrintLog}}},
        {M::TestRelays, M::Test, "test/relays", "Panel: 0 Slot: 1", {}},
        {M::TestPanels, M::Test, "test/panels", "PANEL TEST MENU", {}},
        {M::TestAudio, M::Test, "test/audio", "AUDIO TEST MENU", {}},
        {M::TestTelephony, M::Test, "test/tel", "TELEPHONY TEST MENU", {}},
        {M::TestMemory, M::Test, "test/mem", "MEMORY TEST MENU", {}},
    };
    return all;
}

}  // namespace

// vector::at throws std::out_of_range for a value past the table's end.
const MenuNode& menuNode(MenuId id) { return nodes().at(static_cast<std::size_t>(id)); }

// Linear search; names are compared exactly, so "Test" does not match "test".
std::optional<MenuId> menuByName(std::string_view name) {
    for (const auto& n : nodes())
        if (n.name == name) return n.id;
    return std::nullopt;
}

std::string menuNames() {
    std::string out;
    for (const auto& n : nodes()) {
        if (!out.empty()) out += ", ";
        out += n.name;
    }
    return out;
}

// Follows parents until Main, whose own parent is Main: TestRelays goes to Test, then to Main,
// giving 2.
int menuDepth(MenuId id) {
    int depth = 0;
    while (id != MenuId::Main) {
        id = menuNode(id).parent;
        ++depth;
    }
    return depth;
}

// For the logging menu this gives "\r\nLOGGING MENU\r\n1 Print the log\r\n[ ]", with no line end
// after the prompt.
std::string renderMenu(const MenuNode& node) {
    std::string out = "\r\n" + node.title + "\r\n";
    for (const auto& item : node.items) out += item.key + " " + item.label + "\r\n";
    out += "[ ]";
    return out;
}

}  // namespace kr::sim
