// Photos stored off the owner's thread: the order of outcomes, an owner that
// does not wait for a slow disk, the bound on photos waiting, "testsave"'s
// own outcome, errors as text, and nothing lost when the writer ends. A slow
// disk is a folder sync held until the test lets it go.
#include "station/photo_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "station/journal/sha256.h"
#include "support/systime.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using station::TPhotoArchive;
using station::TPhotoWriter;
using testsupport::At;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TPhotoWriter::TJob Job(uint64_t capture, const std::string& bytes, int second = 2) {
    TPhotoWriter::TJob job;
    job.CaptureId = capture;
    job.Time = At(2008, 3, 7, 9, 5, second);
    job.Photo = std::vector<uint8_t>(bytes.begin(), bytes.end());
    return job;
}

// Waits, a look every 5 ms, until pred holds; false after `looks` looks.
template <typename Pred>
bool Within(Pred pred, int looks = 1000) {
    for (int i = 0; i < looks; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// A disk whose folder syncs wait until the test lets them go (at most 2000
// looks of 5 ms, so a broken test cannot hang).
class HeldDisk {
public:
    HeldDisk()
        : fOverride([this](int folder) {
              std::unique_lock<std::mutex> g(fLock);
              ++fEntered;
              fChanged.notify_all();
              for (int look = 0; look < 2000 && fHeld; ++look) fChanged.wait_for(g, std::chrono::milliseconds(5));
              return fsync(folder) == 0 ? 0 : errno;
          }) {}
    void Release() {
        {
            std::lock_guard<std::mutex> g(fLock);
            fHeld = false;
        }
        fChanged.notify_all();
    }
    int Entered() {
        std::lock_guard<std::mutex> g(fLock);
        return fEntered;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fHeld = true;
    int fEntered = 0;
    platform::TTestFolderSync fOverride;
};

// A writer's `ready` that holds the writer in its telling of the first
// photo until the test lets it go: the photos handed in meanwhile wait to be
// stored. Held for at most 10 s, so a broken test cannot hang.
class HeldTelling {
public:
    std::function<void()> Ready() {
        return [this] {
            std::unique_lock<std::mutex> g(fLock);
            if (fLetGo) return;
            fTelling = true;
            fChanged.notify_all();
            fChanged.wait_for(g, std::chrono::seconds(10), [this] { return fLetGo; });
        };
    }
    // Waits until the writer is held; false after 10 s.
    bool Telling() {
        std::unique_lock<std::mutex> g(fLock);
        return fChanged.wait_for(g, std::chrono::seconds(10), [this] { return fTelling; });
    }
    void LetGo() {
        {
            std::lock_guard<std::mutex> g(fLock);
            fLetGo = true;
        }
        fChanged.notify_all();
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fTelling = false, fLetGo = false;
};

class Writer : public testing::Test {
protected:
    std::unique_ptr<TPhotoWriter> Background() {
        return std::make_unique<TPhotoWriter>(TPhotoArchive::AtRoot(archive.path), [this] { ++ready; });
    }
    std::string Photo(const std::string& name) const { return archive / ("2008/3/7/" + name); }

    testsupport::TempDir archive;
    std::atomic<int> ready{0};
};

TEST_F(Writer, OutcomesRunInTheOrderHandedInOnTheOwnersThread) {
    auto writer = Background();
    std::vector<std::string> paths;
    std::vector<std::thread::id> threads;
    auto keep = [&](const TPhotoWriter::TOutcome& outcome) {
        EXPECT_EQ(outcome.Error, "");
        paths.push_back(outcome.Path);
        threads.push_back(std::this_thread::get_id());
    };
    writer->Submit(Job(1, "a"), keep);
    writer->Submit(Job(2, "b"), keep);
    TPhotoWriter::TJob nothing;
    nothing.Store = false;
    writer->Submit(nothing, keep);
    writer->Submit(Job(3, "c"), keep);
    writer->WaitStored();
    EXPECT_EQ(writer->Pending(), 4u) << "an outcome waits until its owner runs it";
    EXPECT_EQ(ready.load(), 4) << "the owner is told of each";
    while (writer->RunNextFinished()) {
    }
    EXPECT_EQ(paths, (std::vector<std::string>{Photo("9_5_2.jpg"), Photo("9_5_2_2.jpg"), "", Photo("9_5_2_3.jpg")}));
    EXPECT_EQ(threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
    EXPECT_EQ(ReadAll(Photo("9_5_2_3.jpg")), "c");
    EXPECT_EQ(writer->Pending(), 0u);
}

TEST_F(Writer, HandingInDoesNotWaitForTheDisk) {
    HeldDisk disk;
    auto writer = Background();
    int done = 0;
    for (uint64_t capture = 1; capture <= 4; ++capture)
        writer->Submit(Job(capture, "x", static_cast<int>(capture)), [&](const TPhotoWriter::TOutcome&) { ++done; });
    // All four handed in while the first photo's sync is held.
    ASSERT_TRUE(Within([&] { return disk.Entered() == 1; }));
    EXPECT_FALSE(writer->RunNextFinished()) << "nothing is stored yet";
    EXPECT_EQ(writer->Pending(), 4u);
    disk.Release();
    writer->WaitStored();
    while (writer->RunNextFinished()) {
    }
    EXPECT_EQ(done, 4);
    EXPECT_EQ(ReadAll(Photo("9_5_4.jpg")), "x");
}

// A disk slower than the radar for 128 photos: the next photo is not
// stored and its event is recorded with why, in order, and handing it in
// never waits (the monitor behind the owner would lose the radar's events).
TEST_F(Writer, BeyondTheBoundAPhotoIsRecordedNotStoredAndNothingWaits) {
    HeldDisk disk;
    auto writer = Background();
    std::vector<std::string> errors;
    for (size_t i = 0; i <= TPhotoWriter::kMostWaiting; ++i) {
        TPhotoWriter::TJob job = Job(i + 1, "x");
        job.Record = [&errors](const TPhotoWriter::TOutcome& o) { errors.push_back(o.Error); };
        writer->Submit(std::move(job), nullptr);
    }
    EXPECT_EQ(writer->Refused(), 1u);
    EXPECT_EQ(writer->UnstoredPhotos(), TPhotoWriter::kMostWaiting);
    // An event without a picture is no photo: not refused, not counted.
    TPhotoWriter::TJob none = Job(999, "");
    none.Record = [&errors](const TPhotoWriter::TOutcome& o) { errors.push_back(o.Error); };
    writer->Submit(std::move(none), nullptr);
    EXPECT_EQ(writer->Refused(), 1u);
    EXPECT_EQ(writer->UnstoredPhotos(), TPhotoWriter::kMostWaiting);
    disk.Release();
    writer->WaitStored();
    ASSERT_EQ(errors.size(), TPhotoWriter::kMostWaiting + 2);
    EXPECT_EQ(errors.front(), "");
    EXPECT_EQ(errors[TPhotoWriter::kMostWaiting], "not stored: 128 photos were waiting for the disk")
        << "its place in order is kept";
    EXPECT_EQ(errors.back(), TPhotoWriter::kNoPicture);
}

// "testsave" does not wait for the photos waiting to be stored; an older
// photo of its capture that waits is not written over the newer one.
TEST_F(Writer, StoreNowGoesBeforeThePhotosWaitingAndKeepsTheNewestOfACapture) {
    HeldTelling held;
    TPhotoWriter writer(TPhotoArchive::AtRoot(archive.path), held.Ready());
    std::vector<std::string> paths;
    auto keep = [&](const TPhotoWriter::TOutcome& outcome) { paths.push_back(outcome.Path); };
    writer.Submit(Job(1, "first"), keep);
    ASSERT_TRUE(held.Telling());
    writer.Submit(Job(2, "second", 3), keep);
    writer.Submit(Job(3, "event", 4), keep);
    const TPhotoWriter::TOutcome saved = writer.StoreNow(Job(3, "saved again", 4));
    EXPECT_EQ(saved.Path, Photo("9_5_4.jpg"));
    EXPECT_FALSE(fs::exists(Photo("9_5_3.jpg"))) << "the photos waiting are not stored first";
    held.LetGo();
    writer.WaitStored();
    while (writer.RunNextFinished()) {
    }
    EXPECT_EQ(paths, (std::vector<std::string>{Photo("9_5_2.jpg"), Photo("9_5_3.jpg"), Photo("9_5_4.jpg")}))
        << "the event's outcome names the file its capture shares";
    EXPECT_EQ(ReadAll(Photo("9_5_4.jpg")), "saved again") << "the older photo of the capture is not written over it";
    EXPECT_EQ(ReadAll(Photo("9_5_3.jpg")), "second");
    EXPECT_EQ(writer.Pending(), 0u);
}

// A "testsave" that fails leaves the older photo of its capture that waits
// to be stored as it was: stored as usual.
TEST_F(Writer, AFailedStoreNowSupersedesNothing) {
    HeldTelling held;
    TPhotoWriter writer(TPhotoArchive::AtRoot(archive.path), held.Ready());
    std::vector<TPhotoWriter::TOutcome> outcomes;
    auto keep = [&](const TPhotoWriter::TOutcome& outcome) { outcomes.push_back(outcome); };
    writer.Submit(Job(1, "first"), keep);
    ASSERT_TRUE(held.Telling());
    writer.Submit(Job(1, "second"), keep);  // the next event of the same capture
    // The capture's file is in the way of the save: a folder stands there.
    fs::remove(Photo("9_5_2.jpg"));
    fs::create_directory(Photo("9_5_2.jpg"));
    EXPECT_NE(writer.StoreNow(Job(1, "saved")).Error, "");
    fs::remove(Photo("9_5_2.jpg"));
    held.LetGo();
    writer.WaitStored();
    while (writer.RunNextFinished()) {
    }
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].Path, Photo("9_5_2.jpg"));
    EXPECT_EQ(outcomes[1].Error, "");
    EXPECT_EQ(ReadAll(Photo("9_5_2.jpg")), "second");
}

TEST_F(Writer, ErrorsComeBackAsTextInBothWays) {
    // The archive's place is taken by a file: no folder can be made there.
    const std::string blocked = archive / "file";
    std::ofstream(blocked) << "x";
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "at once");
        TPhotoWriter writer(TPhotoArchive::AtRoot(blocked), background ? std::function<void()>([] {}) : nullptr);
        TPhotoWriter::TOutcome outcome{"?", "", ""};
        writer.Submit(Job(1, "x"), [&](const TPhotoWriter::TOutcome& o) { outcome = o; });
        writer.WaitStored();
        writer.RunNextFinished();
        EXPECT_EQ(outcome.Path, "");
        EXPECT_EQ(outcome.Error, "Cannot create " + blocked + "/2008/3/7");
        EXPECT_EQ(writer.StoreNow(Job(2, "y")).Error, "Cannot create " + blocked + "/2008/3/7");
    }
}

TEST_F(Writer, WithoutABackgroundEverythingHappensBeforeSubmitReturns) {
    TPhotoWriter writer(TPhotoArchive::AtRoot(archive.path));
    std::string path;
    writer.Submit(Job(1, "a"), [&](const TPhotoWriter::TOutcome& o) { path = o.Path; });
    EXPECT_EQ(path, Photo("9_5_2.jpg"));
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_FALSE(writer.RunNextFinished());
}

TEST_F(Writer, EndingStoresEveryPhotoHandedIn) {
    HeldDisk disk;
    bool ran = false;
    {
        auto writer = Background();
        for (uint64_t capture = 1; capture <= 3; ++capture)
            writer->Submit(Job(capture, "x", static_cast<int>(capture)), [&](const TPhotoWriter::TOutcome&) { ran = true; });
        ASSERT_TRUE(Within([&] { return disk.Entered() == 1; }));
        disk.Release();
    }
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(ReadAll(Photo("9_5_" + std::to_string(s) + ".jpg")), "x");
    EXPECT_FALSE(ran) << "outcomes nobody ran are dropped";
}

// Each job's record is made on the writer's thread once its photo is
// stored, with the hash of the bytes written, before its owner hears of it;
// the picture is encoded there too.
TEST_F(Writer, TheRecordIsMadeOnTheWritersThreadBeforeTheOwnerHears) {
    auto writer = Background();
    std::vector<std::string> seen;
    std::thread::id encodedOn, recordedOn;
    TPhotoWriter::TJob job = Job(1, "");
    job.Encode = [&] {
        encodedOn = std::this_thread::get_id();
        return std::vector<uint8_t>{'j', 'p', 'g'};
    };
    job.Record = [&](const TPhotoWriter::TOutcome& o) {
        recordedOn = std::this_thread::get_id();
        seen.push_back(o.Path + " " + o.Sha256 + " told " + std::to_string(ready.load()) + " on disk " +
                       ReadAll(o.Path));
    };
    writer->Submit(std::move(job), nullptr);
    writer->WaitStored();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Photo("9_5_2.jpg") + " " + Sha256Hex(std::string("jpg")) + " told 0 on disk jpg");
    EXPECT_NE(encodedOn, std::this_thread::get_id());
    EXPECT_NE(recordedOn, std::this_thread::get_id());
    EXPECT_EQ(ready.load(), 1);
}

