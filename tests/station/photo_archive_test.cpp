/*
 * Tests TPhotoArchive, which saves each capture's JPEG below a program folder as
 * photos/year/month/day/h_m_s.jpg and returns the path, and tests the TimestampText formats. A
 * later capture in the same second gets _2, _3 and so on. The same capture id replaces its own
 * file, but files left by an earlier archive object are never replaced. Hooks from platform narrow
 * the rename and link ways a file system offers, and record, count or fail file and folder syncs,
 * so fallback paths and sync order can be checked. RemoveLeftovers deletes the temporary files
 * that a cut-short save leaves and returns them oldest first. Several tests fork or run a child so
 * that signals, limits and modes stay within one process.
 */
#include "station/photo_archive.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/files.h"
#include "station/timestamp.h"
#include "support/child.h"
#include "support/systime.h"
#include "support/tempdir.h"

namespace {

using station::TimestampText;
using station::TPhotoArchive;

using platform::SYSTEMTIME;

using testsupport::At;

// The file's bytes, or an empty string if it cannot be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One capture time with its expected format-1 and format-2 texts and the path Store returns,
// relative to the program folder.
struct TimeCase {
    SYSTEMTIME time;
    const char *format1, *format2, *relativePath;
};

// Neither format pads with zeros: 9:05:02 is written 9:5:2. Format 2 puts three underscores
// between date and time. Each Store uses a new id, so no case replaces another case's file.
TEST(Archive, TimestampsAndPaths) {
    const TimeCase table[] = {
        {At(2008, 3, 7, 9, 5, 2), "2008.3.7 9:5:2", "2008_3_7___9_5_2", "photos/2008/3/7/9_5_2.jpg"},
        {At(2008, 12, 31, 23, 59, 59), "2008.12.31 23:59:59", "2008_12_31___23_59_59", "photos/2008/12/31/23_59_59.jpg"},
        {At(2009, 1, 1, 0, 0, 0), "2009.1.1 0:0:0", "2009_1_1___0_0_0", "photos/2009/1/1/0_0_0.jpg"},
    };
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    uint64_t id = 0;
    for (const TimeCase& c : table) {
        EXPECT_EQ(TimestampText(1, c.time), c.format1);
        EXPECT_EQ(TimestampText(2, c.time), c.format2);
        EXPECT_EQ(archive.Store(++id, c.time, {1, 2, 3}), program / c.relativePath);
    }
}

// Three captures in 09:05:02 get 9_5_2.jpg, 9_5_2_2.jpg and 9_5_2_3.jpg, in the order they are
// stored.
TEST(Archive, AnotherCaptureInTheSameSecondGoesBeside) {
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    const std::string first = archive.Store(1, t, {'a'});
    const std::string second = archive.Store(2, t, {'b'});
    const std::string third = archive.Store(3, t, {'c'});
    EXPECT_EQ(first, program / "photos/2008/3/7/9_5_2.jpg");
    EXPECT_EQ(second, program / "photos/2008/3/7/9_5_2_2.jpg");
    EXPECT_EQ(third, program / "photos/2008/3/7/9_5_2_3.jpg");
    EXPECT_EQ(ReadAll(first), "a");
    // Saving the same capture again replaces its own file only.
    EXPECT_EQ(archive.Store(2, t, {'B'}), second);
    EXPECT_EQ(ReadAll(second), "B");
    EXPECT_EQ(ReadAll(first), "a");
}

TEST(Archive, WithoutNoReplaceRenamesOrHardLinksNothingIsReplacedEither) {
    // A file system without no-replace renames takes the hard link's way;
    // one without hard links either (FAT on a memory stick) the look's.
    for (platform::TNoReplaceWays ways : {platform::TNoReplaceWays::HardLinksOnly, platform::TNoReplaceWays::Neither}) {
        testsupport::TempDir program;
        std::string first, second;
        {
            // Only the given ways are available while only is in scope. The archive objects inside
            // this block must use the fallbacks.
            const platform::TTestNoReplaceWays only(ways);
            TPhotoArchive archive(program.path);
            const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
            first = archive.Store(1, t, {'a'});
            second = archive.Store(2, t, {'b'});
            // Capture 1 replaces its own file even without no-replace renames, as ReadAll(first)
            // == "A" confirms later.
            EXPECT_EQ(archive.Store(1, t, {'A'}), first);
            // A new archive object does not know the first run's files. Capture 1 again takes the
            // next free name, _3, instead of replacing 9_5_2.jpg.
            EXPECT_EQ(TPhotoArchive(program.path).Store(1, t, {'c'}), program / "photos/2008/3/7/9_5_2_3.jpg")
                << "a file of an earlier run is not replaced";
        }
        EXPECT_EQ(second, program / "photos/2008/3/7/9_5_2_2.jpg");
        EXPECT_EQ(ReadAll(first), "A");
        EXPECT_EQ(ReadAll(second), "b");
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(program / "photos/2008/3/7")) {
            (void)e;
            ++files;
        }
        // Three names remain, with no temporary file: 9_5_2, _2 and _3. Replacing capture 1's file
        // added none.
        EXPECT_EQ(files, 3u) << "no temporary file stays behind";
    }
}

