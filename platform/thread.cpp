#include "thread.h"

#include "system_side.h"

namespace platform {

TThread::TThread() = default;

TThread::~TThread() {
    if (FThread.joinable()) {
        Terminate();
        FThread.join();
    }
}

void TThread::Start() {
    if (FStarted) return;
    FStarted = true;
    // A self-freeing thread may be gone before std::thread's constructor
    // returns here, so its handle is never stored in the object.
    if (FreeOnTerminate) {
        std::thread([this] { Run(); }).detach();
    } else {
        FThread = std::thread([this] { Run(); });
    }
}

void TThread::Run() {
    FTid.store(CurrentThreadId());
    ApplyPriority();
    Execute();
    if (FreeOnTerminate) {
        delete this;
        return;
    }
    FFinished.store(true);
}

void TThread::WaitFor() {
    std::lock_guard<std::mutex> guard(FJoinLock);
    if (FThread.joinable()) FThread.join();
}

void TThread::SetPriority(TThreadPriority priority) {
    FPriority.store(priority);
    if (FTid.load() != 0) ApplyPriority();
}

void WaitForAll(std::initializer_list<TThread*> threads) {
    for (TThread* t : threads)
        if (t) t->WaitFor();
}

}  // namespace platform
