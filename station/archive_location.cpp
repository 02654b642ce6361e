#include "archive_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
std::string gOption;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// An absolute folder without "." or ".." parts and without a closing slash.
std::string Tidy(const std::string& folder) {
    std::string tidy = fs::path(folder).lexically_normal().string();
    while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    return tidy;
}

// XDG_PICTURES_DIR as user-dirs.dirs sets it: "$HOME/..." or an absolute
// path in double quotes. Empty when the file has no usable line.
std::string PicturesFromUserDirs(const UserFolders& user) {
    if (user.ConfigHome.empty()) return "";
    std::ifstream in(user.ConfigHome + "/user-dirs.dirs");
    std::string line, found;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        const size_t open = start + key.size();
        const size_t close = line.find('"', open);
        if (close == std::string::npos) continue;
        std::string value = line.substr(open, close - open);
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = user.Home + value.substr(5);
        }
        if (Absolute(value)) found = value;  // the last line counts, as when the shell reads it
    }
    return found;
}

bool WritableFolder(const std::string& folder) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string Note(const std::string& root, const std::string& why) {
    return "Photos cannot be stored in " + root + " (" + why +
           "). Start tavrin with --archive DIR to store them in another folder.";
}

}  // namespace

UserFolders CurrentUserFolders() {
    UserFolders user;
    user.Home = Env("HOME");
    if (!Absolute(user.Home)) {
        user.Home.clear();
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            user.Home = found->pw_dir;
    }
    user.PicturesEnv = Env("XDG_PICTURES_DIR");
    user.ConfigHome = Env("XDG_CONFIG_HOME");
    if (!Absolute(user.ConfigHome)) user.ConfigHome = user.Home.empty() ? "" : user.Home + "/.config";
    return user;
}

std::string PicturesFolder(const UserFolders& user) {
    if (Absolute(user.PicturesEnv)) return Tidy(user.PicturesEnv);
    const std::string named = PicturesFromUserDirs(user);
    if (!named.empty()) return Tidy(named);
    return Tidy((user.Home.empty() ? std::string("/") : user.Home) + "/Pictures");
}

std::string PortableArchiveRoot(const std::string& programFolder) { return programFolder + "/photos"; }

ArchiveLocation ChooseArchiveLocation(const std::string& given, const std::string& programFolder,
                                      const UserFolders& user) {
    ArchiveLocation location;
    if (!given.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(given, ec);
        location.Root = Tidy(ec ? given : absolute.string());
        location.Place = ArchivePlace::Given;
    } else if (WritableFolder(programFolder)) {
        location.Root = PortableArchiveRoot(programFolder);
        location.Place = ArchivePlace::BesideProgram;
        return location;
    } else {
        location.Root = Tidy(PicturesFolder(user) + "/tavrin");
        location.Place = ArchivePlace::Pictures;
    }
    location.Problem = ArchiveProblem(location.Root);
    return location;
}

std::string ArchiveProblem(const std::string& root) {
    const fs::path folder(root);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return Note(root, "it is not a folder");
        if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return Note(root, std::string("the folder cannot be written: ") + std::strerror(errno));
        return "";
    }
    // Missing: it can be made when the nearest existing folder above it is writable.
    for (fs::path missing = folder;;) {
        if (errno != ENOENT && errno != ENOTDIR) return Note(root, missing.string() + ": " + std::strerror(errno));
        const fs::path above = missing.parent_path();
        if (above == missing) return Note(root, "cannot create it");
        if (stat(above.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Note(root, "cannot create it: " + above.string() + " is not a folder");
            if (faccessat(AT_FDCWD, above.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                return Note(root, "cannot create it in " + above.string() + ": " + std::strerror(errno));
            return "";
        }
        missing = above;
    }
}

std::string ArchiveEntry(const ArchiveLocation& location) {
    return location.Place == ArchivePlace::BesideProgram ? "" : "Photos are stored in " + location.Root;
}

void SetArchiveOption(const std::string& folder) {
    std::lock_guard<std::mutex> g(gLock);
    gOption = folder;
}

ArchiveLocation StationArchiveLocation() {
    std::string option;
    {
        std::lock_guard<std::mutex> g(gLock);
        option = gOption;
    }
    return ChooseArchiveLocation(option, platform::ProgramFolder(), CurrentUserFolders());
}