// While the disk holds the first photo, the pictures behind it are encoded
// ahead, in order, and their raw copies let go: what waits for a slow disk
// is JPEGs, and each outcome is still the bytes of its own picture.
TEST_F(Writer, PicturesAreEncodedAheadWhileTheDiskHoldsAPhoto) {
    HeldDisk disk;
    auto writer = Background();
    std::mutex lock;
    std::vector<int> encoded;
    std::vector<std::weak_ptr<int>> pictures;
    std::vector<std::string> outcomes;
    for (int i = 1; i <= 4; ++i) {
        TPhotoWriter::TJob job = Job(static_cast<uint64_t>(i), "", i);
        auto picture = std::make_shared<int>(i);
        pictures.push_back(picture);
        job.Encode = [&, picture] {
            std::lock_guard<std::mutex> g(lock);
            encoded.push_back(*picture);
            return std::vector<uint8_t>(static_cast<size_t>(*picture), static_cast<uint8_t>('0' + *picture));
        };
        job.Record = [&](const TPhotoWriter::TOutcome& o) { outcomes.push_back(ReadAll(o.Path)); };
        writer->Submit(std::move(job), nullptr);
    }
    ASSERT_TRUE(Within([&] {
        std::lock_guard<std::mutex> g(lock);
        return disk.Entered() == 1 && encoded.size() == 4 && pictures.back().expired();
    }));
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(encoded, (std::vector<int>{1, 2, 3, 4}));
    }
    for (const auto& picture : pictures) EXPECT_TRUE(picture.expired()) << "a raw copy waits for the disk";
    EXPECT_EQ(writer->UnstoredPhotos(), 4u);
    disk.Release();
    writer->WaitStored();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"1", "22", "333", "4444"}));
}

