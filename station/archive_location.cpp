/*
 * Works out the photo archive's root from the --archive option, the program's folder and the
 * user's session, and checks without creating anything whether photos could be stored there. The
 * option lives in one mutex-guarded string: ExchangeArchiveOption swaps it, and
 * StationArchiveLocation reads it before running ChooseArchiveLocation with the current program
 * and user folders. Only an archive away from the program is checked.
 */
#include "archive_location.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"

namespace station {

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
std::string gOption;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Only a leading slash counts, so an unset or relative variable falls through to the next choice.
bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// An absolute folder without "." or ".." parts and without a closing slash.
std::string Tidy(const std::string& folder) {
    // lexically_normal works on the text alone; with the loop, "/home/op/Pictures/../x/" becomes
    // "/home/op/x", and "/" stays as it is.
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
        // Leading blanks are allowed; any line that does not start with the key, comments among
        // them, is skipped, as is one without a closing quote.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        const size_t open = start + key.size();
        const size_t close = line.find('"', open);
        if (close == std::string::npos) continue;
        std::string value = line.substr(open, close - open);
        // $HOME is replaced only when a slash or the end follows it: with Home "/home/op",
        // "$HOME/Photos" gives "/home/op/Photos", while a value that is still not absolute is
        // ignored.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = user.Home + value.substr(5);
        }
        if (Absolute(value)) found = value;  // the last line counts, as when the shell reads it
    }
    return found;
}

bool WritableFolder(const std::string& folder) {
    return platform::ResolvedKind(folder) == platform::TPathKind::Folder && platform::FolderWriteAccess(folder) == 0;
}

std::string Note(const std::string& root, const std::string& why) {
    return "Photos cannot be stored in " + root + " (" + why +
           "). Start tavrin with --archive DIR to store them in another folder.";
}

}  // namespace

UserFolders CurrentUserFolders() {
    UserFolders user;
    user.Home = Env("HOME");
    // A HOME that is unset or not absolute gives way to the account's home folder.
    if (!Absolute(user.Home)) user.Home = platform::AccountHomeFolder();
    user.PicturesEnv = Env("XDG_PICTURES_DIR");
    user.ConfigHome = Env("XDG_CONFIG_HOME");
    if (!Absolute(user.ConfigHome)) user.ConfigHome = user.Home.empty() ? "" : user.Home + "/.config";
    return user;
}

std::string PicturesFolder(const UserFolders& user) {
    if (Absolute(user.PicturesEnv)) return Tidy(user.PicturesEnv);
    const std::string named = PicturesFromUserDirs(user);
    if (!named.empty()) return Tidy(named);
    // With no home at all the fallback is "/Pictures".
    return Tidy((user.Home.empty() ? std::string("/") : user.Home) + "/Pictures");
}

std::string PortableArchiveRoot(const std::string& programFolder) { return programFolder + "/photos"; }

ArchiveLocation ChooseArchiveLocation(const std::string& given, const std::string& programFolder,
                                      const UserFolders& user) {
    ArchiveLocation location;
    if (!given.empty()) {
        std::error_code ec;
        // A relative --archive folder is taken against the current directory; if that fails it is
        // kept as given.
        const fs::path absolute = fs::absolute(given, ec);
        location.Root = Tidy(ec ? given : absolute.string());
        location.Place = ArchivePlace::Given;
    } else if (WritableFolder(programFolder)) {
        location.Root = PortableArchiveRoot(programFolder);
        location.Place = ArchivePlace::BesideProgram;
        // Returns before ArchiveProblem, so the Problem of an archive beside the program stays
        // empty.
        return location;
    } else {
        location.Root = Tidy(PicturesFolder(user) + "/tavrin");
        location.Place = ArchivePlace::Pictures;
    }
    location.Problem = ArchiveProblem(location.Root);
    return location;
}

std::string ArchiveProblem(const std::string& root) {
    using platform::ErrorText;
    using platform::TPathKind;
    const fs::path folder(root);
    int error = 0;
    TPathKind kind = platform::ResolvedKind(folder.string(), &error);
    if (kind != TPathKind::None) {
        if (kind != TPathKind::Folder) return Note(root, "it is not a folder");
        if (const int denied = platform::FolderWriteAccess(folder.string()))
            return Note(root, "the folder cannot be written: " + ErrorText(denied));
        return "";
    }
    // Missing: it can be made when the nearest existing folder above it is writable.
    for (fs::path missing = folder;;) {
        // ENOTDIR keeps the walk going, so a file in the path is met on the way up and reported as
        // not a folder; any other error stops the walk with the path last tried.
        if (error != ENOENT && error != ENOTDIR) return Note(root, missing.string() + ": " + ErrorText(error));
        const fs::path above = missing.parent_path();
        // "/" is its own parent: reaching it with nothing existing above fails.
        if (above == missing) return Note(root, "cannot create it");
        kind = platform::ResolvedKind(above.string(), &error);
        if (kind != TPathKind::None) {
            if (kind != TPathKind::Folder) return Note(root, "cannot create it: " + above.string() + " is not a folder");
            if (const int denied = platform::FolderWriteAccess(above.string()))
                return Note(root, "cannot create it in " + above.string() + ": " + ErrorText(denied));
            return "";
        }
        // With /a a writable folder and /a/b missing, root /a/b/c passes after two steps up.
        missing = above;
    }
}

std::string ArchiveEntry(const ArchiveLocation& location) {
    return location.Place == ArchivePlace::BesideProgram ? "" : "Photos are stored in " + location.Root;
}

std::string ExchangeArchiveOption(std::string folder) {
    std::lock_guard<std::mutex> g(gLock);
    // The swap hands back the previous option, which a TArchiveOption uses to restore it.
    std::swap(gOption, folder);
    return folder;
}

ArchiveLocation StationArchiveLocation() {
    std::string option;
    {
        std::lock_guard<std::mutex> g(gLock);
        // Copied under the lock so the file-system checks below run without holding it.
        option = gOption;
    }
    return ChooseArchiveLocation(option, platform::ProgramFolder(), CurrentUserFolders());
}

}  // namespace station