TEST(Archive, FilesOfAnEarlierRunAreNeverReplaced) {
    testsupport::TempDir program;
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    TPhotoArchive earlier(program.path);
    const std::string kept = earlier.Store(1, t, {'x'});
    TPhotoArchive now(program.path);
    // A fresh archive object treats 9_5_2.jpg as another run's file, so the same id 1 goes beside
    // it.
    EXPECT_EQ(now.Store(1, t, {'y'}), program / "photos/2008/3/7/9_5_2_2.jpg");
    EXPECT_EQ(ReadAll(kept), "x");
}

// Only the newest captures' files are kept in mind, so a station that runs
// for months does not grow: the newest capture still replaces its own file,
// a forgotten one is stored beside its old file.
TEST(Archive, KeepsTheNewestCapturesInMindOnly) {
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    // One capture more than the archive keeps in mind, so the oldest, capture 1, drops out.
    const uint64_t last = TPhotoArchive::kCapturesKept + 1;
    // Each capture gets its own second from 09:00:00: capture 2 is 9:00:02 and capture 3600 would
    // be 10:00:00. So no two files share a name.
    auto timeOf = [](uint64_t capture) {
        return At(2008, 3, 7, 9 + static_cast<int>(capture / 3600), static_cast<int>(capture / 60 % 60),
                  static_cast<int>(capture % 60));
    };
    for (uint64_t capture = 1; capture <= last; ++capture) archive.Store(capture, timeOf(capture), {'x'});
    EXPECT_EQ(archive.StoredAs(1), std::nullopt);
    EXPECT_EQ(archive.StoredAs(2), program / "photos/2008/3/7/9_0_2.jpg");
    const std::string newest = archive.Store(last, timeOf(last), {'y'});
    EXPECT_EQ(archive.StoredAs(last), newest);
    EXPECT_EQ(ReadAll(newest), "y") << "replaced its own file";
    // The forgotten capture 1 no longer owns 9_0_1.jpg, so its new photo is stored beside it and
    // the old file keeps "x".
    EXPECT_EQ(archive.Store(1, timeOf(1), {'z'}), program / "photos/2008/3/7/9_0_1_2.jpg");
    EXPECT_EQ(ReadAll(program / "photos/2008/3/7/9_0_1.jpg"), "x");
}

TEST(Archive, FolderThatCannotBeMade) {
    testsupport::TempDir program;
    // A regular file named photos keeps every folder below it from being made.
    std::ofstream(program / "photos") << "a file in the way";
    TPhotoArchive archive(program.path);
    try {
        archive.Store(1, At(2008, 3, 7, 9, 5, 2), {1});
        ADD_FAILURE() << "the save must fail";
    } catch (const std::runtime_error& e) {
        // The message names the day folder Store could not create, not the photos file that was in
        // the way.
        EXPECT_EQ(std::string(e.what()), "Cannot create " + program / "photos/2008/3/7");
    }
}

