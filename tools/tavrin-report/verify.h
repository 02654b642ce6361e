// Checks the photo archive against the journal: every photo the journal
// names must be there, a regular file inside the archive folder, not empty,
// with a SHA-256 the station recorded for it, and every photo in the
// archive (a file whose name ends in .jpg anywhere below the archive
// folder) must be named by the journal. Paths in the journal are relative
// to the archive folder, the folder that holds the journal and the year
// folders. Every speed must be one a radar reports.
//
// A running station stores a photo (a temporary file renamed into place)
// before it writes the photo's row, so what looks wrong at first may only
// be early: VerifyArchive leaves such photos pending, and SettlePending
// (verify_looks.h) looks at them again with the rows read anew.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal_reader.h"

struct TVerifyResult {
    size_t Photos = 0;                    // distinct photos the journal names
    size_t Matching = 0;
    std::vector<std::string> Missing;     // named, not in the archive
    std::vector<std::string> Changed;     // named, checksum differs (or none was recorded)
    std::vector<std::string> Empty;       // named, an empty file: never a photo that matches
    std::vector<std::string> Outside;     // named, a path that leaves the archive: never read
    std::vector<std::string> NotAFile;    // named, a folder, FIFO, device or link: never read
    std::vector<std::string> Unreadable;  // named, a file this user may not read
    std::vector<std::string> Unrecorded;  // in the archive, named by no row
    std::vector<TInvalidSpeed> InvalidSpeeds;
    uint64_t NoPicture = 0;               // events without a camera picture: not a failure
    std::vector<std::string> Interrupted;  // saves cut short, their files removed by the station: a note
    std::vector<std::string> Unfinished;   // temporary files still there after the last look: a note

    // Not settled yet: photos without a row or that differ from theirs, and
    // temporary files of photos being stored.
    std::vector<std::string> PendingPhotos;
    std::vector<std::string> PendingTemps;
    int Looks = 0;  // times the rows were read anew for them

    bool Ok() const;
};

enum class EPhotoCheck { Match, Changed, Missing, Empty, Outside, NotAFile, Unreadable };

// The checksums recorded for each photo, by its path in normal form.
std::map<std::string, std::set<std::string>> ChecksumsByPath(const std::vector<TPhotoRecord>& records);
// One photo (path relative to the archive) against its recorded checksums;
// opened only by the rule of archive_path.h.
EPhotoCheck CheckPhoto(const std::string& archiveFolder, const std::string& path, const std::set<std::string>& sums);
// Puts a photo that does not match in its list of the result.
void Place(TVerifyResult& result, const std::string& path, EPhotoCheck check);

// The first pass: the photos the records name, then the archive's files.
TVerifyResult VerifyArchive(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records);
std::string VerifyText(const TVerifyResult& result);
