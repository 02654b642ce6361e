// Checks the photo archive against the journal: every photo the journal
// names must be there with a SHA-256 the station recorded for it, and every
// photo in the archive (a file whose name ends in .jpg anywhere below the
// archive folder) must be named by the journal. Paths in the journal are
// relative to the archive folder, the folder that holds the journal and the
// year folders.
#pragma once

#include <string>
#include <vector>

#include "journal_reader.h"

struct TVerifyResult {
    size_t Photos = 0;                    // distinct photos the journal names
    size_t Matching = 0;
    std::vector<std::string> Missing;     // named, not in the archive
    std::vector<std::string> Changed;     // named, checksum differs (or none was recorded)
    std::vector<std::string> Unrecorded;  // in the archive, named by no row
    bool Ok() const { return Missing.empty() && Changed.empty() && Unrecorded.empty(); }
};

TVerifyResult VerifyArchive(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records);
// A running station stores a photo first and writes its row just after:
// the photos found without a row are looked up again in records read
// afterwards, and each one that has a row by now is checked against it.
void RecheckUnrecorded(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records,
                       TVerifyResult& result);
std::string VerifyText(const TVerifyResult& result);
