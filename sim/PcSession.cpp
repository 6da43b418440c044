// Leaving the PC menu: back to the main menu, or logging out.
#include <memory>

#include "Controller.h"
#include "PcCommands.h"

namespace kr::sim {

namespace {

// Runs one action on the controller and finishes at once.
class OneShot final : public Task {
public:
    explicit OneShot(void (*action)(Controller&)) : action_(action) {}
    void start(Controller& ctl) override {
        action_(ctl);
        finish();
    }

private:
    void (*action_)(Controller&);
};

void logOut(Controller& ctl) { ctl.logout(ctl.config().goodbyeOnLogout ? "\r\nGoodbye\r\n" : ""); }

}  // namespace

void registerPcSession(PcCommandTable& table) {
    // 990: back to the main menu, which is printed (a blank controller shows its "[ ]").
    table.add(990, [](Controller&) { return std::make_unique<OneShot>([](Controller& c) { c.openMainMenu(); }); });
    // 991: log out to the passcode prompt.
    table.add(991, [](Controller&) { return std::make_unique<OneShot>(&logOut); });
    // 0: leave the PC menu the way "0" leaves the main menu.
    table.add(0, [](Controller&) {
        return std::make_unique<OneShot>([](Controller& c) { c.logout("\r\nGoodbye\r\n"); });
    });
}

}  // namespace kr::sim
