#include "archive_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fFd(fd) {}
    ~Fd() {
        if (fFd >= 0) close(fFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd) {
        if (fFd >= 0) close(fFd);
        fFd = fd;
    }
    int Get() const { return fFd; }
    int Release() {
        const int fd = fFd;
        fFd = -1;
        return fd;
    }

private:
    int fFd;
};

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool Below(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty();
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// A symbolic link met on the way: reported as leading out unless where it
// leads is known to lie inside (a dangling link leads nowhere known). It is
// not followed either way.
EArchivePath LinkVerdict(const std::string& archive, const std::vector<std::string>& parts, size_t upTo) {
    std::string link = archive;
    for (size_t i = 0; i <= upTo; ++i) link += "/" + parts[i];
    const std::string target = RealPath(link), root = RealPath(archive);
    return !target.empty() && !root.empty() && Below(target, root) ? EArchivePath::NotAFile : EArchivePath::Outside;
}

EArchivePath VerdictOfErrno(int error) {
    if (error == ENOENT || error == ENOTDIR) return EArchivePath::Missing;
    if (error == EACCES || error == EPERM) return EArchivePath::Unreadable;
    return EArchivePath::NotAFile;
}

}  // namespace

TArchiveFile::~TArchiveFile() {
    if (fFd >= 0) close(fFd);
}

TArchiveFile::TArchiveFile(TArchiveFile&& other) noexcept : fVerdict(other.fVerdict), fFd(other.fFd) {
    other.fFd = -1;
}

TArchiveFile& TArchiveFile::operator=(TArchiveFile&& other) noexcept {
    if (this != &other) {
        if (fFd >= 0) close(fFd);
        fVerdict = other.fVerdict;
        fFd = other.fFd;
        other.fFd = -1;
    }
    return *this;
}

TArchiveFile OpenArchiveFile(const std::string& archive, const std::string& path) {
    // Lexically first: nothing absolute, no "..". Inner ".." that stays
    // inside ("a/../b") is resolved here, so the walk below meets none.
    // A NUL would cut a name short when it is handed to the system ("..\0x"
    // would become ".."): no file has such a name.
    if (path.find('\0') != std::string::npos) return TArchiveFile(EArchivePath::Missing);
    const fs::path normal = fs::path(path).lexically_normal();
    if (normal.is_absolute() || normal.has_root_name()) return TArchiveFile(EArchivePath::Outside);
    std::vector<std::string> parts;
    for (const fs::path& part : normal) {
        const std::string name = part.string();
        if (name == "..") return TArchiveFile(EArchivePath::Outside);
        if (!name.empty() && name != ".") parts.push_back(name);
    }
    if (parts.empty()) return TArchiveFile(EArchivePath::NotAFile);  // the archive folder itself

    Fd folder(open(archive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return TArchiveFile(VerdictOfErrno(errno));
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        struct stat seen {};
        if (fstatat(folder.Get(), parts[i].c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return TArchiveFile(VerdictOfErrno(errno));
        if (S_ISLNK(seen.st_mode)) return TArchiveFile(LinkVerdict(archive, parts, i));
        if (!last) {
            if (!S_ISDIR(seen.st_mode)) return TArchiveFile(EArchivePath::Missing);
            const int next = openat(folder.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return TArchiveFile(errno == ELOOP ? EArchivePath::Outside : VerdictOfErrno(errno));
            folder.Reset(next);
            continue;
        }
        if (!S_ISREG(seen.st_mode)) return TArchiveFile(EArchivePath::NotAFile);
        // Swapped since the look above: O_NOFOLLOW refuses a link,
        // O_NONBLOCK keeps a FIFO from blocking, O_NOCTTY a terminal from
        // becoming ours; what was opened must still be that same file.
        Fd file(openat(folder.Get(), parts[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.Get() < 0) return TArchiveFile(errno == ELOOP ? EArchivePath::NotAFile : VerdictOfErrno(errno));
        struct stat opened {};
        if (fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
            opened.st_ino != seen.st_ino)
            return TArchiveFile(EArchivePath::NotAFile);
        // Reading a regular file blocks as it should; no need for O_NONBLOCK now.
        const int flags = fcntl(file.Get(), F_GETFL);
        if (flags >= 0) fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
        return TArchiveFile(EArchivePath::File, file.Release());
    }
    return TArchiveFile(EArchivePath::Missing);
}
