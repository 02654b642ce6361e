#include "photo_writer.h"

#include <exception>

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
        fChanged.wait(g, [this] { return fUnstored > 0 || fEnding; });
        if (fUnstored == 0) return;  // ending, and every photo is stored
        // The entries not yet stored are the last ones; the oldest of them
        // stays where it is until it is finished (only finished entries
        // leave the front, and a deque keeps its elements in place as it
        // grows at the back).
        TEntry& entry = fEntries[fEntries.size() - fUnstored];
        g.unlock();
        TOutcome outcome = Store(entry.Job);
        g.lock();
        entry.Outcome = std::move(outcome);
        entry.Job.Photo = {};
        entry.Finished = true;
        // The owner is told before the photo counts as stored, so that
        // once WaitStored returns every outcome has been announced. The
        // owner may run (and take) the entry meanwhile: it is not touched
        // again here.
        if (!entry.Direct) {
            g.unlock();
            fReady();
            g.lock();
        }
        --fUnstored;
        fChanged.notify_all();
    }
}

void TPhotoWriter::Submit(TJob job, Done done) {
    if (!fThread.joinable()) {
        done(Store(job));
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
    if (!fThread.joinable()) return Store(job);
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fUnstored < kMostWaiting; });
    fEntries.push_back(TEntry{std::move(job), nullptr, {}, true, false});
    TEntry& entry = fEntries.back();
    ++fUnstored;
    fChanged.notify_all();
    fChanged.wait(g, [&entry] { return entry.Finished; });
    // Left in its place, taken: RunNextFinished passes over it.
    return entry.Outcome;
}

bool TPhotoWriter::RunNextFinished() {
    TEntry taken;
    {
        std::lock_guard<std::mutex> g(fLock);
        while (!fEntries.empty() && fEntries.front().Finished && fEntries.front().Direct) fEntries.pop_front();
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
    size_t pending = 0;
    for (const TEntry& entry : fEntries)
        if (!entry.Direct) ++pending;
    return pending;
}

}  // namespace station
