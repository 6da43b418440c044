#include "gui/JobHost.h"

#include "shell/Session.h"

#include <QMetaObject>
#include <QPointer>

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

void JobHost::shutdown() {
    // Once: the window frees the session (and its runner) after the first shutdown, and
    // the destructor comes back here.
    if (closed_) return;
    closed_ = true;
    stopping_ = true;
    runner_.cancel();
    if (t_.joinable()) t_.join();
    running_ = false;
}

}  // namespace kr::gui
