#pragma once
// JobHost: the window's runner of shell jobs (shell/Job.h). A job's work waits for the
// engine, tick by tick, so the work runs on a worker thread and the window's thread stays
// free. Progress
// and the outcome come back on the window's thread.
//
// It runs on the session's one job runner (the pages' other jobs share it), so one job at
// a time runs on the engine, whoever started it. shutdown() (the window closing) stops the running job at its next
// wait and joins the worker before the engine is stopped; no outcome is delivered after it.
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

#include "shell/Job.h"

namespace kr::gui {

class JobHost final : public QObject {
public:
    using Done = std::function<void(const shell::JobOutcome&)>;
    using Progress = std::function<void(const shell::JobProgress&)>;
    using Ask = std::function<shell::JobAnswer(const shell::JobQuestion&)>;

    // gate: the window's own rule for refusing a start ("" allows it).
    JobHost(shell::Session& session, std::function<std::string()> gate, QObject* parent = nullptr);
    ~JobHost() override;

    // Starts the job; `done` follows on the window's thread with its outcome (a refusal
    // too). False, with nothing started, while another job runs or after shutdown().
    bool start(shell::Job job, Progress progress, Done done);
    bool running() const { return running_; }
    // The jobs' question channel: `ask` runs on the window's thread while the job's worker
    // waits for its answer (Cancel once the host shuts down).
    void setAsk(Ask ask) { ask_ = std::move(ask); }
    void cancel() { runner_.cancel(); }
    void shutdown();

private:
    // The worker's side of the question channel.
    shell::JobAnswer askOnWindow(const shell::JobQuestion& question);

    shell::JobRunner& runner_;
    Ask ask_;
    std::thread t_;
    bool running_ = false;
    bool closed_ = false;
    std::atomic<bool> stopping_{false};  // the worker's side of shutdown()
};

}  // namespace kr::gui
