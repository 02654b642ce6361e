// Photos stored off the main thread. Storing a photo syncs it to the disk,
// and a busy or slow disk can take a second and more for one sync. Done on
// the main thread, that holds up the event monitor, which waits for each
// action it hands over while the radar's messages collect in the receive
// window; the next speed message then clears the window, and the events
// that waited in it are lost. The writer takes each photo and stores it on
// a thread of its own, one at a time in the order they were handed in.
//
// The outcome of each photo waits until its owner runs it (RunNextFinished,
// on the owner's thread), in the order handed in; the writer only says that
// one is ready, through `ready`, from its own thread. WaitStored waits until
// every photo handed in is stored, so an owner that closes runs what is left
// and loses none. At most kMostWaiting photos wait to be stored (25 s of
// events at 5 a second, a few tens of MB of JPEG at most): the one after
// waits for room, and only a disk slower than the radar for that long holds
// the monitor back.
//
// "testsave" stores at once (StoreNow), on the owner's thread, and waits at
// most for the one photo being stored, not for those waiting behind it. A
// photo of the same capture handed in earlier and not yet stored is older
// than the one saved now: it is not written over the newer one, and its
// outcome names the file they share.
//
// Without `ready` nothing runs in the background: a photo is stored on the
// caller's thread and its outcome runs at once (the flow's own tests and the
// benches work so).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "station/photo_archive.h"

namespace station {

class TPhotoWriter {
public:
    static constexpr size_t kMostWaiting = 128;

    // A photo to store under capture `CaptureId` taken at `Time`; with Store
    // false nothing is stored, and the outcome only keeps its place in order.
    struct TJob {
        uint64_t CaptureId = 0;
        platform::SYSTEMTIME Time{};
        std::vector<uint8_t> Photo;
        bool Store = true;
    };
    // The stored photo's path, or why it could not be stored (the archive's
    // error text); both empty when nothing was to be stored.
    struct TOutcome {
        std::string Path;
        std::string Error;
    };
    using Done = std::function<void(const TOutcome&)>;

    explicit TPhotoWriter(TPhotoArchive archive, std::function<void()> ready = nullptr);
    // Stores every photo handed in; outcomes not yet run are dropped.
    ~TPhotoWriter();
    TPhotoWriter(const TPhotoWriter&) = delete;
    TPhotoWriter& operator=(const TPhotoWriter&) = delete;

    // Hands in a job; `done` runs with its outcome when the owner runs it.
    void Submit(TJob job, Done done);
    // Stores the job at once and returns its outcome, outside the order of
    // outcomes ("testsave" waits for its own, and for no other).
    TOutcome StoreNow(TJob job);
    // Runs the `done` of the oldest finished job; false when none is
    // finished. What `done` throws is thrown on, the job already taken.
    bool RunNextFinished();
    // Waits until every job handed in is stored and its owner told.
    void WaitStored();
    // Jobs handed in whose outcome has not run yet.
    size_t Pending() const;

private:
    struct TEntry {
        TJob Job;
        Done OnDone;
        TOutcome Outcome;
        bool Superseded = false;  // a newer photo of its capture was saved at once
        bool Finished = false;
    };
    // Stores with fArchiveLock held.
    TOutcome Store(const TJob& job);
    void Work();

    std::mutex fArchiveLock;  // the archive, used by the worker and by StoreNow
    TPhotoArchive fArchive;
    std::function<void()> fReady;
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<TEntry> fEntries;  // in the order handed in; the finished ones at the front
    size_t fUnstored = 0;         // entries not yet stored
    bool fEnding = false;
    bool fSavingNow = false;      // StoreNow is under way (on the owner's thread only)
    std::thread fThread;
};

}  // namespace station
