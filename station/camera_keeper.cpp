#include "camera_keeper.h"

#include <algorithm>

#include "station/event_flow.h"

namespace station {

TCameraKeeper::TCameraKeeper(TCameraControl& control, TEventFlow& flow, std::function<void(const std::string&)> note)
    : fControl(control), fFlow(flow), fNote(std::move(note)) {}

void TCameraKeeper::Choose(const std::string& name) {
    if (fState != TState::None) return;
    fName = name;
    fFlow.CameraChosen(name);
    Start();
}

void TCameraKeeper::Start() {
    fState = TState::Starting;
    ++fStarts;
    fControl.StartCamera(fName);
    // How it went is looked at on the next tick, so that even a start that
    // fails at once says so only once the station's start-up is over.
}

void TCameraKeeper::Tick(int64_t nowMs) {
    if (fState == TState::Starting) {
        const TCameraStart start = fControl.CameraStart();
        if (start == TCameraStart::Starting) return;
        if (start == TCameraStart::Running) {
            fState = TState::Running;
            fRunningSinceMs = nowMs;
            fChangedWhileStarting = false;
            if (fWasAway) fFlow.CameraBack(fName);
            fWasAway = false;
            return;
        }
        const bool first = fStarts == 1;
        GoneAway(nowMs);
        // The camera list changed while this start was under way (a file
        // written anew and moved into place, a device's events one after
        // another): what is there now is tried at once.
        if (fChangedWhileStarting) fNextTryMs = nowMs;
        fChangedWhileStarting = false;
        if (first) {
            const std::string note = "The camera \"" + fName +
                                     "\" could not be started. The station runs on and tries it again; until it "
                                     "runs, events are recorded without a photo.";
            fFlow.CameraFailed(note);
            Note(note);
        }
        return;
    }
    if (fState == TState::Away && nowMs >= fNextTryMs) Start();
}

void TCameraKeeper::Stopped(const std::string& why, int64_t nowMs) {
    if (fState != TState::Running) return;
    // A camera that ran a while starts the back-off afresh; one that keeps
    // dropping out soon after it starts is tried less and less often.
    if (nowMs - fRunningSinceMs >= kLongestRetryMs) fTriesAway = 0;
    GoneAway(nowMs);
    fFlow.CameraStopped(fName);
    const std::string note = "The camera stopped (" + why +
                             "). The station runs on and tries it again; until it is back, events are recorded "
                             "without a photo.";
    fFlow.CameraFailed(note);
    Note(note);
}

void TCameraKeeper::DevicesChanged(int64_t nowMs) {
    if (fState == TState::Starting) fChangedWhileStarting = true;
    if (fState != TState::Away) return;
    fNextTryMs = nowMs;
    Tick(nowMs);
}

void TCameraKeeper::GoneAway(int64_t nowMs) {
    fState = TState::Away;
    fWasAway = true;
    // 2 s, 4 s, 8 s ... a minute at most between tries.
    int64_t wait = kFirstRetryMs;
    for (int i = 0; i < fTriesAway && wait < kLongestRetryMs; ++i) wait *= 2;
    fNextTryMs = nowMs + std::min(wait, kLongestRetryMs);
    ++fTriesAway;
}

void TCameraKeeper::Note(const std::string& text) {
    // A note waits for its click in an event loop of its own, in which the
    // ticks go on: no second note is stacked on it.
    if (fNoteUp || !fNote) return;
    fNoteUp = true;
    fNote(text);
    fNoteUp = false;
}

}  // namespace station
