/*
 * Runs one page operation at a time on a worker thread and keeps the window's transfer controls
 * consistent around it. start checks that nothing else runs, turns the engine flag and the
 * window's controls off, and launches the thread. The thread posts finish back to the window's
 * thread, which joins it, restores the controls from the engine's state and then calls done. run
 * wraps a shell job in start and routes its progress through post. The hub's signals update
 * controls_ and trigger shutdown on closing.
 */
#include "gui/PageWork.h"

#include <memory>

#include "gui/PageContext.h"
#include "shell/Session.h"

namespace kr::gui {

PageWork::PageWork(PageContext& context, QObject* parent) : QObject(parent), ctx_(context) {
    connect(&ctx_.hub, &PageHub::transferControlsEnabled, this, [this](bool on) {
        controls_ = on;
        applyAll();
    });
    connect(&ctx_.hub, &PageHub::closing, this, [this] { shutdown(); });
}

PageWork::~PageWork() { shutdown(); }

void PageWork::shutdown() {
    closed_ = true;
    cancel_ = true;
    // cancel_ is set before the join, so a job polling cancelled() can return early instead of
    // holding up the join.
    if (t_.joinable()) t_.join();
}

bool PageWork::start(std::function<void()> work, std::function<void()> done) {
    if (running_ || closed_ || !ctx_.jobs.session().engine().loggedIn() || ctx_.jobs.transfers().busy()) return false;
    if (t_.joinable()) t_.join();
    running_ = true;
    ctx_.jobs.session().engine().setNoKrTransferOn(true);
    ctx_.frame.transferControls(false);
    applyAll();
    t_ = std::thread([this, work = std::move(work), done = std::move(done)] {
        work();
        post([this, done] { finish(done); });
    });
    return true;
}

bool PageWork::run(shell::Job job, std::function<void(const shell::JobProgress&)> onProgress,
                   std::function<void(const shell::JobOutcome&)> done) {
    auto out = std::make_shared<shell::JobOutcome>();
    shell::JobRunner& jobs = ctx_.jobs.session().jobs();
    return start(
        [this, &jobs, job = std::move(job), onProgress = std::move(onProgress), out] {
            shell::JobEvents events;
            events.cancelled = [this] { return cancelled(); };
            if (onProgress)
                events.onProgress = [this, onProgress](const shell::JobProgress& p) {
                    post([onProgress, p] { onProgress(p); });
                };
            *out = jobs.run(job, events);
        },
        [out, done = std::move(done)] { done(*out); });
}

void PageWork::finish(const std::function<void()>& done) {
    if (t_.joinable()) t_.join();
    running_ = false;
    // After shutdown, finish neither restores the engine flag or the controls nor calls done.
    if (closed_) return;
    shell::ILinkEngine& e = ctx_.jobs.session().engine();
    e.setNoKrTransferOn(false);
    // The controls come back only if the controller is still logged in, idle at the PC menu, not
    // in CAN pass, and no transfer runs.
    ctx_.frame.transferControls(e.loggedIn() && e.atPcMenuIdle() && !e.inCanPass() && !ctx_.jobs.transfers().busy());
    applyAll();
    done();
}

void PageWork::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

// apply sees the current state at once and then every later change.
void PageWork::follow(std::function<void(bool)> apply) {
    apply(controlsOn());
    apply_.push_back(std::move(apply));
}

void PageWork::applyAll() {
    for (const auto& a : apply_) a(controlsOn());
}

}  // namespace kr::gui
