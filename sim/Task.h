#pragma once
// A task holds the controller's input for a while: a PC-menu command that waits for
// more input (a new time, an uploaded file ending in CTRL-Z) or that prints over time
// (a log, paced). While a task runs, every input byte goes to it (XON and XOFF never
// do), and it is polled each time the controller's clock moves. It writes through
// Controller::say and, before it finishes, prints the prompt it returns to
// (Controller::pcPrompt in the PC menu, Controller::showMenu in a text menu).
#include <cstdint>

namespace kr::sim {

class Controller;

class Task {
public:
    virtual ~Task() = default;

    // Runs once when the task starts; it may already finish here.
    virtual void start(Controller& ctl) = 0;
    // One input byte.
    virtual void input(Controller& ctl, std::uint8_t c) { (void)ctl; (void)c; }
    // The controller's clock moved (Controller::nowMs gives the time).
    virtual void poll(Controller& ctl) { (void)ctl; }
    // While true, every byte is data for the task, XON and XOFF included (binary pages).
    virtual bool takesRawBytes() const { return false; }

    bool finished() const { return finished_; }

protected:
    void finish() { finished_ = true; }

private:
    bool finished_ = false;
};

}  // namespace kr::sim