TEST(Archive, FailedWriteKeepsTheEarlierFileWholeAndLeavesNoTemporary) {
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    // 100 bytes fit under the later 1000-byte limit. The 5000-byte photos do not, so their writes
    // fail partway.
    const std::string path = archive.Store(1, t, std::vector<uint8_t>(100, 'a'));
    // A file size limit stands in for a full disk: the write fails midway.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that crossing the limit is a write error, not the end of the test
    // process. The old handler and limit are restored before the checks.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    // Both a replacement of capture 1 and a new capture 2 fail. Afterwards the earlier file is
    // whole and the folder holds nothing else.
    EXPECT_THROW(archive.Store(1, t, std::vector<uint8_t>(5000, 'b')), std::runtime_error);
    EXPECT_THROW(archive.Store(2, t, std::vector<uint8_t>(5000, 'c')), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadAll(path), std::string(100, 'a'));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(program / "photos/2008/3/7")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary or partial file stays behind";
}

// Records each folder sync: which folder (by inode) and what it held then.
class FolderSyncs : public testing::Test {
protected:
    // Each sync of a folder: recorded, then made or failed.
    int Synced(int fd) {
        // Only the descriptor is known, so the folder is found by its inode. Its names are listed
        // at the moment of the sync, so a test can see whether the new photo's name was already in
        // place.
        struct stat st {};
        fstat(fd, &st);
        std::string held;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Named(st.st_ino), ec))
            held += (held.empty() ? "" : " ") + e.path().filename().string();
        synced.push_back(Named(st.st_ino) + ": " + held);
        // A non-zero failWith makes the sync fail with that errno without reaching fsync.
        if (failWith != 0) {
            errno = failWith;
            return -1;
        }
        return fsync(fd);
    }
    // The folder of the archive with that inode, by its path.
    std::string Named(ino_t inode) const {
        // Only the folders on the path to the 2008/3/7 day are checked. Any other folder is
        // reported as "another folder".
        for (const char* level : {"", "/photos", "/photos/2008", "/photos/2008/3", "/photos/2008/3/7"}) {
            struct stat st {};
            if (stat((program.path + level).c_str(), &st) == 0 && st.st_ino == inode) return program.path + level;
        }
        return "another folder";
    }
    testsupport::TempDir program;
    std::vector<std::string> synced;
    int failWith = 0;
    int fileSyncs = 0;  // syncs of a written file's data
    // For as long as the fixture lives, every folder sync goes through Synced and every file-data
    // sync is counted. program is declared first, so it exists before either hook.
    const platform::TTestFolderSync folderSync{[this](int fd) { return Synced(fd); }};
    const platform::TTestFileSync fileSync{[this](int fd) {
        ++fileSyncs;
        return fsync(fd);
    }};
};

// A capture whose second already has photos is written once, whatever
// name it gets: only the name is tried again, not the whole photo.
TEST_F(FolderSyncs, EachCaptureIsWrittenAndSyncedOnceWhateverNameItGets) {
    TPhotoArchive archive(program.path);
    const std::vector<uint8_t> photo(200000, 'p');
    int second = 0;
    // Each set of ways gets its own second. The first Store of that second makes the folders and
    // takes the plain name, and captures 2 to 5 then collide with the names before them.
    for (platform::TNoReplaceWays ways :
         {platform::TNoReplaceWays::Any, platform::TNoReplaceWays::HardLinksOnly, platform::TNoReplaceWays::Neither}) {
        const platform::TTestNoReplaceWays only(ways);
        const SYSTEMTIME t = At(2008, 3, 7, 9, 5, ++second);
        archive.Store(100 * second, t, photo);  // makes the folders
        for (int k = 2; k <= 5; ++k) {
            synced.clear();
            fileSyncs = 0;
            const std::string name = "9_5_" + std::to_string(second) + "_" + std::to_string(k) + ".jpg";
            EXPECT_EQ(archive.Store(100 * second + k, t, photo), program / ("photos/2008/3/7/" + name));
            // Exactly one data sync and one folder sync per save show that a name clash retries
            // only the naming, not the write of the 200000 bytes.
            EXPECT_EQ(fileSyncs, 1) << "capture " << k << " of its second, ways " << static_cast<int>(ways);
            EXPECT_EQ(synced.size(), 1u) << "capture " << k << " of its second, ways " << static_cast<int>(ways);
        }
    }
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(program / "photos/2008/3/7")) {
        EXPECT_EQ(e.path().extension(), ".jpg") << "no temporary file stays behind: " << e.path();
        ++files;
    }
    // Three sets of ways times five photos each: fifteen files, all .jpg.
    EXPECT_EQ(files, 15u);
}

