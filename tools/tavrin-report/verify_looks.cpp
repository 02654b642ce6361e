/*
 * Settles what the first pass left pending by reading the journal's rows anew a bounded number of
 * times. VerifyJournal runs VerifyArchive, copies the journal's notes into the result, then calls
 * SettlePending with the same records. Each look turns vanished temporary files into pending
 * photos, then rechecks each pending photo against the fresh checksums. Leftovers after the last
 * look are reported, and every list is sorted.
 */
#include "verify_looks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "photo_names.h"

namespace fs = std::filesystem;

namespace {

// Only ENOENT counts as gone; any other lstat failure keeps the temporary file pending.
bool Gone(const std::string& archiveFolder, const std::string& path) {
    struct stat st {};
    return lstat((archiveFolder + "/" + path).c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

TLookPlan DefaultLookPlan() {
    TLookPlan plan;
    plan.Most = 10;
    plan.Pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
    return plan;
}

bool SettlePending(const std::string& archiveFolder, const std::vector<TPhotoRecord>& first,
                   const TReadPhotos& readAgain, const TLookPlan& plan, TVerifyResult& result, std::string* error) {
    std::map<std::string, std::set<std::string>> sums = ChecksumsByPath(first);
    std::set<std::string> named;  // counted in result.Photos
    for (const auto& entry : sums) named.insert(entry.first);
    // A photo already named or pending is not queued again when its temporary file disappears.
    std::set<std::string> seen(named);  // named or pending: a photo met once is not added again
    std::vector<std::string>& photos = result.PendingPhotos;
    std::vector<std::string>& temps = result.PendingTemps;
    seen.insert(photos.begin(), photos.end());

    // The loop ends early once nothing is pending; with Most 0 the leftovers are judged against
    // the first records.
    for (int look = 0; look < plan.Most && (!photos.empty() || !temps.empty()); ++look) {
        if (look > 0 && plan.Pause) plan.Pause();
        std::vector<TPhotoRecord> rows;
        if (!readAgain(rows, error)) return false;
        ++result.Looks;
        sums = ChecksumsByPath(rows);
        // A temporary file that is gone was renamed into place: its photo
        // (seen by the walk or not) waits for its row now.
        for (auto t = temps.begin(); t != temps.end();) {
            if (!Gone(archiveFolder, *t)) {
                ++t;
                continue;
            }
            const fs::path temp(*t);
            // The photo sits in the temporary file's own folder, named by PhotoOfTempName.
            const std::string photo = (temp.parent_path() / *PhotoOfTempName(temp.filename().string())).string();
            if (seen.insert(photo).second) photos.push_back(photo);
            t = temps.erase(t);
        }
        for (auto p = photos.begin(); p != photos.end();) {
            const auto rowsOf = sums.find(*p);
            // No row at all is treated like a mismatch, so the photo waits for the next look.
            const EPhotoCheck check =
                rowsOf == sums.end() ? EPhotoCheck::Changed : CheckPhoto(archiveFolder, *p, rowsOf->second);
            if (check == EPhotoCheck::Changed) {  // no row yet, or not the row of this content yet
                ++p;
                continue;
            }
            // Photos counts each path once, whether it was named first or appeared later.
            if (named.insert(*p).second) ++result.Photos;
            Place(result, *p, check);
            p = photos.erase(p);
        }
    }
    // Unexplained after the last look: reported as they stand.
    for (const std::string& p : photos) {
        // sums now holds the last look's rows.
        if (!sums.count(p)) {
            result.Unrecorded.push_back(p);
            continue;
        }
        if (named.insert(p).second) ++result.Photos;
        result.Changed.push_back(p);
    }
    photos.clear();
    result.Unfinished = std::move(temps);
    temps.clear();
    // Sorted so the report does not depend on walk or look order.
    for (auto* list : {&result.Missing, &result.Changed, &result.Empty, &result.Outside, &result.NotAFile,
                       &result.Unreadable, &result.Unrecorded, &result.Unfinished})
        std::sort(list->begin(), list->end());
    return true;
}

bool VerifyJournal(const std::string& archiveFolder, const TJournalContents& contents, const TReadPhotos& readAgain,
                   const TLookPlan& plan, TVerifyResult& result, std::string* error) {
    result = VerifyArchive(archiveFolder, contents.Photos);
    result.NoPicture = contents.NoPicture;
    result.InvalidSpeeds = contents.InvalidSpeeds;
    result.Interrupted = contents.Interrupted;
    return SettlePending(archiveFolder, contents.Photos, readAgain, plan, result, error);
}
