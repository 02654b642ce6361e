// TThread: the thread class of the form framework, over std::thread.
//
// A thread is created not running; Start() runs Execute() on a new thread.
// Terminate() only sets a request that Execute() looks at through
// Terminated(). WaitFor() joins. With FreeOnTerminate set before Start(),
// the object deletes itself once Execute() returns and must not be touched
// by its creator after Start().
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace platform {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // Blocks until Execute() has returned. Safe to call more than once.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }

    // Lowering works for any user; raising may need privileges and is best
    // effort: a refused raise leaves the thread at normal priority.
    void SetPriority(TThreadPriority priority);
    TThreadPriority Priority() const { return FPriority.load(); }
    // The running thread's priority as the system reports it, as a nice
    // value (a larger number runs later), for checks: on Linux the thread's
    // nice value, on Windows its priority level negated.
    int ThreadNice() const;
    // Processor time the thread has used, in seconds; 0 when it is not
    // running or frees itself.
    double CpuSeconds();

    bool FreeOnTerminate = false;

protected:
    virtual void Execute() = 0;

private:
    void Run();
    void ApplyPriority();

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<TThreadPriority> FPriority{tpNormal};
    std::atomic<int> FTid{0};
    std::mutex FJoinLock;
    bool FStarted = false;
};

// Waits, without a time limit, until every thread given has ended.
void WaitForAll(std::initializer_list<TThread*> threads);

}  // namespace platform
