#include "gui/JobHost.h"

#include "shell/Session.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <future>
#include <memory>

namespace kr::gui {

JobHost::JobHost(shell::Session& session, std::function<std::string()> gate, QObject* parent)
    : QObject(parent), runner_(session.jobs()) {
    runner_.setGate(std::move(gate));
}

JobHost::~JobHost() { shutdown(); }

bool JobHost::start(shell::Job job, Progress progress, Done done) {
    if (running_ || closed_) return false;
    if (t_.joinable()) t_.join();  // the last job's worker has ended already
    running_ = true;
    QPointer<JobHost> self(this);
    t_ = std::thread([this, self, job = std::move(job), progress = std::move(progress), done = std::move(done)] {
        shell::JobEvents events;
        events.cancelled = [this] { return stopping_.load(); };
        if (ask_) events.ask = [this](const shell::JobQuestion& q) { return askOnWindow(q); };
        if (progress)
            events.onProgress = [self, progress](const shell::JobProgress& p) {
                QMetaObject::invokeMethod(
                    self.data(), [self, progress, p] { if (self && !self->closed_) progress(p); }, Qt::QueuedConnection);
            };
        const shell::JobOutcome out = runner_.run(job, events);
        QMetaObject::invokeMethod(
            this,
            [self, done, out] {
                if (!self || self->closed_) return;
                self->running_ = false;
                if (done) done(out);
            },
            Qt::QueuedConnection);
    });
    return true;
}

shell::JobAnswer JobHost::askOnWindow(const shell::JobQuestion& question) {
    auto answer = std::make_shared<std::promise<shell::JobAnswer>>();
    std::future<shell::JobAnswer> got = answer->get_future();
    QPointer<JobHost> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, answer, question] {
            const bool open = self && !self->closed_;
            answer->set_value(open ? self->ask_(question) : shell::JobAnswer::Cancel);
        },
        Qt::QueuedConnection);
    // The window may close while the question waits: then the job is cancelled instead.
    while (got.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (stopping_) return shell::JobAnswer::Cancel;
    return got.get();
}

// Once only: the window shuts its host down before it frees the session (whose runner
// this is), so the destructor's call must not touch the runner again.
void JobHost::shutdown() {
    if (closed_) return;
    closed_ = true;
    stopping_ = true;
    runner_.cancel();
    if (t_.joinable()) t_.join();
    running_ = false;
}

}  // namespace kr::gui
