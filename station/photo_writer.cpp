#include "photo_writer.h"

#include <chrono>
#include <exception>
#include <optional>

#include "station/journal/sha256.h"

namespace station {

TPhotoWriter::TPhotoWriter(TPhotoArchive archive, std::function<void()> ready)
    : fArchive(std::move(archive)), fReady(std::move(ready)) {
    if (!fReady) return;
    fThread = std::thread([this] { Work(); });
    fEncoder = std::thread([this] { EncodeAhead(); });
}

TPhotoWriter::~TPhotoWriter() {
    if (!fThread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(fLock);
        fEnding = true;
    }
    fChanged.notify_all();
    fThread.join();
    fEncoder.join();
}

TPhotoWriter::TOutcome TPhotoWriter::Store(TJob& job) {
    if (!job.Store) return {};
    try {
        // A picture not encoded ahead is encoded here, off the owner's
        // thread, and its copy let go at once; the bytes encoded are the
        // bytes written, so their hash is the file's.
        if (job.Encode) {
            std::function<std::vector<uint8_t>()> encode = std::move(job.Encode);
            job.Encode = nullptr;
            job.Photo = encode();
        }
        const std::vector<uint8_t>& photo = job.Photo;
        if (photo.empty()) return {"", kNoPicture, ""};
        std::string path = fArchive.Store(job.CaptureId, job.Time, photo);
        return {std::move(path), "", Sha256Hex(photo.data(), photo.size())};
    } catch (const std::exception& e) {
        return {"", e.what(), ""};
    } catch (...) {
        return {"", "The photo could not be stored.", ""};
    }
}

void TPhotoWriter::Work() {
    std::unique_lock<std::mutex> g(fLock);
    for (;;) {
        // A save at once goes before the next job waiting, and so does the
        // encoding of its picture under way. With nothing to do, a retry
        // that has something left runs now and then.
        const auto due = [this] {
            if (fSavingNow) return false;
            if (fUnstored == 0) return fEnding;
            return !fEntries[fEntries.size() - fUnstored].Encoding;
        };
        if (fRetry && fRetryDue) {
            if (!fChanged.wait_for(g, std::chrono::milliseconds(kRetryMs), due)) {
                std::function<bool()> retry = fRetry;
                fRetrying = true;
                g.unlock();
                const bool left = retry();
                g.lock();
                fRetrying = false;
                fRetryDue = left;
                fChanged.notify_all();
                continue;
            }
        } else {
            // A retry set meanwhile wakes the writer to take it up.
            fChanged.wait(g, [&] { return due() || (fRetry && fRetryDue); });
            if (!due()) continue;
        }
        if (fUnstored == 0) return;  // ending, and every job is done
        // The entries not yet stored are the last ones; the oldest of them
        // stays where it is until it is finished (only finished entries
        // leave the front, and a deque keeps its elements in place as it
        // grows at the back).
        TEntry& entry = fEntries[fEntries.size() - fUnstored];
        // The archive is taken before the entry is let go: a StoreNow of the
        // same capture either marked it before, or stores after it.
        std::unique_lock<std::mutex> archive(fArchiveLock);
        entry.Begun = true;
        std::optional<TOutcome> known;
        if (!entry.Abandoned.empty()) {
            known = TOutcome{"", entry.Abandoned, ""};
        } else if (entry.Superseded) {
            if (const std::optional<std::string> newer = fArchive.StoredAs(entry.Job.CaptureId))
                known = TOutcome{*newer, "", ""};
        }
        if (!known && !entry.EncodeError.empty()) known = TOutcome{"", entry.EncodeError, ""};
        g.unlock();
        TOutcome outcome = known ? *known : Store(entry.Job);
        archive.unlock();
        // The record of the job is made before anyone hears of it: the row
        // is durable when its entry shows the photo stored.
        if (entry.Job.Record) {
            try {
                entry.Job.Record(outcome);
            } catch (...) {
                // A record keeper keeps its own failures; the writer goes on.
            }
        }
        g.lock();
        entry.Outcome = std::move(outcome);
        entry.Job.Photo = {};
        entry.Job.Encode = nullptr;
        entry.Job.Record = nullptr;
        entry.Finished = true;
        fRetryDue = true;
        // The owner is told before the job counts as done, so that once
        // WaitStored returns every outcome has been announced. The owner may
        // run (and take) the entry meanwhile: it is not touched again here.
        g.unlock();
        fReady();
        g.lock();
        --fUnstored;
        fChanged.notify_all();
    }
}

TPhotoWriter::TEntry* TPhotoWriter::NextToEncode() {
    // (While the writer tells the owner of a job just finished, the owner
    // may have taken it before it stops counting as unstored.)
    const size_t first = fEntries.size() > fUnstored ? fEntries.size() - fUnstored : 0;
    for (size_t i = first; i < fEntries.size(); ++i) {
        TEntry& entry = fEntries[i];
        if (!entry.Begun && entry.Job.Store && entry.Job.Encode && entry.Abandoned.empty()) return &entry;
    }
    return nullptr;
}

void TPhotoWriter::EncodeAhead() {
    std::unique_lock<std::mutex> g(fLock);
    for (;;) {
        TEntry* entry = nullptr;
        fChanged.wait(g, [&] {
            entry = NextToEncode();
            return entry || (fEnding && fUnstored == 0);
        });
        if (!entry) return;
        // The entry stays where it is until the writer has stored it, and
        // the writer takes it only once its encoding is over.
        std::function<std::vector<uint8_t>()> encode = std::move(entry->Job.Encode);
        entry->Job.Encode = nullptr;
        entry->Encoding = true;
        g.unlock();
        std::vector<uint8_t> photo;
        std::string error;
        try {
            photo = encode();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "The photo could not be stored.";
        }
        encode = nullptr;  // the picture's copy is let go here
        g.lock();
        entry->Job.Photo = std::move(photo);
        entry->EncodeError = std::move(error);
        entry->Encoding = false;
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
        if (job.Record) job.Record(outcome);
        if (done) done(outcome);
        return;
    }
    {
        std::lock_guard<std::mutex> g(fLock);
        // A disk slower than the radar for that long: the owner (the main
        // thread, and the monitor waiting on it) is not held up; the photo
        // is not stored, and its event is recorded with why, in order.
        std::string refused;
        if (job.Store && (job.Encode || !job.Photo.empty()) && UnstoredPhotosHeld() >= kMostWaiting) {
            refused = "not stored: " + std::to_string(kMostWaiting) + " photos were waiting for the disk";
            job.Store = false;
            job.Photo = {};
            job.Encode = nullptr;
            ++fRefused;
        }
        TEntry entry;
        entry.Picture = job.Store && (job.Encode || !job.Photo.empty());
        entry.Job = std::move(job);
        entry.OnDone = std::move(done);
        entry.Abandoned = std::move(refused);
        fEntries.push_back(std::move(entry));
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
    // its capture still waiting are not written over it. The worker may be
    // finishing the oldest of them: it is found by its place, not by count.
    auto done = [this, &job](bool stored) {
        {
            std::lock_guard<std::mutex> g(fLock);
            if (stored)
                for (TEntry& entry : fEntries)
                    if (!entry.Finished && entry.Job.Store && entry.Job.CaptureId == job.CaptureId)
                        entry.Superseded = true;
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
    if (taken.OnDone) taken.OnDone(taken.Outcome);
    return true;
}

void TPhotoWriter::WaitStored() {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fUnstored == 0; });
}

bool TPhotoWriter::WaitStoredFor(int ms) {
    std::unique_lock<std::mutex> g(fLock);
    const size_t before = fUnstored;
    fChanged.wait_for(g, std::chrono::milliseconds(ms), [this, before] { return fUnstored != before; });
    return fUnstored == 0;
}

void TPhotoWriter::Abandon(const std::string& why) {
    std::lock_guard<std::mutex> g(fLock);
    // The entry in hand goes on; those not begun wait, and store nothing.
    for (TEntry& entry : fEntries)
        if (!entry.Begun && entry.Picture) entry.Abandoned = why;
}

size_t TPhotoWriter::Pending() const {
    std::lock_guard<std::mutex> g(fLock);
    return fEntries.size();
}

size_t TPhotoWriter::Unstored() const {
    std::lock_guard<std::mutex> g(fLock);
    return fUnstored;
}

size_t TPhotoWriter::UnstoredPhotos() const {
    std::lock_guard<std::mutex> g(fLock);
    return UnstoredPhotosHeld();
}

size_t TPhotoWriter::Refused() const {
    std::lock_guard<std::mutex> g(fLock);
    return fRefused;
}

size_t TPhotoWriter::UnstoredPhotosHeld() const {
    size_t n = 0;
    for (const TEntry& entry : fEntries) n += !entry.Finished && entry.Picture && entry.Abandoned.empty();
    return n;
}

void TPhotoWriter::SetRetry(std::function<bool()> retry) {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return !fRetrying; });
    fRetry = std::move(retry);
    fRetryDue = fRetry != nullptr;
    fChanged.notify_all();
}

}  // namespace station
