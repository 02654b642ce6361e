// The rule by which verify opens a photo the journal names: only a regular
// file that lies inside the archive folder, reached without following a
// symbolic link. The journal is read from a file anyone may have handed
// over, so a path that leads out of the archive (absolute, "..", a link to
// elsewhere at any level) or to a FIFO or a device must never be read: a
// FIFO or /dev/zero would be read without end.
#pragma once

#include <string>

enum class EArchivePath {
    File,        // a regular file inside the archive, opened
    Missing,     // no such file (or one of its folders is none)
    Outside,     // absolute, "..", or a symbolic link that leads out of the archive
    NotAFile,    // a folder, FIFO, device, socket, or a link that stays inside
    Unreadable,  // a regular file this user may not read
};

// An open photo: its descriptor is closed with it.
class TArchiveFile {
public:
    TArchiveFile() = default;
    explicit TArchiveFile(EArchivePath verdict, int fd = -1) : fVerdict(verdict), fFd(fd) {}
    ~TArchiveFile();
    TArchiveFile(TArchiveFile&& other) noexcept;
    TArchiveFile& operator=(TArchiveFile&& other) noexcept;
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    EArchivePath Verdict() const { return fVerdict; }
    int Fd() const { return fFd; }

private:
    EArchivePath fVerdict = EArchivePath::Missing;
    int fFd = -1;
};

// Opens `path` (as the journal holds it, relative to the archive) for
// reading when it is a regular file inside `archive`; any other verdict
// comes without a descriptor, and nothing but folders and that file was
// opened on the way (never a FIFO or a device; a FIFO swapped in at the
// last moment cannot block the open).
TArchiveFile OpenArchiveFile(const std::string& archive, const std::string& path);
