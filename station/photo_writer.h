// Each speed event's record job, off the main thread. Storing a photo
// syncs it to the disk, and so does writing its row in the journal; a busy
// or slow disk can take a second and more for one sync. Done on the main
// thread, that holds up the event monitor, which waits for each action it
// hands over while the radar's messages collect in the receive window; the
// next speed message then clears the window, and the events that waited in
// it are lost. The writer takes each job and runs it on a thread of its
// own, one at a time in the order they were handed in: it encodes the
// picture (when the job carries an encoder), stores the photo, hashes the
// bytes it wrote, and then runs the job's record (the journal's row, which
// is durable when it returns). Only then is the job finished.
//
// The pictures are encoded ahead, in order, on a thread of their own, while
// the writer waits for the disk: a job waiting for a slow disk holds its
// JPEG, not the picture's raw copy, and the copies' memory is used again
// for the next pictures instead of growing with the disk's backlog. The
// writer encodes a job itself when it gets there first.
//
// The outcome of each job waits until its owner runs it (RunNextFinished,
// on the owner's thread), in the order handed in; the writer only says that
// one is ready, through `ready`, from its own thread. WaitStored waits until
// every job handed in is done, so an owner that closes runs what is left
// and loses none; Abandon lets a hurried owner end after the photo in hand,
// the jobs not yet begun recording why their photo was not stored. At most
// kMostWaiting jobs wait (25 s of events at 5 a second, a few tens of MB of
// JPEGs at most); a photo beyond them is not stored, and its job records why: the
// owner, and the radar's monitor behind it, never wait for the disk.
//
// A job without a picture (an encoder that gives no bytes: the camera gave
// no frame) stores no file; its outcome says "no picture".
//
// "testsave" stores at once (StoreNow), on the owner's thread, and waits at
// most for the one photo being stored, not for those waiting behind it. A
// photo of the same capture handed in earlier and not yet stored is older
// than the one saved now: it is not written over the newer one, and its
// outcome names the file they share.
//
// While nothing waits, the writer runs its retry (SetRetry) now and then
// for as long as it says that something is left to retry: the journal's
// rows that could not be written yet.
//
// Without `ready` nothing runs in the background: a job runs on the
// caller's thread and its outcome runs at once (the flow's own tests and
// the benches work so).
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

    struct TOutcome;
    // A photo to store under capture `CaptureId` taken at `Time`: the JPEG
    // data in Photo, or made by Encode on the writer's thread when it is
    // set. With Store false nothing is stored, and the job only keeps its
    // place in order. Record, when set, runs on the writer's thread once the
    // photo is stored or has failed, before the job counts as done.
    struct TJob {
        uint64_t CaptureId = 0;
        platform::SYSTEMTIME Time{};
        std::vector<uint8_t> Photo;
        bool Store = true;
        std::function<std::vector<uint8_t>()> Encode;
        std::function<void(const TOutcome&)> Record;
    };
    // The stored photo's path and the SHA-256 of the bytes written (lower
    // case hex), or why it could not be stored (the archive's error text,
    // or kNoPicture); all empty when nothing was to be stored.
    struct TOutcome {
        std::string Path;
        std::string Error;
        std::string Sha256;
        bool NoPicture() const { return Error == kNoPicture; }
    };
    static constexpr const char* kNoPicture = "no picture";
    // How the error of a photo not stored (refused beyond kMostWaiting, or
    // abandoned by a hurried stop) begins.
    static constexpr const char* kNotStored = "not stored:";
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
    // Waits at most `ms` milliseconds for a job to be done; true once none
    // is left to store.
    bool WaitStoredFor(int ms);
    // The jobs not yet begun store no photo: each records `why` as its
    // error. The job in hand goes on.
    void Abandon(const std::string& why);
    // Jobs handed in whose outcome has not run yet.
    size_t Pending() const;
    // Jobs handed in and not yet done (stored and recorded), and those of
    // them that store a photo.
    size_t Unstored() const;
    size_t UnstoredPhotos() const;
    // Photos not stored because kMostWaiting waited already.
    size_t Refused() const;
    // Run on the writer's thread every kRetryMs while nothing waits, for as
    // long as it returns true (and again after each job); nullptr for none.
    // Returns once a retry under way has ended, so what it calls may go.
    void SetRetry(std::function<bool()> retry);
    static constexpr int kRetryMs = 1000;

private:
    struct TEntry {
        TJob Job;
        Done OnDone;
        TOutcome Outcome;
        bool Superseded = false;  // a newer photo of its capture was saved at once
        bool Finished = false;
        bool Begun = false;       // the worker has taken it
        std::string Abandoned;    // why it stores nothing: the owner ended first
        bool Encoding = false;    // the encoder has its picture now
        bool Picture = false;     // it came with a picture to store (an encoder or bytes)
        std::string EncodeError;  // why the encoder made no JPEG of it
    };
    // Stores with fArchiveLock held; the job's picture, once encoded, is
    // its Photo.
    TOutcome Store(TJob& job);
    void Work();
    // Encodes the pictures of the jobs waiting, oldest first.
    void EncodeAhead();
    // With fLock held: the next job whose picture is to be encoded, or null.
    TEntry* NextToEncode();
    size_t UnstoredPhotosHeld() const;  // with fLock held

    std::mutex fArchiveLock;  // the archive, used by the worker and by StoreNow
    TPhotoArchive fArchive;
    std::function<void()> fReady;
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<TEntry> fEntries;  // in the order handed in; the finished ones at the front
    size_t fUnstored = 0;         // entries not yet stored
    bool fEnding = false;
    bool fSavingNow = false;      // StoreNow is under way (on the owner's thread only)
    size_t fRefused = 0;
    std::function<bool()> fRetry;
    bool fRetryDue = false;       // the retry said something is left
    bool fRetrying = false;       // the retry runs now, outside the lock
    std::thread fThread;
    std::thread fEncoder;
};

}  // namespace station
