// Where the photo archive goes, and the station's command line. The folder
// checks run as an unprivileged user: a process of root may write anywhere.
#include "station/archive_location.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "station/command_line.h"
#include "support/tempdir.h"

namespace {

using namespace station;

// The user and group id the child switches to. As root, writable folders are given to this id.
constexpr uid_t kNobody = 65534;

// Runs fn as a user who owns nothing here but the folders made writable
// below: as root, in a child process that gives up root; otherwise here.
std::string Unprivileged(const std::function<std::string()>& fn) {
    // A process that is not root already has the rights to be checked, so fn runs here.
    if (geteuid() != 0) return fn();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = fork();
    // The child drops its extra groups, then the group, then the user. The group must change
    // before setuid, which removes the right to change it.
    if (child == 0) {
        close(pipeFds[0]);
        std::string result = "could not drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) result = fn();
        size_t done = 0;
        // Writes in a loop because write may take only part of the result.
        while (done < result.size()) {
            const ssize_t n = write(pipeFds[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // _exit ends the child without running the test framework's exit handlers.
        _exit(0);
    }
    // Closing the parent's write end lets read reach end of file once the child exits.
    close(pipeFds[1]);
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

class Location : public testing::Test {
protected:
    void SetUp() override {
        // Base folder mode 0755 lets the unprivileged user reach the folders inside it.
        chmod(base.path.c_str(), 0755);  // the unprivileged user may look inside
        home = Folder("home", true);
        user.Home = home;
        user.ConfigHome = home + "/.config";
    }
    // A folder that the unprivileged user may or may not write to.
    std::string Folder(const std::string& name, bool writable) {
        // As root, a folder counts as writable when it is owned by kNobody; it stays 0755 either
        // way. Otherwise the folder is made writable by mode alone: 0755 or 0555.
        const std::string path = base / name;
        std::filesystem::create_directories(path);
        if (geteuid() == 0) {
            chmod(path.c_str(), 0755);
            if (writable && chown(path.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << path;
        } else {
            chmod(path.c_str(), writable ? 0755 : 0555);
        }
        return path;
    }
    // Writes the text as user-dirs.dirs under the config folder, creating the folder first.
    void UserDirs(const std::string& text) {
        std::filesystem::create_directories(user.ConfigHome);
        std::ofstream(user.ConfigHome + "/user-dirs.dirs") << text;
    }
    // Runs the choice unprivileged and passes it back as one string: root, then the place as a
    // number, then the problem, split by newlines. The problem comes last, so it may hold anything
    // after the second newline.
    ArchiveLocation Choose(const std::string& given, const std::string& programFolder) {
        ArchiveLocation location;
        const std::string root = Unprivileged([&] {
            const ArchiveLocation l = ChooseArchiveLocation(given, programFolder, user);
            return l.Root + "\n" + std::to_string(static_cast<int>(l.Place)) + "\n" + l.Problem;
        });
        const size_t first = root.find('\n'), second = root.find('\n', first + 1);
        location.Root = root.substr(0, first);
        location.Place = static_cast<ArchivePlace>(std::stoi(root.substr(first + 1, second - first - 1)));
        location.Problem = root.substr(second + 1);
        return location;
    }
    std::string Problem(const std::string& root) {
        return Unprivileged([&] { return ArchiveProblem(root); });
    }

    testsupport::TempDir base;
    std::string home;
    UserFolders user;
};

TEST_F(Location, BesideAWritableProgramFolder) {
    const std::string program = Folder("portable", true);
    // The file is in the way of photos, but the location is still chosen beside the program.
    std::ofstream(program + "/photos") << "a file in the way";  // not looked at: saves report it, as ever
    const ArchiveLocation l = Choose("", program);
    EXPECT_EQ(l.Root, program + "/photos");
    EXPECT_EQ(l.Place, ArchivePlace::BesideProgram);
    EXPECT_EQ(l.Problem, "");
    EXPECT_EQ(ArchiveEntry(l), "") << "the event list stays as it was";
    EXPECT_EQ(PortableArchiveRoot(program), l.Root);
}

// The pictures folder comes from the environment value first, then a quoted XDG_PICTURES_DIR line
// that is absolute or starts with $HOME, and otherwise HOME/Pictures. tavrin is appended to
// whichever applies. A trailing slash and "/./" are dropped. Unquoted or relative lines are
// ignored.
TEST_F(Location, AnInstalledProgramUsesThePicturesFolder) {
    const std::string program = Folder("usr-bin", false);
    const std::string bilder = Folder("bilder", true);
    struct Case {
        const char* name;
        std::string env, userDirs, root;
    } cases[] = {
        {"nothing set", "", "", home + "/Pictures/tavrin"},
        {"user-dirs.dirs under HOME", "", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home + "/Bilder/tavrin"},
        {"user-dirs.dirs absolute", "", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"" + bilder + "/\"\n",
         bilder + "/tavrin"},
        {"user-dirs.dirs unusable", "", "XDG_PICTURES_DIR=Pictures\nXDG_PICTURES_DIR=\"relative\"\n",
         home + "/Pictures/tavrin"},
        {"environment first", bilder + "/./env", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", bilder + "/env/tavrin"},
        {"relative environment ignored", "pics", "", home + "/Pictures/tavrin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user.PicturesEnv = c.env;
        // Removes the previous case's file so that it does not carry over.
        std::filesystem::remove(user.ConfigHome + "/user-dirs.dirs");
        if (!c.userDirs.empty()) UserDirs(c.userDirs);
        const ArchiveLocation l = Choose("", program);
        EXPECT_EQ(l.Root, c.root);
        EXPECT_EQ(l.Place, ArchivePlace::Pictures);
        EXPECT_EQ(l.Problem, "");
        EXPECT_EQ(ArchiveEntry(l), "Photos are stored in " + c.root);
    }
    EXPECT_FALSE(std::filesystem::exists(home + "/Pictures")) << "nothing is created before a photo needs it";
}

TEST_F(Location, TheOptionComesFirst) {
    const std::string program = Folder("portable", true);
    const std::string chosen = Folder("chosen", true);
    // A given folder is normalised: a trailing slash and "sub/.." both reduce to the folder
    // itself.
    for (const std::string& given : {chosen, chosen + "/", chosen + "/sub/../"}) {
        const ArchiveLocation l = Choose(given, program);
        EXPECT_EQ(l.Root, chosen) << given;
        EXPECT_EQ(l.Place, ArchivePlace::Given);
        EXPECT_EQ(l.Problem, "");
        EXPECT_EQ(ArchiveEntry(l), "Photos are stored in " + chosen);
    }
    // A relative folder is taken from where the program starts.
    const ArchiveLocation relative = ChooseArchiveLocation("some/archive", program, user);
    EXPECT_EQ(relative.Root, std::filesystem::current_path().string() + "/some/archive");
}

TEST_F(Location, FoldersThatCannotTakePhotos) {
    const std::string open = Folder("open", true);
    const std::string closed = Folder("closed", false);
    std::ofstream(open + "/file") << "x";
    // Every note ends with this text after the reason in parentheses.
    const std::string tail = "). Start tavrin with --archive DIR to store them in another folder.";
    struct Case {
        std::string root, why;  // why empty: photos can be stored
    } cases[] = {
        {open, ""},
        {open + "/a/b/c", ""},
        {closed, "the folder cannot be written: Permission denied"},
        {closed + "/tavrin", "cannot create it in " + closed + ": Permission denied"},
        {closed + "/a/b", "cannot create it in " + closed + ": Permission denied"},
        {open + "/file", "it is not a folder"},
        {open + "/file/tavrin", "cannot create it: " + open + "/file is not a folder"},
    };
    for (const Case& c : cases) {
        const std::string note = Problem(c.root);
        if (c.why.empty()) {
            EXPECT_EQ(note, "") << c.root;
        } else {
            EXPECT_EQ(note, "Photos cannot be stored in " + c.root + " (" + c.why + tail) << c.root;
        }
    }
    // Checking "open/a/b/c" must not have created any part of it.
    EXPECT_FALSE(std::filesystem::exists(open + "/a")) << "the look creates nothing";
    // The same note comes with the location, for the pictures folder too.
    user.Home = closed;
    user.ConfigHome = "";
    const ArchiveLocation l = Choose("", closed);
    EXPECT_EQ(l.Root, closed + "/Pictures/tavrin");
    EXPECT_EQ(l.Problem, "Photos cannot be stored in " + l.Root + " (cannot create it in " + closed +
                             ": Permission denied" + tail);
}

// A later --archive replaces an earlier one. -h sets help but an unknown argument is still
// reported. An empty or missing folder value is an error. A misspelled option or a bare word is an
// unknown argument.
TEST(StationCommandLine, Options) {
    struct Case {
        std::vector<std::string> args;
        std::string archive;
        bool help;
        std::string error;
    } cases[] = {
        {{}, "", false, ""},
        {{"--archive", "/srv/photos"}, "/srv/photos", false, ""},
        {{"--archive=/srv/photos"}, "/srv/photos", false, ""},
        {{"--archive", "a", "--archive", "b"}, "b", false, ""},
        {{"--help"}, "", true, ""},
        {{"-h", "--bogus"}, "", true, "unknown argument --bogus"},
        {{"--archive"}, "", false, "--archive needs a folder"},
        {{"--archive="}, "", false, "--archive needs a folder"},
        {{"--archive", ""}, "", false, "--archive needs a folder"},
        {{"--archiv", "x"}, "", false, "unknown argument --archiv"},
        {{"photos"}, "", false, "unknown argument photos"},
    };
    for (const Case& c : cases) {
        const StationOptions o = ParseStationOptions(c.args);
        // Only the first argument labels a failing case.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.Archive, c.archive) << shown;
        EXPECT_EQ(o.Help, c.help) << shown;
        EXPECT_EQ(o.Error, c.error) << shown;
    }
}

}  // namespace
