/*
 * POSIX helpers for the station's files: listing folders, telling kinds of paths apart, reading in
 * pieces, creating folders and taking locks, with errors returned as errno values or thrown as
 * runtime_error. Writes go to a temporary file beside the target, which is synced and then renamed
 * over or next to the target, after which the parent folder is synced. How RenameNoReplace keeps a
 * taken name and which calls sync files and folders can be swapped through the Exchange functions;
 * each returns the previous setting.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

// Read without a lock, so it is atomic rather than guarded by gSyncLock.
std::atomic<TNoReplaceWays> gWays{TNoReplaceWays::Any};
// Guards both sync hooks; an empty hook means plain fsync.
std::mutex gSyncLock;
FolderSync gFolderSync;
FileSync gFileSync;

std::runtime_error FileError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + ErrorText(error));
}

// After a file was put in place under path.
void SyncFolderOf(const std::string& path) {
    // Syncing the parent folder makes the new name itself last, not only the file's data.
    const int error = SyncFolder(ParentFolder(path));
    if (error != 0) throw FileError("Cannot write", path, error);
}

}  // namespace

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // An unopenable folder lists as empty, indistinguishable from an empty one.
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Sorted, so the order does not depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

TPathKind PathKind(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link reports Link whatever it points to.
    if (lstat(path.c_str(), &st) != 0) return TPathKind::None;
    if (S_ISREG(st.st_mode)) return TPathKind::File;
    if (S_ISDIR(st.st_mode)) return TPathKind::Folder;
    if (S_ISLNK(st.st_mode)) return TPathKind::Link;
    return TPathKind::Other;
}

TPathKind ResolvedKind(const std::string& path, int* error) {
    struct stat st {};
    // stat follows links, so Link never comes back from here; error is set only on failure.
    if (stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return TPathKind::None;
    }
    if (S_ISREG(st.st_mode)) return TPathKind::File;
    if (S_ISDIR(st.st_mode)) return TPathKind::Folder;
    return TPathKind::Other;
}

bool PathResolves(const std::string& path) { return ResolvedKind(path) != TPathKind::None; }

int FolderWriteAccess(const std::string& folder) {
    // AT_EACCESS checks the effective ids; creating entries needs both write and search rights on
    // the folder.
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string AccountHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // With no entry, or a record larger than the buffer, the home folder is the empty string.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "a/b" gives "a", "b" gives "." and "/b" gives "/"; "a/b/" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrorText(int error) { return std::strerror(error); }

bool ReadFileInPieces(const std::string& path, const std::function<void(const uint8_t* data, size_t size)>& piece,
                      std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = ErrorText(errno);
        return false;
    }
    // Pieces of up to 64 KiB; an empty file calls piece never and still returns true.
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = ErrorText(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        piece(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    const TNoReplaceWays ways = gWays.load();
    if (ways == TNoReplaceWays::Any) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        // EINVAL and ENOSYS mean the kernel or file system lacks the flag, so the next way is
        // tried; any other error, EEXIST included, is the answer.
        if (errno != EINVAL && errno != ENOSYS) return errno;
    }
    if (ways != TNoReplaceWays::Neither) {
        // A hard link fails when the name is taken; the file then has both
        // names until the old one goes.
        if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0 || errno == ENOENT ? 0 : errno;
        const int error = errno;
        // These errors mean the file system offers no hard link here; anything else, EEXIST
        // included, is returned.
        if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) return error;
    }
    // No hard links either: the name is taken only while it is free.
    if (PathKind(to) != TPathKind::None) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

int SyncFolder(const std::string& folder) {
    FolderSync sync;
    {
        std::lock_guard<std::mutex> g(gSyncLock);
        sync = gFolderSync;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = sync ? sync(fd) : fsync(fd);
    const int error = synced != 0 ? errno : 0;
    close(fd);
    // EINVAL means the folder cannot be synced at all, which counts as done.
    return error == EINVAL ? 0 : error;
}

std::string WriteTemporaryBeside(const std::string& path, const std::vector<uint8_t>& data) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    // mkstemp replaces the six X's with a fresh unique name and creates the file exclusively.
    if (fd < 0) throw FileError("Cannot create", path, errno);
    // mkstemp creates the file as 0600; 0644 lets others read it once it is in place.
    fchmod(fd, 0644);
    size_t done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes never advances, so it ends the loop as ENOSPC.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0) {
        FileSync sync;
        {
            std::lock_guard<std::mutex> g(gSyncLock);
            sync = gFileSync;
        }
        if ((sync ? sync(fd) : fsync(fd)) != 0) error = errno;
    }
    // A failing close can report a delayed write error, so it counts unless an earlier error is
    // already set.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        // The temporary is removed before the throw; on success the caller owns it and must rename
        // or remove it.
        unlink(temp.c_str());
        throw FileError("Cannot write", path, error);
    }
    return temp;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, bool replace) {
    const std::string temp = WriteTemporaryBeside(path, data);
    // With replace the rename overwrites the target; without it RenameNoReplace gives EEXIST when
    // the name is taken.
    const int error = replace ? (rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno) : RenameNoReplace(temp, path);
    if (error != 0) {
        unlink(temp.c_str());
        // False only for a taken name when replacing was not asked; every other failure throws.
        if (error == EEXIST && !replace) return false;
        throw FileError("Cannot write", path, error);
    }
    SyncFolderOf(path);
    return true;
}

int MakeFolders(const std::string& folder) {
    // A path that already resolves to a folder, through links too, needs nothing.
    if (ResolvedKind(folder) == TPathKind::Folder) return 0;
    const std::string parent = ParentFolder(folder);
    // Recursion stops at "." and "/", which always exist as folders.
    if (parent != folder && parent != "." && parent != "/") {
        const int error = MakeFolders(parent);
        if (error != 0) return error;
    }
    // Mode 0777 is reduced by the process umask.
    if (mkdir(folder.c_str(), 0777) == 0) return 0;
    const int error = errno;
    // Made meanwhile by another program, or a trailing "/" that names the
    // parent made just now.
    if (error == EEXIST && ResolvedKind(folder) == TPathKind::Folder) return 0;
    // An existing path that is not a folder becomes ENOTDIR.
    return error == EEXIST ? ENOTDIR : error;
}

int OpenFolder(const std::string& folder, int* fd) {
    *fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *fd < 0 ? errno : 0;
}

int LockExclusive(int fd) {
    for (;;) {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void CloseFile(int fd) {
    if (fd >= 0) close(fd);
}

// Returns the previous ways so they can be put back.
TNoReplaceWays ExchangeNoReplaceWays(TNoReplaceWays ways) { return gWays.exchange(ways); }

FolderSync ExchangeFolderSync(FolderSync sync) {
    std::lock_guard<std::mutex> g(gSyncLock);
    std::swap(gFolderSync, sync);
    return sync;
}

FileSync ExchangeFileSync(FileSync sync) {
    std::lock_guard<std::mutex> g(gSyncLock);
    std::swap(gFileSync, sync);
    return sync;
}

}  // namespace platform