TEST_F(FolderSyncs, EachNameIsSyncedIntoItsFolderOnceInPlace) {
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    const std::string day = program / "photos/2008/3/7";
    archive.Store(1, t, {'a'});
    // The first save syncs each newly made folder's parent, top down, then syncs the day folder
    // once the photo holds its name.
    EXPECT_EQ(synced, (std::vector<std::string>{program.path + ": photos", program / "photos: 2008",
                                                program / "photos/2008: 3", program / "photos/2008/3: 7",
                                                day + ": 9_5_2.jpg"}))
        << "every folder made for the first photo, then the photo's own folder";
    synced.clear();
    archive.Store(2, t, {'b'});  // put beside the first
    archive.Store(2, t, {'B'});  // its own file replaced
    {
        const platform::TTestNoReplaceWays noLinks(platform::TNoReplaceWays::Neither);
        archive.Store(3, t, {'c'});  // renamed into a free name
    }
    const std::string both = day + ": 9_5_2.jpg 9_5_2_2.jpg";
    // Directory listing order depends on the file system, so the names in each record are sorted
    // before comparing.
    std::vector<std::string> sorted = synced;
    for (std::string& s : sorted) {
        // directory order is the file system's; compare the names as a set
        std::vector<std::string> names;
        std::istringstream in(s.substr(s.find(": ") + 2));
        for (std::string n; in >> n;) names.push_back(n);
        std::sort(names.begin(), names.end());
        s = s.substr(0, s.find(": ") + 2);
        for (size_t i = 0; i < names.size(); ++i) s += (i ? " " : "") + names[i];
    }
    // Three saves give three syncs. Each time the day folder already held the final names and no
    // temporary file.
    EXPECT_EQ(sorted, (std::vector<std::string>{both, both, day + ": 9_5_2.jpg 9_5_2_2.jpg 9_5_2_3.jpg"}))
        << "one sync per save, after the rename or link, with no temporary file left";
}

TEST_F(FolderSyncs, AFolderThatCannotBeSyncedIsAFailedSave) {
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    archive.Store(1, t, {'a'});
    failWith = EIO;
    // With EIO, both the replacement of capture 1 and a new capture 2 are failed saves, with the
    // system's error text in the message.
    for (uint64_t capture : {1, 2}) {
        try {
            archive.Store(capture, t, {'b'});
            ADD_FAILURE() << "a photo whose folder did not reach the disk is not reported stored";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(": Input/output error"), std::string::npos) << e.what();
        }
    }
    // EINVAL is taken as folders that cannot be synced at all, so the save on a new day, whose
    // folders are all new, succeeds.
    failWith = EINVAL;  // a file system that cannot sync folders at all
    EXPECT_EQ(archive.Store(3, At(2008, 3, 8, 9, 5, 2), {'c'}), program / "photos/2008/3/8/9_5_2.jpg");
}

