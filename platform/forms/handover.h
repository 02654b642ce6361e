// Handing work from a polling thread to the main thread, where every
// control lives. A gate belongs to one window: Queue posts a call and goes
// on; Synchronize posts a call and waits until it has run. Close (on the
// main thread, when the window closes) drops every call not yet run and
// releases every waiting thread, so no handed-over call ever reaches a
// window that is gone and no thread waits on a loop that no longer runs.
// Copies share one gate, so a thread may keep its own copy and outlive the
// window; only the window closes it.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class TMainThreadGate {
public:
    TMainThreadGate();

    // Runs call on the main thread later, unless the gate closes first.
    void Queue(std::function<void()> call);
    // Runs call on the main thread and waits for it. False when the gate
    // closed before the call ran; the call then never runs.
    bool Synchronize(std::function<void()> call);
    void Close();
    bool Closed() const;

    struct State;

private:
    std::shared_ptr<State> fState;
};

}  // namespace platform
