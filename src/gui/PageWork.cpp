#include "gui/PageWork.h"

#include <memory>

#include "gui/MainWindow.h"

namespace kr::gui {

PageWork::PageWork(MainWindow& window, QObject* parent) : QObject(parent), w_(window) {
    connect(&w_, &MainWindow::transferControlsEnabled, this, [this](bool on) {
        controls_ = on;
        applyAll();
    });
    connect(&w_, &MainWindow::closing, this, [this] { shutdown(); });
}

PageWork::~PageWork() { shutdown(); }

void PageWork::shutdown() {
    closed_ = true;
    cancel_ = true;
    if (t_.joinable()) t_.join();
}

bool PageWork::start(std::function<void()> work, std::function<void()> done) {
    if (running_ || closed_ || !w_.session().engine().loggedIn() || w_.orchestrator().busy()) return false;
    if (t_.joinable()) t_.join();
    running_ = true;
    w_.session().engine().setNoKrTransferOn(true);
    w_.transferControls(false);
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
    shell::JobRunner& jobs = w_.session().jobs();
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
    if (closed_) return;
    shell::ILinkEngine& e = w_.session().engine();
    e.setNoKrTransferOn(false);
    w_.transferControls(e.loggedIn() && e.atPcMenuIdle() && !e.inCanPass() && !w_.orchestrator().busy());
    applyAll();
    done();
}

void PageWork::post(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }

void PageWork::follow(std::function<void(bool)> apply) {
    apply(controlsOn());
    apply_.push_back(std::move(apply));
}

void PageWork::applyAll() {
    for (const auto& a : apply_) a(controlsOn());
}

}  // namespace kr::gui
