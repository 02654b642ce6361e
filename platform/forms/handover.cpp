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
    unsigned long long posted = 0;  // calls handed to the main thread
    unsigned long long ran = 0;     // calls that have run (or were dropped)
};

namespace {

// Posts fn to the main thread's event loop. The state is shared with the
// posted call, so the call can tell that its gate closed meanwhile.
void Post(const std::shared_ptr<TMainThreadGate::State>& state, std::function<void()> call,
          unsigned long long* ticket, std::shared_ptr<bool> executed = nullptr) {
    {
        std::lock_guard<std::mutex> g(state->lock);
        *ticket = ++state->posted;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, call = std::move(call), executed] {
            bool run;
            {
                std::lock_guard<std::mutex> g(state->lock);
                run = !state->closed;
            }
            if (run) call();
            {
                std::lock_guard<std::mutex> g(state->lock);
                ++state->ran;
                if (executed) *executed = run;
            }
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
}

}  // namespace

TMainThreadGate::TMainThreadGate() : fState(std::make_shared<State>()) {}

void TMainThreadGate::Queue(std::function<void()> call) {
    if (Closed() || !QCoreApplication::instance()) return;
    unsigned long long ticket = 0;
    Post(fState, std::move(call), &ticket);
}

bool TMainThreadGate::Synchronize(std::function<void()> call) {
    if (Closed() || !QCoreApplication::instance()) return false;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        call();  // already on the main thread
        return true;
    }
    unsigned long long ticket = 0;
    auto executed = std::make_shared<bool>(false);
    Post(fState, std::move(call), &ticket, executed);
    std::unique_lock<std::mutex> g(fState->lock);
    fState->changed.wait(g, [&] { return fState->closed || fState->ran >= ticket; });
    return *executed;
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
