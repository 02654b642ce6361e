// Verify beside a running station. The station stores a photo to a
// temporary file NAME.jpg.XXXXXX in the day's folder, renames it into
// place and only then writes its journal row; a photo stored again by the
// button changes before its new row comes. So a photo without a row, one
// that differs from its rows, and a temporary file are pending: they are
// looked at again with the rows read anew, a bounded number of times with a
// pause between, and only what is still unexplained after the last look is
// reported (a temporary file still there as a note, not a failure).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal_reader.h"
#include "verify.h"

struct TLookPlan {
    int Most = 10;                // times the rows are read anew at most
    std::function<void()> Pause;  // between two looks; none: no pause
};
// Up to 10 looks 0.5 s apart: a row follows its photo within milliseconds,
// so about five seconds covers a station held up by a slow disk.
TLookPlan DefaultLookPlan();

// Reads the rows anew (from a journal opened anew: one first opened at rest
// is read as it stood).
using TReadPhotos = std::function<bool(std::vector<TPhotoRecord>& photos, std::string* error)>;

// Settles result's pending photos and temporary files. `first` are the
// records VerifyArchive was given. False with *error set when the rows
// cannot be read again.
bool SettlePending(const std::string& archiveFolder, const std::vector<TPhotoRecord>& first,
                   const TReadPhotos& readAgain, const TLookPlan& plan, TVerifyResult& result, std::string* error);

// The whole check: the journal's contents, the first pass, the looks.
bool VerifyJournal(const std::string& archiveFolder, const TJournalContents& contents, const TReadPhotos& readAgain,
                   const TLookPlan& plan, TVerifyResult& result, std::string* error);
