#pragma once
// The controller's text menus as data: each menu has a title printed exactly as the
// PC's menu tracking looks for it, a parent (ESC or an empty CR goes back to it) and
// numbered choices that open a sub-menu or run an action. The numbering is this
// simulator's own; only the titles and the depth below the main menu matter to the PC.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::sim {

enum class MenuId {
    Main,
    CallPoint,
    Relays,
    Panels,
    Telephony,
    Params,
    TimeClock,
    Test,
    Data,
    Transfer,
    Logging,
    TestRelays,
    TestPanels,
    TestAudio,
    TestTelephony,
    TestMemory,
};

enum class MenuAction {
    Open,        // open the sub-menu `child`
    Exit,        // "Goodbye", back to the passcode prompt
    InfoReport,  // print the information report, then the menu again
    Restart,     // "Restart... ", back to the passcode prompt
    Upload,      // "Send file now...", take lines until CTRL-Z
    Download,    // print a data file headed by the system title and serial number
    PrintLog,    // print the log headed by the system title and serial number
    ShowCallPoint,  // a call point number typed at the call point prompt
};

struct MenuItem {
    std::string key;     // what is typed before CR
    std::string label;   // shown after the key
    MenuAction action = MenuAction::Open;
    MenuId child = MenuId::Main;
};

struct MenuNode {
    MenuId id;
    MenuId parent;
    std::string name;    // short name for the "start in menu" option
    std::string title;   // printed on a line of its own
    std::vector<MenuItem> items;
    // Action for a typed line that is no item (e.g. a call point number); Open means
    // "not accepted: print the menu again".
    MenuAction otherLine = MenuAction::Open;
};

const MenuNode& menuNode(MenuId id);
std::optional<MenuId> menuByName(std::string_view name);
std::string menuNames();  // the names accepted by menuByName, separated by ", "
int menuDepth(MenuId id); // 0 for the main menu, 1 for its sub-menus, ...

// The menu as printed: CR LF, title, CR LF, one line per item, then the prompt "[ ]".
std::string renderMenu(const MenuNode& node);

}  // namespace kr::sim
