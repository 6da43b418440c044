#pragma once
// A value the controller asks for at the PC menu: it prints a prompt, possibly pre-filled
// with the current value, then takes characters (BS and DEL delete, CR ends the entry,
// ESC abandons it; nothing is echoed, as the PC menu does not echo). An entry `apply`
// refuses is answered "Invalid entry"; either way the PC menu prompt follows.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Chars.h"
#include "Controller.h"
#include "Task.h"

namespace kr::sim {

class EntryTask final : public Task {
public:
    using Apply = std::function<bool(Controller&, const std::string&)>;
    static constexpr std::size_t kMaxEntry = 16;

    EntryTask(std::string prompt, std::string prefill, Apply apply)
        : prompt_(std::move(prompt)), entry_(std::move(prefill)), apply_(std::move(apply)) {}

    void start(Controller& ctl) override { ctl.say(prompt_ + entry_); }

    void input(Controller& ctl, std::uint8_t c) override {
        if (c == kCr) {
            if (!apply_(ctl, entry_)) ctl.say("\r\nInvalid entry");
            ctl.pcPrompt();
            finish();
        } else if (c == kEsc) {
            ctl.pcPrompt();
            finish();
        } else if (c == kBs || c == kDel) {
            if (!entry_.empty()) entry_.pop_back();
        } else if (c >= 0x20 && c <= 0x7E && entry_.size() < kMaxEntry) {
            entry_ += static_cast<char>(c);
        }
    }

private:
    std::string prompt_;
    std::string entry_;
    Apply apply_;
};

}  // namespace kr::sim
