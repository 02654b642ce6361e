// The photo archive: photos/year/month/day/hour_minute_second.jpg below the
// program's folder, numbers without leading zeros. It only grows: a photo
// of another capture is never replaced (a second capture within the same
// second is stored as h_m_s_2.jpg, then _3, ...), while saving the same
// capture again replaces its own file. Every file is written to a temporary
// file in the same folder first and then put in place, so a failed save
// leaves no half-written photo and an earlier file stays whole. A photo is
// reported stored only once it is on the disk: its data, its folder's entry
// for it, and the entries of the folders made for it. A station killed
// during a save leaves a temporary file beside the photos, which the next
// start removes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace station {

class TPhotoArchive {
public:
    // The archive beside a program in `programFolder`.
    explicit TPhotoArchive(const std::string& programFolder);
    // The archive whose year folders lie directly in `root`.
    static TPhotoArchive AtRoot(std::string root);

    std::string FolderFor(const platform::SYSTEMTIME& time) const;
    static std::string BaseNameFor(const platform::SYSTEMTIME& time);

    // Stores the photo of capture `captureId`, taken at `time`, and returns
    // the file's full path. Throws std::runtime_error "Cannot create <folder>"
    // when the folder cannot be made, or the file error when writing fails.
    std::string Store(uint64_t captureId, const platform::SYSTEMTIME& time, const std::vector<uint8_t>& photo);
    // The file stored for capture `captureId`, if one was.
    std::optional<std::string> StoredAs(uint64_t captureId) const;

    // Removes the temporary files that saves cut short by a killed or
    // crashed station left in the day folders, and returns their full
    // paths, oldest day and time first. Only this archive's own temporary
    // names count (h_m_s.jpg.XXXXXX and h_m_s_n.jpg.XXXXXX, six letters or
    // digits), as regular files, in year/month/day folders named as the
    // archive names them; symbolic links are never followed and anything
    // else is left alone. For the start, before any save: a save under way
    // has such a file too. A file that cannot be removed is not returned.
    std::vector<std::string> RemoveLeftovers();
    // The photos (regular .jpg files) of the newest day folder, in name
    // order: where a station stopped while storing left its last photos,
    // perhaps before their rows were written.
    std::vector<std::string> NewestDayPhotos() const;

    // How many captures' files are kept in mind. A station saves only its
    // last capture again, and at most a few hundred photos wait to be
    // stored, so an older capture is never saved again; keeping every one
    // would grow without end on a station that runs for months.
    static constexpr size_t kCapturesKept = 1024;

private:
    std::string fRoot;
    std::map<uint64_t, std::string> fStored;  // capture -> its file, the newest kCapturesKept
};

}  // namespace station
