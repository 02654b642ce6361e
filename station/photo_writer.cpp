#include "photo_writer.h"

#include <exception>
#include <optional>

namespace station {

TPhotoWriter::TPhotoWriter(TPhotoArchive archive, std::function<void()> ready)
    : fArchive(std::move(archive)), fReady(std::move(ready)) {
    if (fReady) fThread = std::thread([this] { Work(); });
}

TPhotoWriter::~TPhotoWriter() {
    if (!fThread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(fLock);
        fEnding = true;
    }
    fChanged.notify_all();
    fThread.join();
}

TPhotoWriter::TOutcome TPhotoWriter::Store(const TJob& job) {
    if (!job.Store) return {};
    try {
        return {fArchive.Store(job.CaptureId, job.Time, job.Photo), ""};
    } catch (const std::exception& e) {
        return {"", e.what()};
    } catch (...) {
        return {"", "The photo could not be stored."};
    }
}

void TPhotoWriter::Work() {
    std::unique_lock<std::mutex> g(fLock);
    for (;;) {
        // A save at once goes before the next photo waiting.
        fChanged.wait(g, [this] { return (fUnstored > 0 || fEnding) && !fSavingNow; });
        if (fUnstored == 0) return;  // ending, and every photo is stored
        // The entries not yet stored are the last ones; the oldest of them
        // stays where it is until it is finished (only finished entries
        // leave the front, and a deque keeps its elements in place as it
        // grows at the back).
        TEntry& entry = fEntries[fEntries.size() - fUnstored];
        // The archive is taken before the entry is let go: a StoreNow of the
        // same capture either marked it before, or stores after it.
        std::unique_lock<std::mutex> archive(fArchiveLock);
        std::optional<std::string> newer;
        if (entry.Superseded) newer = fArchive.StoredAs(entry.Job.CaptureId);
        g.unlock();
        TOutcome outcome = newer ? TOutcome{*newer, ""} : Store(entry.Job);
        archive.unlock();
        g.lock();
        entry.Outcome = std::move(outcome);
        entry.Job.Photo = {};
        entry.Finished = true;
        // The owner is told before the photo counts as stored, so that
        // once WaitStored returns every outcome has been announced. The
        // owner may run (and take) the entry meanwhile: it is not touched
        // again here.
        g.unlock();
        fReady();
        g.lock();
        --fUnstored;
        fChanged.notify_all();
    }
}

void TPhotoWriter::Submit(TJob job, Done done) {
    if (!fThread.joinable()) {
        TOutcome outcome;
        {
            std::lock_guard<std::mutex> archive(fArchiveLock);
            outcome = Store(job);
        }
        done(outcome);
        return;
    }
    {
        std::unique_lock<std::mutex> g(fLock);
        fChanged.wait(g, [this] { return fUnstored < kMostWaiting; });
        fEntries.push_back(TEntry{std::move(job), std::move(done), {}, false, false});
        ++fUnstored;
    }
    fChanged.notify_all();
}

TPhotoWriter::TOutcome TPhotoWriter::StoreNow(TJob job) {
    if (!fThread.joinable()) {
        std::lock_guard<std::mutex> archive(fArchiveLock);
        return Store(job);
    }
    {
        std::lock_guard<std::mutex> g(fLock);
        fSavingNow = true;
    }
    // Lets the worker go on; once this photo is stored, the older photos of
    // its capture still waiting are not written over it.
    auto done = [this, &job](bool stored) {
        {
            std::lock_guard<std::mutex> g(fLock);
            if (stored)
                for (size_t i = fEntries.size() - fUnstored; i < fEntries.size(); ++i)
                    if (fEntries[i].Job.Store && fEntries[i].Job.CaptureId == job.CaptureId)
                        fEntries[i].Superseded = true;
            fSavingNow = false;
        }
        fChanged.notify_all();
    };
    TOutcome outcome;
    try {
        // Waits for the photo being stored, if any: the worker takes no other
        // while fSavingNow holds (so the one it stores read its mark before).
        std::lock_guard<std::mutex> archive(fArchiveLock);
        outcome = Store(job);
    } catch (...) {
        done(false);
        throw;
    }
    done(job.Store && outcome.Error.empty());
    return outcome;
}

bool TPhotoWriter::RunNextFinished() {
    TEntry taken;
    {
        std::lock_guard<std::mutex> g(fLock);
        if (fEntries.empty() || !fEntries.front().Finished) return false;
        taken = std::move(fEntries.front());
        fEntries.pop_front();
    }
    taken.OnDone(taken.Outcome);
    return true;
}

void TPhotoWriter::WaitStored() {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fUnstored == 0; });
}

size_t TPhotoWriter::Pending() const {
    std::lock_guard<std::mutex> g(fLock);
    return fEntries.size();
}

}  // namespace station
