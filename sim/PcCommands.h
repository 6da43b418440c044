#pragma once
// The commands of the PC menu (numbers typed at "PC[" and ended with CR).
//
// Each feature's controller side lives in its own file that defines
//     void registerPc<Name>(PcCommandTable& table)
// and is listed by one line KR_SIM_PC_MODULE(<Name>) in PcCommandList.h. In that
// function it adds its numbers:
//     table.addAnswer(5, [](Controller& c) { return std::string("\r\nTEMP: 21.5C"); });
//     table.add(601, [](Controller&) { return std::make_unique<SetTimeTask>(); });
// addAnswer is for commands that print at once and return to "PC["; add takes a
// factory of a Task (Task.h) for commands that read more input or print over time.
// A number typed in the PC menu that no module registers is answered "OK".
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Task.h"

namespace kr::sim {

class Controller;

using TaskFactory = std::function<std::unique_ptr<Task>(Controller&)>;
using AnswerText = std::function<std::string(Controller&)>;

class PcCommandTable {
public:
    // Adds or replaces a command. Numbers are those the PC types (e.g. 1, 990, 1012).
    void add(long number, TaskFactory factory);
    // A command whose whole answer is a text: the text is printed, then "\r\nPC[".
    void addAnswer(long number, AnswerText answer);

    const TaskFactory* find(long number) const;
    bool contains(long number) const { return find(number) != nullptr; }

    // The table with every module of PcCommandList.h registered.
    static const PcCommandTable& standard();

private:
    std::map<long, TaskFactory> commands_;
};

}  // namespace kr::sim
