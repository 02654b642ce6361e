#include "handover.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace platform {

struct TMainThreadGate::State {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
};

namespace {

// What one posted call came to; guarded by the gate's lock.
struct TCallOutcome {
    bool done = false;      // it has run, or was dropped
    bool executed = false;  // it ran
};

// Posts call to the main thread's event loop. The state is shared with the
// posted call, so the call can tell that its gate closed meanwhile. Each
// call has its outcome of its own: a call that shows a modal note (and so
// runs the event loop inside itself) does not hold back a waiter whose
// call ran meanwhile.
void Post(const std::shared_ptr<TMainThreadGate::State>& state, std::function<void()> call,
          std::shared_ptr<TCallOutcome> outcome) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, call = std::move(call), outcome] {
            bool run;
            {
                std::lock_guard<std::mutex> g(state->lock);
                run = !state->closed;
            }
            if (run) call();
            {
                std::lock_guard<std::mutex> g(state->lock);
                outcome->done = true;
                outcome->executed = run;
            }
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
}

}  // namespace

TMainThreadGate::TMainThreadGate() : fState(std::make_shared<State>()) {}

void TMainThreadGate::Queue(std::function<void()> call) {
    if (Closed() || !QCoreApplication::instance()) return;
    Post(fState, std::move(call), std::make_shared<TCallOutcome>());
}

bool TMainThreadGate::Synchronize(std::function<void()> call) {
    if (Closed() || !QCoreApplication::instance()) return false;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        call();  // already on the main thread
        return true;
    }
    auto outcome = std::make_shared<TCallOutcome>();
    Post(fState, std::move(call), outcome);
    std::unique_lock<std::mutex> g(fState->lock);
    fState->changed.wait(g, [&] { return fState->closed || outcome->done; });
    return outcome->executed;
}

void TMainThreadGate::Close() {
    {
        std::lock_guard<std::mutex> g(fState->lock);
        fState->closed = true;
    }
    fState->changed.notify_all();
}

bool TMainThreadGate::Closed() const {
    std::lock_guard<std::mutex> g(fState->lock);
    return fState->closed;
}

}  // namespace platform
