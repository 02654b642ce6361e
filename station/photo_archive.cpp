#include "photo_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "station/archive_location.h"

namespace {

bool gHardLinksUnsupported = false;
std::function<int(int)> gFolderSync;

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts a folder's entries on the disk: a new name in it survives a power
// cut only once the folder itself is synced. Returns 0 or the error; a file
// system that cannot sync folders (EINVAL) has nothing more to do.
int SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = gFolderSync ? gFolderSync(fd) : fsync(fd);
    const int error = synced != 0 ? errno : 0;
    close(fd);
    return error == EINVAL ? 0 : error;
}

// After a photo was put in place under path.
void SyncPhotoFolder(const std::string& path) {
    const int error = SyncFolder(ParentOf(path));
    if (error != 0) throw std::runtime_error(ErrorText("Cannot write", path, error));
}

}  // namespace

TPhotoArchive::TPhotoArchive(const std::string& programFolder) : fRoot(PortableArchiveRoot(programFolder)) {}

TPhotoArchive TPhotoArchive::AtRoot(std::string root) {
    TPhotoArchive archive("");
    archive.fRoot = std::move(root);
    return archive;
}

std::string TPhotoArchive::FolderFor(const platform::SYSTEMTIME& t) const {
    return fRoot + "/" + std::to_string(t.wYear) + "/" + std::to_string(t.wMonth) + "/" + std::to_string(t.wDay);
}

std::string TPhotoArchive::BaseNameFor(const platform::SYSTEMTIME& t) {
    return std::to_string(t.wHour) + "_" + std::to_string(t.wMinute) + "_" + std::to_string(t.wSecond);
}

std::string TPhotoArchive::Store(uint64_t captureId, const platform::SYSTEMTIME& time,
                                 const std::vector<uint8_t>& photo) {
    const std::string folder = FolderFor(time);
    // The levels that do not exist yet: each one made is synced into its
    // parent, so the photos of a new day cannot lose their folder.
    std::vector<std::string> missing;
    std::error_code ec;
    for (std::string level = folder; level.size() >= fRoot.size(); level = ParentOf(level)) {
        if (std::filesystem::exists(level, ec)) break;
        missing.push_back(level);
    }
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) throw std::runtime_error("Cannot create " + folder);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (SyncFolder(ParentOf(*level)) != 0) throw std::runtime_error("Cannot create " + folder);

    const auto known = fStored.find(captureId);
    if (known != fStored.end()) {
        WriteFileAtomically(known->second, photo, true);
        return known->second;
    }
    const std::string base = folder + "/" + BaseNameFor(time);
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? base + ".jpg" : base + "_" + std::to_string(n) + ".jpg";
        if (WriteFileAtomically(path, photo, false)) {
            fStored[captureId] = path;
            return path;
        }
    }
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, bool replace) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error(ErrorText("Cannot create", path, errno));
    fchmod(fd, 0644);
    size_t done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        throw std::runtime_error(ErrorText("Cannot write", path, error));
    }
    if (replace) {
        if (rename(temp.c_str(), path.c_str()) != 0) {
            error = errno;
            unlink(temp.c_str());
            throw std::runtime_error(ErrorText("Cannot write", path, error));
        }
        SyncPhotoFolder(path);
        return true;
    }
    // A hard link fails when the name is taken: no other photo is replaced.
    int linked = gHardLinksUnsupported ? -1 : link(temp.c_str(), path.c_str());
    error = gHardLinksUnsupported ? EPERM : errno;
    if (linked != 0 && (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK)) {
        // File systems without hard links (FAT on a memory stick): put the
        // file in place only while the name is free. The look and the rename
        // are two steps, which only another program writing the same name in
        // the same instant could come between.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            unlink(temp.c_str());
            return false;
        }
        if (rename(temp.c_str(), path.c_str()) == 0) {
            SyncPhotoFolder(path);
            return true;
        }
        error = errno;
    }
    unlink(temp.c_str());
    if (linked == 0) {
        SyncPhotoFolder(path);
        return true;
    }
    if (error == EEXIST) return false;
    throw std::runtime_error(ErrorText("Cannot write", path, error));
}

bool ExchangeHardLinksUnsupported(bool unsupported) {
    std::swap(gHardLinksUnsupported, unsupported);
    return unsupported;
}

FolderSync ExchangeFolderSync(FolderSync sync) {
    std::swap(gFolderSync, sync);
    return sync;
}
