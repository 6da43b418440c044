#pragma once
// Job: one operation a user starts (a CAN scan, a KRFS upload, a relay reading, ...) with
// one lifecycle for every front end:
//
//   start    JobRunner::run(job, events): refused at once (with why) when the controller
//            is not logged in, another job runs, or the front end's own rule says no;
//   progress events.onProgress(fraction and message), from the work's own waits;
//   outcome  Done; Failed with the engine's words; Refused with why; Cancelled;
//   cancel   JobRunner::cancel() (any thread) or events.cancelled(): the work stops at its
//            next wait.
//
// A job owns what it needs around its work: the runner enters the pass-through the job
// asks for (CAN, or the GSM module) before the work and always leaves it afterwards, also
// when the work failed or was cancelled; a failure to leave is the outcome's when the work
// itself went well. The pacing is the job's too: between polls the work waits for the
// engine's next tick (its lamp notification every 10 ms) instead of a front end's timer.
//
// run() works on the calling thread (kyrenctl's main thread, a window's worker) and
// returns the outcome; the events are called on that thread. The engine must be running
// on its own thread, or (in tests) be ticked by the pacer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kr {
class TKrLink;
}

namespace kr::shell {

class ILinkEngine;
class Session;

// The engine's ticks as a pacing source: the engine's thread calls tick(), a waiting job
// wakes on it (or after `most` when no tick comes, e.g. while the engine is stopped).
class EngineTicks {
public:
    void tick();
    void waitNext(std::chrono::milliseconds most = std::chrono::milliseconds(10));

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t n_ = 0;
};

enum class JobEnd : std::uint8_t { Done, Failed, Refused, Cancelled };

// A question a job's work asks the user mid-way (a transfer over the unit's capacity, a
// confirmation), answered through JobEvents::ask.
enum class JobAnswer : std::uint8_t { Yes, No, Cancel };
struct JobQuestion {
    std::string text, title;
    bool withCancel = false;
};

struct JobOutcome {
    JobEnd end = JobEnd::Done;
    std::string error;                  // Failed: the engine's words; Refused: why
    std::vector<std::string> warnings;  // what the user should know even when it worked
    bool ok() const { return end == JobEnd::Done; }

    static JobOutcome done() { return {}; }
    static JobOutcome failed(std::string why) { return {JobEnd::Failed, std::move(why), {}}; }
    static JobOutcome refused(std::string why) { return {JobEnd::Refused, std::move(why), {}}; }
};

struct JobProgress {
    int done = 0, total = 0;  // total 0: not known yet
    std::string message;
    // 0..1, or -1 while the total is not known.
    double fraction() const;
};

// What a front end hears of a job and how it stops one; all optional.
struct JobEvents {
    std::function<void(const JobProgress&)> onProgress;
    // True stops the job at its next wait (an interrupt, a window closing).
    std::function<bool()> cancelled;
    // The job's question channel: asks the user and waits for the answer (called on the
    // job's thread). Without it the work asks in its own way.
    std::function<JobAnswer(const JobQuestion&)> ask;
};

enum class PassThrough : std::uint8_t { None, Can, GsmModule };

// What a job's work sees while it runs.
class JobContext {
public:
    TKrLink& link() { return link_; }
    ILinkEngine& engine() { return engine_; }
    bool cancelled() const;
    void progress(int done, int total, std::string message = {});
    // The question channel: whether the front end gave one, and a question through it
    // (No without one).
    bool canAsk() const { return static_cast<bool>(events_.ask); }
    JobAnswer ask(const JobQuestion& question) const;
    // One wait between polls: the engine's next tick.
    void pause();
    // The two as callables, for the runners' wait structures.
    std::function<void()> pacer() {
        return [this] { pause(); };
    }
    std::function<bool()> canceller() {
        return [this] { return cancelled(); };
    }

private:
    friend class JobRunner;
    JobContext(TKrLink& link, ILinkEngine& engine, const std::function<void()>& pause, const JobEvents& events,
               const std::atomic<bool>& stop)
        : link_(link), engine_(engine), pause_(pause), events_(events), stop_(stop) {}

    TKrLink& link_;
    ILinkEngine& engine_;
    const std::function<void()>& pause_;
    const JobEvents& events_;
    const std::atomic<bool>& stop_;
};

struct Job {
    std::string name;  // "CAN bus scan", for messages
    PassThrough pass = PassThrough::None;
    // May start without a logged-in controller (a clock unit run dials its own link).
    bool needsLogin = true;
    // Stays in the pass-through when the work went well (the module terminal's lines).
    bool stayInPass = false;
    std::function<JobOutcome(JobContext&)> work;
    // Put before the words of a pass-through that could not be entered or left, so they
    // read as the job's failure ("CAN bus scan failed: ").
    std::string passFailurePrefix;
};

class JobRunner {
public:
    // Over a connection: the engine's ticks pace the jobs.
    explicit JobRunner(Session& session);
    // Over an engine and a pacer of one's own (tests tick the engine in `pause`).
    JobRunner(TKrLink& link, ILinkEngine& engine, std::function<void()> pause);
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The front end's own rule for refusing a start ("" allows it), e.g. a transfer running.
    void setGate(std::function<std::string()> gate) { gate_ = std::move(gate); }

    // Runs the job on this thread; see the header comment.
    JobOutcome run(const Job& job, const JobEvents& events = {});
    // Asks the running job to stop (any thread); a no-op when none runs.
    void cancel() { stop_ = true; }
    bool running() const { return running_.load(); }

    // Read-only questions a front end asks before it offers a job.
    bool loggedIn() const;
    bool linked() const;

private:
    JobOutcome enter(PassThrough pass, JobContext& ctx);
    JobOutcome leave(PassThrough pass, JobContext& ctx);

    TKrLink& link_;
    ILinkEngine& engine_;
    std::function<void()> pause_;
    std::function<std::string()> gate_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

// The outcome's text as the front ends show it: "" when done.
std::string jobOutcomeText(const JobOutcome& outcome);

}  // namespace kr::shell
