// The station's camera over a run: chosen once, started, and tried again
// whenever it is away, so that a camera that boots after the station, is
// unplugged, or whose network stream breaks comes back without a click.
//
// A start never holds up the station: the camera is asked to start and
// the keeper looks at how the start went on its ticks (Tick, a few times a
// second on the main thread), so the radar's search and its monitor run
// meanwhile. A start that fails is one note ("The camera "NAME" could not
// be started. ..."); a camera that stops while it runs is the note "The
// camera stopped (WHY). ..." and the list line "Camera NAME stopped". From
// then on the keeper starts it again, quietly, 2 s after the last try and
// then twice as long each time up to a minute, and at once when the
// system says that the camera list may have changed (DevicesChanged: a
// device plugged in, a virtual camera written). Once it runs again the
// list says "Camera NAME back". While a note about the camera waits for
// its click, no other is shown; the list and the journal keep every stop.
//
// Everything here runs on the main thread; nothing includes a toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace station {

class TEventFlow;

// How a camera's start stands.
enum class TCameraStart { Starting, Running, Failed };

// The camera as the window's capture layer runs it, on the main thread.
class TCameraControl {
public:
    virtual ~TCameraControl() = default;
    // Asks the named camera (as the system lists it now) to start its
    // preview, replacing any stream before; returns at once.
    virtual void StartCamera(const std::string& name) = 0;
    // Where the last start stands; Running until the stream fails.
    virtual TCameraStart CameraStart() = 0;
};

class TCameraKeeper {
public:
    static constexpr int64_t kFirstRetryMs = 2000;
    static constexpr int64_t kLongestRetryMs = 60000;

    // note shows a note to the operator (it may wait for a click); the flow
    // takes the list lines and the journal's happenings.
    TCameraKeeper(TCameraControl& control, TEventFlow& flow, std::function<void(const std::string&)> note);

    // The camera chosen for the run (once): the list says "Camera selected:
    // NAME" and the camera is asked to start. A later choice is ignored.
    void Choose(const std::string& name);
    // The running camera's stream failed, with the capture layer's words.
    void Stopped(const std::string& why, int64_t nowMs);
    // The camera list may have changed: a camera away is tried at once.
    void DevicesChanged(int64_t nowMs);
    // Looks at a start under way and starts a camera away when its try is due.
    void Tick(int64_t nowMs);

    const std::string& Chosen() const { return fName; }
    bool Running() const { return fState == TState::Running; }
    bool Away() const { return fState == TState::Away; }
    // Starts asked for since the camera was chosen, the first included.
    int Starts() const { return fStarts; }
    // When the next try of a camera away is due.
    int64_t NextTryMs() const { return fNextTryMs; }

private:
    enum class TState { None, Starting, Running, Away };
    void Start();
    void GoneAway(int64_t nowMs);
    void Note(const std::string& text);

    TCameraControl& fControl;
    TEventFlow& fFlow;
    std::function<void(const std::string&)> fNote;
    std::string fName;
    TState fState = TState::None;
    int fStarts = 0;
    int fTriesAway = 0;        // failed runs since it last ran a minute: the back-off
    bool fWasAway = false;     // not running since it last ran
    bool fChangedWhileStarting = false;
    int64_t fRunningSinceMs = 0;
    int64_t fNextTryMs = 0;
    bool fNoteUp = false;
};

}  // namespace station
