// One station per photo archive: two stations saving into the same folders
// would take each other's names and, at their start, remove each other's
// temporary files. The lock is the system's advisory lock on the archive's
// root folder, so it goes with the station that holds it, however that
// station ends; a folder on a file system without such locks cannot be
// locked, which the station is told like any other failure.
#pragma once

#include <string>

namespace station {

class TArchiveLock {
public:
    enum class TState {
        Held,    // this object holds the lock
        Busy,    // another station (another process, or another lock object) holds it
        Failed,  // the folder could not be made, opened or locked
    };

    // Makes the folder `root` with its parents when missing and takes the
    // lock on it without waiting.
    explicit TArchiveLock(std::string root);
    // Lets the lock go.
    ~TArchiveLock();
    TArchiveLock(const TArchiveLock&) = delete;
    TArchiveLock& operator=(const TArchiveLock&) = delete;

    TState State() const { return fState; }
    bool Held() const { return fState == TState::Held; }
    bool Busy() const { return fState == TState::Busy; }
    const std::string& Root() const { return fRoot; }
    // Empty when held; for a folder in use "Another station uses <root>";
    // else "Cannot create <root>: <system's text>", "Cannot open <root>:
    // ..." or "Cannot lock <root>: ...".
    const std::string& Problem() const { return fProblem; }

private:
    std::string fRoot;
    TState fState = TState::Failed;
    std::string fProblem;
    int fFolder = -1;
};

}  // namespace station
