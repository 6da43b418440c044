#pragma once
// PageWork: a page's long engine operation (a CAN scan, a KRFS upload, a relay operation)
// run on a worker thread. The shell's operations wait for the engine, tick by tick, and the
// window's thread must stay free while an operation runs.
//
// While the work runs, the engine's own "transfer controls on" is held back and the
// window's transfer controls are off, so no page (and no Upload all) starts other engine
// work meanwhile; afterwards they come back when the controller is still logged in and no
// transfer runs. The window's shutdown cancels the work and joins the worker before the
// engine is stopped.
#include <QObject>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "shell/Job.h"

namespace kr::gui {

struct PageContext;

// A page's push button: its object name (tests find it by that), caption and action.
template <class F>
QPushButton* pageButton(QObject* page, const char* name, const char* caption, F f) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, page, f);
    return b;
}

class PageWork final : public QObject {
public:
    explicit PageWork(PageContext& context, QObject* parent = nullptr);
    ~PageWork() override;

    // Runs `work` on the worker; `done` runs on the window's thread afterwards (not after
    // the window began shutting down). False, with nothing started, while work runs, when
    // the controller is not logged in, or when a transfer runs.
    bool start(std::function<void()> work, std::function<void()> done);
    // Runs a shell job on the worker through the session's job runner (the same start
    // rules); its progress and then its outcome are handed to the window's thread.
    bool run(shell::Job job, std::function<void(const shell::JobProgress&)> onProgress,
             std::function<void(const shell::JobOutcome&)> done);
    bool running() const { return running_; }
    // True once the window shuts down: the work stops waiting.
    bool cancelled() const { return cancel_.load(); }
    // Runs f on the window's thread later; callable from any thread, dropped with the page.
    void post(std::function<void()> f);
    // `apply(on)` follows the window's transfer controls: on while logged in, nothing else
    // runs and this page's work is not running.
    void follow(std::function<void(bool)> apply);
    bool controlsOn() const { return controls_ && !running_; }

private:
    void shutdown();
    void finish(const std::function<void()>& done);
    void applyAll();

    PageContext& ctx_;
    std::thread t_;
    std::atomic<bool> cancel_{false};
    bool running_ = false, controls_ = false, closed_ = false;
    std::vector<std::function<void(bool)>> apply_;
};

}  // namespace kr::gui
