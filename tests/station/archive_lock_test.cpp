// One station per photo archive. The lock is the system's advisory lock on
// the archive's root folder: it conflicts between two opens of the folder
// even in one process, which the tests use, and between processes, which
// the station needs. The folder checks also run as an unprivileged user:
// root may make folders anywhere.
#include "station/archive_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

using station::TArchiveLock;
using State = TArchiveLock::TState;

constexpr uid_t kNobody = 65534;

const char* Named(State state) {
    switch (state) {
        case State::Held: return "held";
        case State::Busy: return "busy";
        case State::Failed: return "failed";
    }
    return "?";
}

TEST(ArchiveLock, ASecondLockOnTheFolderIsBusyUntilTheFirstGoes) {
    testsupport::TempDir base;
    const std::string root = base / "photos";
    auto first = std::make_unique<TArchiveLock>(root);
    ASSERT_TRUE(first->Held()) << first->Problem();
    EXPECT_EQ(first->Problem(), "");
    {
        const TArchiveLock second(root);
        EXPECT_EQ(second.State(), State::Busy);
        EXPECT_TRUE(second.Busy());
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Problem(), "Another station uses " + root);
    }
    EXPECT_TRUE(first->Held()) << "a lock that was refused takes nothing away";
    const TArchiveLock stillBusy(root);
    EXPECT_TRUE(stillBusy.Busy());
    first.reset();
    const TArchiveLock again(root);
    EXPECT_TRUE(again.Held()) << "let go with its object: " << again.Problem();
    EXPECT_TRUE(stillBusy.Busy()) << "a refused lock does not take the lock later by itself";
}

TEST(ArchiveLock, MakesTheFolderWithItsParents) {
    testsupport::TempDir base;
    const std::string root = base / "a/b/photos";
    const TArchiveLock lock(root);
    EXPECT_TRUE(lock.Held()) << lock.Problem();
    struct stat st {};
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(lock.Root(), root);
}

// A folder that cannot be made or opened: for every user (a file in the
// way), and for an operator without the rights root has.
struct FolderCase {
    const char* name;
    const char* root;         // below the temporary folder
    const char* expected;     // the problem, after "<word> <root>: "
    const char* word;         // "Cannot create" or "Cannot open"
};

class FolderProblems : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderProblems, AreFailuresWithTheSystemsText) {
    const FolderCase& c = GetParam();
    testsupport::TempDir base;
    chmod(base.path.c_str(), 0755);  // the unprivileged user may enter
    std::ofstream(base / "file") << "not a folder";
    mkdir((base / "readonly").c_str(), 0555);
    mkdir((base / "unreadable").c_str(), 0777);
    mkdir((base / "unreadable/photos").c_str(), 0333);
    if (geteuid() == 0) {
        for (const char* owned : {"readonly", "unreadable", "unreadable/photos"})
            ASSERT_EQ(chown((base / owned).c_str(), kNobody, kNobody), 0);
    }
    const std::string root = base / c.root;
    const testsupport::ChildResult result = testsupport::RunInChild(
        [&] {
            const TArchiveLock lock(root);
            return std::string(Named(lock.State())) + " " + lock.Problem();
        },
        true);
    chmod((base / "unreadable/photos").c_str(), 0755);  // for the removal of the temporary folder
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.text, std::string("failed ") + c.word + " " + root + ": " + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveLock, FolderProblems,
    testing::Values(FolderCase{"FileInTheWayOfAParent", "file/photos", "Not a directory", "Cannot create"},
                    FolderCase{"FileInItsPlace", "file", "Not a directory", "Cannot create"},
                    FolderCase{"ParentNotWritable", "readonly/photos", "Permission denied", "Cannot create"},
                    FolderCase{"FolderNotReadable", "unreadable/photos", "Permission denied", "Cannot open"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A station in another process: it holds the lock while it lives, and the
// system lets the lock go when it dies, killed or not.
class AnotherStation : public testing::Test {
protected:
    // Starts a child that takes the lock, tells its state and then waits
    // for this process to close `fLeave`.
    void Start(const std::string& root) {
        int told[2], leave[2];
        ASSERT_EQ(pipe(told), 0);
        ASSERT_EQ(pipe(leave), 0);
        fChild = fork();
        ASSERT_GE(fChild, 0);
        if (fChild == 0) {
            close(told[0]);
            close(leave[1]);
            const TArchiveLock lock(root);
            const char state = lock.Held() ? 'H' : lock.Busy() ? 'B' : 'F';
            if (write(told[1], &state, 1) != 1) _exit(3);
            char c;
            while (read(leave[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(told[1]);
        close(leave[0]);
        fLeave = leave[1];
        char state = '?';
        ASSERT_EQ(read(told[0], &state, 1), 1);
        close(told[0]);
        fChildState = state;
    }
    int Stop(bool kill) {
        if (kill) ::kill(fChild, SIGKILL);
        close(fLeave);
        fLeave = -1;
        int status = 0;
        waitpid(fChild, &status, 0);
        fChild = -1;
        return status;
    }
    void TearDown() override {
        if (fChild > 0) Stop(true);
    }
    testsupport::TempDir base;
    pid_t fChild = -1;
    int fLeave = -1;
    char fChildState = '?';
};

TEST_F(AnotherStation, HoldsTheLockWhileItLivesEvenWhenKilled) {
    const std::string root = base / "photos";
    for (bool killed : {false, true}) {
        Start(root);
        EXPECT_EQ(fChildState, 'H');
        {
            const TArchiveLock mine(root);
            EXPECT_TRUE(mine.Busy()) << Named(mine.State()) << " " << mine.Problem();
        }
        const int status = Stop(killed);
        EXPECT_EQ(killed ? WIFSIGNALED(status) : WIFEXITED(status), true);
        const TArchiveLock mine(root);
        EXPECT_TRUE(mine.Held()) << (killed ? "killed: " : "ended: ") << mine.Problem();
    }
}

TEST_F(AnotherStation, IsRefusedWhileThisOneHoldsIt) {
    const std::string root = base / "photos";
    std::optional<TArchiveLock> mine(std::in_place, root);
    ASSERT_TRUE(mine->Held());
    Start(root);
    EXPECT_EQ(fChildState, 'B');
    Stop(false);
    mine.reset();
    Start(root);
    EXPECT_EQ(fChildState, 'H');
}

// A program the station starts must not keep the archive locked after the
// station has let it go (or died): the folder is not handed down.
TEST(ArchiveLock, IsNotHandedToProgramsTheStationStarts) {
    testsupport::TempDir base;
    const std::string root = base / "photos";
    auto lock = std::make_unique<TArchiveLock>(root);
    ASSERT_TRUE(lock->Held());
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    pid_t helper = -1;
    ASSERT_EQ(posix_spawnp(&helper, "cat", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    lock.reset();
    {
        const TArchiveLock again(root);
        EXPECT_TRUE(again.Held()) << "the started program holds the folder open: " << again.Problem();
    }
    close(input[1]);  // cat ends at the end of its input
    waitpid(helper, nullptr, 0);
}

}  // namespace
