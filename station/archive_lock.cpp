/*
 * Takes the station's lock on its archive folder at construction: the folder is made, opened and
 * locked without waiting, and the open descriptor is kept until destruction.
 */
#include "archive_lock.h"

#include <cerrno>

#include "platform/files.h"

namespace station {

TArchiveLock::TArchiveLock(std::string root) : fRoot(std::move(root)) {
    if (const int error = platform::MakeFolders(fRoot); error != 0) {
        fProblem = "Cannot create " + fRoot + ": " + platform::ErrorText(error);
        return;
    }
    if (const int error = platform::OpenFolder(fRoot, &fFolder); error != 0) {
        fProblem = "Cannot open " + fRoot + ": " + platform::ErrorText(error);
        return;
    }
    const int error = platform::LockExclusive(fFolder);
    if (error == 0) {
        fState = TState::Held;
        return;
    }
    platform::CloseFile(fFolder);
    fFolder = -1;
    // Only EWOULDBLOCK, a lock held elsewhere, gives Busy; any other error leaves the state
    // Failed.
    if (error == EWOULDBLOCK) {
        fState = TState::Busy;
        fProblem = "Another station uses " + fRoot;
    } else {
        fProblem = "Cannot lock " + fRoot + ": " + platform::ErrorText(error);
    }
}

TArchiveLock::~TArchiveLock() { platform::CloseFile(fFolder); }

}  // namespace station