// An encoder that fails is the photo's error, in its place; the jobs
// behind it are stored.
TEST_F(Writer, AFailedEncodingIsThatPhotosError) {
    auto writer = Background();
    std::vector<std::string> errors;
    for (int i = 1; i <= 3; ++i) {
        TPhotoWriter::TJob job = Job(static_cast<uint64_t>(i), "", i);
        job.Encode = [i]() -> std::vector<uint8_t> {
            if (i == 2) throw std::runtime_error("out of memory for the JPEG");
            return {'j'};
        };
        job.Record = [&](const TPhotoWriter::TOutcome& o) { errors.push_back(o.Error); };
        writer->Submit(std::move(job), nullptr);
    }
    writer->WaitStored();
    EXPECT_EQ(errors, (std::vector<std::string>{"", "out of memory for the JPEG", ""}));
}

// No picture (the camera never gave a frame): no file, not even an empty
// one, and the outcome says why.
TEST_F(Writer, NoPictureStoresNoFile) {
    for (const bool background : {false, true}) {
        TPhotoWriter writer(TPhotoArchive::AtRoot(archive.path), background ? std::function<void()>([] {}) : nullptr);
        TPhotoWriter::TOutcome outcome{"?", "", "?"};
        TPhotoWriter::TJob empty = Job(1, "");
        writer.Submit(empty, [&](const TPhotoWriter::TOutcome& o) { outcome = o; });
        writer.WaitStored();
        writer.RunNextFinished();
        EXPECT_TRUE(outcome.NoPicture());
        EXPECT_EQ(outcome.Path, "");
        EXPECT_EQ(outcome.Sha256, "");
        TPhotoWriter::TJob encoded = Job(2, "");
        encoded.Encode = [] { return std::vector<uint8_t>{}; };
        EXPECT_TRUE(writer.StoreNow(encoded).NoPicture());
    }
    EXPECT_FALSE(fs::exists(archive / "2008"));
}

