/*
 * Maps PC-menu numbers to task factories and builds the standard table. PcCommandList.h is
 * expanded twice with different KR_SIM_PC_MODULE definitions: first to declare each registerPc
 * function, then inside standard() to call them in list order. Because add replaces an entry, a
 * later module wins for a shared number. addAnswer wraps a text function in a factory of
 * AnswerTask, which prints, prompts and finishes within start.
 */
#include "PcCommands.h"

#include "Controller.h"

namespace kr::sim {

#define KR_SIM_PC_MODULE(name) void registerPc##name(PcCommandTable& table);
#include "PcCommandList.h"
#undef KR_SIM_PC_MODULE

namespace {

// Prints a fixed answer and returns to the PC menu prompt.
class AnswerTask final : public Task {
public:
    explicit AnswerTask(std::string text) : text_(std::move(text)) {}
    void start(Controller& ctl) override {
        ctl.say(text_);
        ctl.pcPrompt();
        finish();
    }

private:
    std::string text_;
};

}  // namespace

void PcCommandTable::add(long number, TaskFactory factory) { commands_[number] = std::move(factory); }

void PcCommandTable::addAnswer(long number, AnswerText answer) {
    add(number, [answer = std::move(answer)](Controller& ctl) -> std::unique_ptr<Task> {
        return std::make_unique<AnswerTask>(answer(ctl));
    });
}

const TaskFactory* PcCommandTable::find(long number) const {
    const auto it = commands_.find(number);
    return it == commands_.end() ? nullptr : &it->second;
}

const PcCommandTable& PcCommandTable::standard() {
    // Built once, on the first call, as a function-local static; every later call returns the same
    // table.
    static const PcCommandTable table = [] {
        PcCommandTable t;
#define KR_SIM_PC_MODULE(name) registerPc##name(t);
#include "PcCommandList.h"
#undef KR_SIM_PC_MODULE
        return t;
    }();
    return table;
}

}  // namespace kr::sim
