#include "station/photo_archive.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "station/timestamp.h"
#include "support/systime.h"
#include "support/tempdir.h"

namespace {

using station::TimestampText;
using station::TPhotoArchive;

using platform::SYSTEMTIME;

using testsupport::At;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TimeCase {
    SYSTEMTIME time;
    const char *format1, *format2, *relativePath;
};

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
            const platform::TTestNoReplaceWays only(ways);
            TPhotoArchive archive(program.path);
            const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
            first = archive.Store(1, t, {'a'});
            second = archive.Store(2, t, {'b'});
            EXPECT_EQ(archive.Store(1, t, {'A'}), first);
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
        EXPECT_EQ(files, 3u) << "no temporary file stays behind";
    }
}

TEST(Archive, FilesOfAnEarlierRunAreNeverReplaced) {
    testsupport::TempDir program;
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    TPhotoArchive earlier(program.path);
    const std::string kept = earlier.Store(1, t, {'x'});
    TPhotoArchive now(program.path);
    EXPECT_EQ(now.Store(1, t, {'y'}), program / "photos/2008/3/7/9_5_2_2.jpg");
    EXPECT_EQ(ReadAll(kept), "x");
}

// Only the newest captures' files are kept in mind, so a station that runs
// for months does not grow: the newest capture still replaces its own file,
// a forgotten one is stored beside its old file.
TEST(Archive, KeepsTheNewestCapturesInMindOnly) {
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    const uint64_t last = TPhotoArchive::kCapturesKept + 1;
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
    EXPECT_EQ(archive.Store(1, timeOf(1), {'z'}), program / "photos/2008/3/7/9_0_1_2.jpg");
    EXPECT_EQ(ReadAll(program / "photos/2008/3/7/9_0_1.jpg"), "x");
}

TEST(Archive, FolderThatCannotBeMade) {
    testsupport::TempDir program;
    std::ofstream(program / "photos") << "a file in the way";
    TPhotoArchive archive(program.path);
    try {
        archive.Store(1, At(2008, 3, 7, 9, 5, 2), {1});
        ADD_FAILURE() << "the save must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create " + program / "photos/2008/3/7");
    }
}

TEST(Archive, FailedWriteKeepsTheEarlierFileWholeAndLeavesNoTemporary) {
    testsupport::TempDir program;
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    const std::string path = archive.Store(1, t, std::vector<uint8_t>(100, 'a'));
    // A file size limit stands in for a full disk: the write fails midway.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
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
        struct stat st {};
        fstat(fd, &st);
        std::string held;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Named(st.st_ino), ec))
            held += (held.empty() ? "" : " ") + e.path().filename().string();
        synced.push_back(Named(st.st_ino) + ": " + held);
        if (failWith != 0) {
            errno = failWith;
            return -1;
        }
        return fsync(fd);
    }
    // The folder of the archive with that inode, by its path.
    std::string Named(ino_t inode) const {
        for (const char* level : {"", "/photos", "/photos/2008", "/photos/2008/3", "/photos/2008/3/7"}) {
            struct stat st {};
            if (stat((program.path + level).c_str(), &st) == 0 && st.st_ino == inode) return program.path + level;
        }
        return "another folder";
    }
    testsupport::TempDir program;
    std::vector<std::string> synced;
    int failWith = 0;
    const platform::TTestFolderSync folderSync{[this](int fd) { return Synced(fd); }};
};

TEST_F(FolderSyncs, EachNameIsSyncedIntoItsFolderOnceInPlace) {
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    const std::string day = program / "photos/2008/3/7";
    archive.Store(1, t, {'a'});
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
    EXPECT_EQ(sorted, (std::vector<std::string>{both, both, day + ": 9_5_2.jpg 9_5_2_2.jpg 9_5_2_3.jpg"}))
        << "one sync per save, after the rename or link, with no temporary file left";
}

TEST_F(FolderSyncs, AFolderThatCannotBeSyncedIsAFailedSave) {
    TPhotoArchive archive(program.path);
    const SYSTEMTIME t = At(2008, 3, 7, 9, 5, 2);
    archive.Store(1, t, {'a'});
    failWith = EIO;
    for (uint64_t capture : {1, 2}) {
        try {
            archive.Store(capture, t, {'b'});
            ADD_FAILURE() << "a photo whose folder did not reach the disk is not reported stored";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(": Input/output error"), std::string::npos) << e.what();
        }
    }
    failWith = EINVAL;  // a file system that cannot sync folders at all
    EXPECT_EQ(archive.Store(3, At(2008, 3, 8, 9, 5, 2), {'c'}), program / "photos/2008/3/8/9_5_2.jpg");
}

}  // namespace