// A hurried stop: the photo in hand is stored, the others are not, and each
// of them is still recorded, with why.
TEST_F(Writer, AbandonedJobsStoreNothingAndAreRecordedAllTheSame) {
    HeldDisk disk;
    auto writer = Background();
    std::vector<std::string> records;
    for (uint64_t capture = 1; capture <= 3; ++capture) {
        TPhotoWriter::TJob job = Job(capture, "x", static_cast<int>(capture));
        job.Record = [&](const TPhotoWriter::TOutcome& o) { records.push_back(o.Path + "|" + o.Error); };
        writer->Submit(std::move(job), nullptr);
    }
    ASSERT_TRUE(Within([&] { return disk.Entered() == 1; }));
    writer->Abandon("stopped");
    disk.Release();
    writer->WaitStored();
    EXPECT_EQ(records, (std::vector<std::string>{Photo("9_5_1.jpg") + "|", "|stopped", "|stopped"}));
    EXPECT_FALSE(fs::exists(Photo("9_5_2.jpg")));
}

// "testsave" while the owner has just taken the outcome of a photo whose
// writer is still telling of it: the older photo of the capture that waits
// must still not be written over the newer one.
TEST_F(Writer, StoreNowFindsTheOlderPhotoAfterTheOwnerTookAFinishedOne) {
    HeldTelling held;
    TPhotoWriter writer(TPhotoArchive::AtRoot(archive.path), held.Ready());
    writer.Submit(Job(1, "first"), [](const TPhotoWriter::TOutcome&) {});
    ASSERT_TRUE(held.Telling());
    writer.Submit(Job(1, "second"), [](const TPhotoWriter::TOutcome&) {});
    EXPECT_TRUE(writer.RunNextFinished()) << "the first is finished while its writer still tells of it";
    EXPECT_EQ(writer.StoreNow(Job(1, "saved")).Path, Photo("9_5_2.jpg"));
    held.LetGo();
    writer.WaitStored();
    EXPECT_EQ(ReadAll(Photo("9_5_2.jpg")), "saved");
}

// The retry runs while nothing waits, for as long as it says something is
// left, and not after.
TEST_F(Writer, TheRetryRunsUntilNothingIsLeft) {
    auto writer = Background();
    std::atomic<int> tries{0};
    writer->SetRetry([&] { return ++tries < 2; });
    ASSERT_TRUE(Within([&] { return tries.load() == 2; }, 1000));
    for (int look = 0; look < 5; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TPhotoWriter::kRetryMs / 4));
        EXPECT_EQ(tries.load(), 2) << "nothing is left: no more tries";
    }
    writer->SetRetry(nullptr);
}

}  // namespace