// What saves cut short leave in the archive, and what only looks like it.
class Leftovers : public testing::Test {
protected:
    // A file below the archive's root, with the folders it needs.
    std::string Put(const std::string& relative) {
        // Paths are below photos/, so relative names start at the year folder.
        const std::string path = program / ("photos/" + relative);
        std::filesystem::create_directories(platform::ParentFolder(path));
        std::ofstream(path) << "x";
        return path;
    }
    // lstat does not follow links, so a symbolic link counts as standing even when its target does
    // not.
    static bool Stands(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
    testsupport::TempDir program;
    testsupport::TempDir elsewhere;
};

TEST_F(Leftovers, OnlyTheArchivesOwnTemporaryFilesAreRemoved) {
    const std::string day = "2008/3/7/";
    // Each of these differs from a temporary file's name in one way: leading zeros, a count of 0
    // or 1, an hour of 24, a minute or second of 60, a tail of five or seven characters or with
    // punctuation, uppercase JPG, or an extra part. The entries after the inner comment have a
    // correct file name but sit outside a year/month/day folder with unpadded valid numbers.
    const std::vector<std::string> lookAlike = {
        day + "9_5_2.jpg", day + "9_5_2_2.jpg", day + "notes.txt",
        day + "09_5_2.jpg.abcdef", day + "9_05_2.jpg.abcdef", day + "9_5_2_02.jpg.abcdef",
        day + "9_5_2_1.jpg.abcdef", day + "9_5_2_0.jpg.abcdef", day + "9_5.jpg.abcdef",
        day + "9_5_2_2_2.jpg.abcdef", day + "24_0_0.jpg.abcdef", day + "9_60_0.jpg.abcdef",
        day + "9_5_60.jpg.abcdef", day + "_5_2.jpg.abcdef", day + "9__2.jpg.abcdef",
        day + "9_5_+2.jpg.abcdef", day + "x9_5_2.jpg.abcdef", day + ".9_5_2.jpg.abcdef",
        day + "9_5_2.jpg.abcde", day + "9_5_2.jpg.abcdefg", day + "9_5_2.jpg.abc-ef",
        day + "9_5_2.jpg.abc.ef", day + "9_5_2.jpg.", day + "9_5_2.JPG.abcdef",
        day + "9_5_2.jpeg.abcdef", day + "9_5_2.jpgXabcdef", day + "9_5_2.jpg.abcdef.bak",
        // the right name outside a day folder of the archive
        "9_5_2.jpg.abcdef", "2008/9_5_2.jpg.abcdef", "2008/3/9_5_2.jpg.abcdef",
        "2008/3/07/9_5_2.jpg.abcdef", "2008/03/7/9_5_2.jpg.abcdef", "02008/3/7/9_5_2.jpg.abcdef",
        "2008/13/1/9_5_2.jpg.abcdef", "2008/3/32/9_5_2.jpg.abcdef", "2008/0/7/9_5_2.jpg.abcdef",
        "old/3/7/9_5_2.jpg.abcdef", day + "sub/9_5_2.jpg.abcdef",
    };
    std::vector<std::string> kept;
    for (const std::string& relative : lookAlike) kept.push_back(Put(relative));
    // Not regular files: a symbolic link, a folder, a pipe.
    std::ofstream(elsewhere / "target.jpg.abcdef") << "someone else's";
    // A link, a folder and a pipe with valid temporary names are kept. Only regular files are
    // removed.
    kept.push_back(program / "photos/2008/3/7/9_5_3.jpg.abcdef");
    ASSERT_EQ(symlink((elsewhere / "target.jpg.abcdef").c_str(), kept.back().c_str()), 0);
    kept.push_back(Put(day + "9_5_4.jpg.abcdef/inside"));
    kept.push_back(program / "photos/2008/3/7/9_5_4.jpg.abcdef");
    kept.push_back(program / "photos/2008/3/7/9_5_5.jpg.abcdef");
    ASSERT_EQ(mkfifo(kept.back().c_str(), 0644), 0);
    // Folders of the archive's names that lead elsewhere are not followed.
    std::filesystem::create_directories(elsewhere / "day");
    std::ofstream(elsewhere / "day/9_5_2.jpg.abcdef") << "x";
    // 2008/3/8 and 2010 are links that lead outside the archive. Through 2010, elsewhere/3/7 looks
    // like a day folder, and its file must still stand.
    ASSERT_EQ(symlink((elsewhere / "day").c_str(), (program / "photos/2008/3/8").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.path.c_str(), (program / "photos/2010").c_str()), 0);
    std::filesystem::create_directories(elsewhere / "3/7");
    std::ofstream(elsewhere / "3/7/9_5_2.jpg.abcdef") << "x";
    kept.push_back(elsewhere / "target.jpg.abcdef");
    kept.push_back(elsewhere / "day/9_5_2.jpg.abcdef");
    kept.push_back(elsewhere / "3/7/9_5_2.jpg.abcdef");

    const std::vector<std::string> ours = {
        Put("2009/1/1/0_0_0.jpg.a1b2c3"),      Put(day + "23_59_59_12.jpg.aBcDeF"), Put(day + "10_0_0.jpg.zzzzzz"),
        Put("2008/12/31/0_0_0.jpg.ZZZZZZ"),    Put(day + "9_5_2_2.jpg.000000"),     Put(day + "9_5_2.jpg.Ab3xYz"),
    };
    // Times and dates compare as numbers, not text: 9_5_2 comes before 10_0_0 even though "1"
    // sorts before "9", and 2008/12/31 before 2009/1/1. Counts follow the same rule, so 9_5_2
    // comes before 9_5_2_2.
    const std::vector<std::string> inOrder = {ours[5], ours[4], ours[2], ours[1], ours[3], ours[0]};

    TPhotoArchive archive(program.path);
    EXPECT_EQ(archive.RemoveLeftovers(), inOrder) << "oldest day and time first";
    for (const std::string& path : ours) EXPECT_FALSE(Stands(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(Stands(path)) << "left alone: " << path;
    // Nothing is left to remove, so a second pass returns an empty list.
    EXPECT_EQ(archive.RemoveLeftovers(), std::vector<std::string>{});
}

TEST_F(Leftovers, AnArchiveNotMadeYetHasNone) {
    // With no photos folder at all there is nothing to find, and no exception.
    EXPECT_EQ(TPhotoArchive(program.path).RemoveLeftovers(), std::vector<std::string>{});
}

// A station killed during a save leaves its temporary file; the next start
// finds exactly that file, whichever save it was.
struct KilledSave {
    const char* name;
    std::vector<uint64_t> before;  // captures stored first, all in one second
    uint64_t dying;                // the capture whose save is cut short
    const char* leftoverOf;        // the temporary file's name before its six letters
};

class KilledSaves : public testing::TestWithParam<KilledSave> {};

TEST_P(KilledSaves, LeaveAFileTheNextStartRemoves) {
    // The child stores the earlier captures, then a file-sync hook kills it with SIGKILL once the
    // dying photo's data is written, before it gets its name. The parent checks that the child
    // really died that way.
    const KilledSave& c = GetParam();
    testsupport::TempDir program;
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TPhotoArchive archive(program.path);
        for (uint64_t capture : c.before) archive.Store(capture, t, {'a'});
        // Killed once the photo is written, before it has its name.
        const platform::TTestFileSync dies([](int) { return raise(SIGKILL); });
        archive.Store(c.dying, t, std::vector<uint8_t>(1000, 'b'));
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Exactly one leftover is found: the expected prefix followed by six characters.
    const std::vector<std::string> removed = TPhotoArchive(program.path).RemoveLeftovers();
    ASSERT_EQ(removed.size(), 1u);
    const std::string prefix = program / ("photos/2008/3/7/" + std::string(c.leftoverOf));
    EXPECT_EQ(removed[0].substr(0, prefix.size()), prefix);
    EXPECT_EQ(removed[0].size(), prefix.size() + 6);
    size_t photos = 0;
    for (const auto& e : std::filesystem::directory_iterator(program / "photos/2008/3/7")) {
        EXPECT_EQ(ReadAll(e.path()), "a") << "the photos stay: " << e.path();
        ++photos;
    }
    // Only the earlier photos remain, all with "a". Their count is the number of distinct ids, so
    // {1, 2} gives two.
    EXPECT_EQ(photos, std::set<uint64_t>(c.before.begin(), c.before.end()).size());
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, KilledSaves,
    testing::Values(KilledSave{"FirstCaptureOfItsSecond", {}, 1, "9_5_2.jpg."},
                    KilledSave{"AnotherCaptureOfTheSecond", {1, 2}, 3, "9_5_2.jpg."},
                    KilledSave{"TheSameCaptureAgain", {1, 2}, 2, "9_5_2_2.jpg."}),
    [](const testing::TestParamInfo<KilledSave>& info) { return std::string(info.param.name); });

// A leftover in a folder the operator may not change stays, and is not
// reported removed.
TEST_F(Leftovers, OneThatCannotBeRemovedIsNotReported) {
    // The day folder is made read-only so the unprivileged child cannot unlink the leftover. Its
    // mode is restored afterwards so the temporary folder can be removed.
    chmod(program.path.c_str(), 0755);  // the unprivileged user may enter
    const std::string leftover = Put("2008/3/7/9_5_2.jpg.abcdef");
    chmod((program / "photos/2008/3/7").c_str(), 0555);
    const testsupport::ChildResult result = testsupport::RunInChild(
        [&] {
            std::string removed;
            for (const std::string& path : TPhotoArchive(program.path).RemoveLeftovers()) removed += path + "\n";
            return removed;
        },
        true);
    chmod((program / "photos/2008/3/7").c_str(), 0755);
    ASSERT_TRUE(result.exited);
    // A file that could not be deleted is not in the returned list, and it still stands.
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(Stands(leftover));
}

}  // namespace
