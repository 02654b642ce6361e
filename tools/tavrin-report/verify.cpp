/*
 * Checks the photos of the archive against the checksums the journal records for them and renders
 * the outcome as text. VerifyArchive groups the journal rows by normalised path, hashes each
 * recorded file through CheckPhoto and files the verdict with Place, then walks the archive folder
 * for photos with no row and for leftover temporary files. VerifyText prints a line per problem,
 * each path passed through Shown, then a count line that ends in success only when Ok finds every
 * problem list empty.
 */
#include "verify.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "archive_path.h"
#include "photo_names.h"
#include "station/journal/sha256.h"

namespace fs = std::filesystem;

namespace {

// A path as the journal or the folder gave it, on one line: a crafted
// journal could otherwise print lines of its own making.
std::string Shown(const std::string& path) {
    // Backslash is doubled so a literal backslash and x in a path cannot pass for an escape; a
    // newline becomes \x0a and a tab \x09.
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (unsigned char c : path) {
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// The labels are padded to a common width so the paths line up; why follows the path on the same
// line.
void Lines(std::string& text, const char* label, const std::vector<std::string>& paths, const char* why = "") {
    for (const auto& p : paths) text += std::string(label) + Shown(p) + why + "\n";
}

void Count(std::string& text, size_t n, const char* what) {
    // A zero count adds nothing, keeping the failure line short.
    if (n) text += ", " + std::to_string(n) + " " + what;
}

}  // namespace

bool TVerifyResult::Ok() const {
    // PendingTemps, Unfinished, Interrupted, Matching and NoPicture are not checked here, so those
    // alone never make the result fail.
    return Missing.empty() && Changed.empty() && Empty.empty() && Outside.empty() && NotAFile.empty() &&
           Unreadable.empty() && Unrecorded.empty() && InvalidSpeeds.empty() && PendingPhotos.empty();
}

std::map<std::string, std::set<std::string>> ChecksumsByPath(const std::vector<TPhotoRecord>& records) {
    std::map<std::string, std::set<std::string>> sums;
    for (const TPhotoRecord& r : records) {
        // Normalising merges spellings of one path such as a/./b.jpg and a/b.jpg; a row without a
        // checksum still creates the entry, with an empty set that no file can match.
        auto& of = sums[fs::path(r.Path).lexically_normal().string()];
        if (r.Sha256) of.insert(*r.Sha256);
    }
    return sums;
}

EPhotoCheck CheckPhoto(const std::string& archiveFolder, const std::string& path, const std::set<std::string>& sums) {
    const TArchiveFile file = OpenArchiveFile(archiveFolder, path);
    switch (file.Verdict()) {
    case EArchivePath::File: break;
    case EArchivePath::Missing: return EPhotoCheck::Missing;
    case EArchivePath::Outside: return EPhotoCheck::Outside;
    case EArchivePath::NotAFile: return EPhotoCheck::NotAFile;
    case EArchivePath::Unreadable: return EPhotoCheck::Unreadable;
    }
    TSha256 sha;
    uint64_t length = 0;
    // One 64 KiB buffer per thread is reused for every photo instead of being allocated per file.
    static thread_local std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(file.Fd(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A read cut short by a signal is retried; any other read error makes the photo
            // unreadable rather than changed.
            if (errno == EINTR) continue;
            return EPhotoCheck::Unreadable;
        }
        sha.Update(buffer.data(), static_cast<size_t>(n));
        length += static_cast<uint64_t>(n);
    }
    // A zero-length file is reported as empty before the digest is compared, so it never counts as
    // changed.
    if (length == 0) return EPhotoCheck::Empty;
    return sums.count(HexDigest(sha.Final())) ? EPhotoCheck::Match : EPhotoCheck::Changed;
}

void Place(TVerifyResult& result, const std::string& path, EPhotoCheck check) {
    switch (check) {
    case EPhotoCheck::Match: ++result.Matching; break;
    case EPhotoCheck::Changed: result.Changed.push_back(path); break;
    case EPhotoCheck::Missing: result.Missing.push_back(path); break;
    case EPhotoCheck::Empty: result.Empty.push_back(path); break;
    case EPhotoCheck::Outside: result.Outside.push_back(path); break;
    case EPhotoCheck::NotAFile: result.NotAFile.push_back(path); break;
    case EPhotoCheck::Unreadable: result.Unreadable.push_back(path); break;
    }
}

TVerifyResult VerifyArchive(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records) {
    // A photo stored again by the button has a row per save: a file that
    // matches any checksum recorded for its path is one the station stored.
    const auto expected = ChecksumsByPath(records);
    TVerifyResult result;
    // Photos counts distinct paths, not rows, so a photo saved three times counts once.
    result.Photos = expected.size();
    for (const auto& [path, sums] : expected) {
        const EPhotoCheck check = CheckPhoto(archiveFolder, path, sums);
        // Stored again just now, its new row not written yet: looked at again.
        if (check == EPhotoCheck::Changed) result.PendingPhotos.push_back(path);
        else Place(result, path, check);
    }
    const fs::path archive(archiveFolder);
    std::error_code ec;
    // Errors end the walk without failing it: a set ec stops the loop, and folders that cannot be
    // opened are skipped.
    for (auto it = fs::recursive_directory_iterator(archive, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        // Only real directories are passed over; a symlink is judged by its name like a file, and
        // the iterator does not follow directory symlinks by default.
        if (it->is_directory(kind) && !it->is_symlink(kind)) continue;
        const std::string name = it->path().filename().string();
        const std::string relative = it->path().lexically_relative(archive).lexically_normal().string();
        if (IsPhotoName(name)) {
            // A photo counts as recorded when some row gives either its archive-relative path or
            // its full normalised path; otherwise it joins PendingPhotos.
            if (!expected.count(relative) && !expected.count(it->path().lexically_normal().string()))
                result.PendingPhotos.push_back(relative);
        } else if (PhotoOfTempName(name)) {
            // A temporary file is listed, but since PendingTemps lies outside Ok it does not fail
            // the check by itself.
            result.PendingTemps.push_back(relative);
        }
    }
    return result;
}

std::string VerifyText(const TVerifyResult& r) {
    std::string text;
    Lines(text, "missing   ", r.Missing);
    Lines(text, "changed   ", r.Changed);
    Lines(text, "empty     ", r.Empty);
    Lines(text, "outside   ", r.Outside, " (leaves the archive; not read)");
    Lines(text, "not a file ", r.NotAFile, " (not a regular file; not read)");
    Lines(text, "unreadable ", r.Unreadable);
    Lines(text, "no row    ", r.Unrecorded);
    for (const TInvalidSpeed& s : r.InvalidSpeeds)
        text += "invalid   event " + std::to_string(s.Id) + " at " + Shown(s.LocalTime) + ": speed " + Shown(s.Value) +
                " is not a whole number from 0 to " + std::to_string(kMostRadarSpeed) + " km/h\n";
    Lines(text, "unfinished ", r.Unfinished, " (a photo still being stored, or left by a station that was stopped)");
    Lines(text, "interrupted ", r.Interrupted, " (a save cut short; the station removed its file)");
    // The count line always appears; the success wording follows only when Ok holds, otherwise the
    // failure tally.
    text += std::to_string(r.Photos) + " photos in the journal, " + std::to_string(r.Matching) + " match";
    if (r.NoPicture)
        text += "; " + std::to_string(r.NoPicture) + (r.NoPicture == 1 ? " event" : " events") +
                " without a camera picture";
    if (r.Ok()) return text + "; the archive holds no other photo. All photos match the journal.\n";
    // The missing, changed and unrecorded counts always appear, even at zero; the other kinds only
    // when nonzero.
    text += ". Verification failed: " + std::to_string(r.Missing.size()) + " missing, " +
            std::to_string(r.Changed.size()) + " changed, " + std::to_string(r.Unrecorded.size()) +
            " without a journal row";
    Count(text, r.Empty.size(), "empty");
    Count(text, r.Outside.size(), "outside the archive");
    Count(text, r.NotAFile.size(), "not a regular file");
    Count(text, r.Unreadable.size(), "unreadable");
    Count(text, r.InvalidSpeeds.size(), "events with an invalid speed");
    return text + ".\n";
}
