/*
 * Stores capture photos in a year/month/day folder tree and scans that tree at start. Store makes
 * any missing folders and syncs each new level into its parent, writes the bytes once to a
 * temporary file, then renames it to the first free name among h_m_s.jpg, h_m_s_2.jpg and so on,
 * and syncs the folder. A capture already stored is rewritten over its own file, found in a
 * bounded map from capture id to path. RemoveLeftovers and NewestDayPhotos walk only folders whose
 * names parse as in-range numbers, in numeric order.
 */
#include "photo_archive.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <tuple>

#include "platform/files.h"
#include "station/archive_location.h"

namespace station {

using platform::ParentFolder;

namespace {

// A number as the archive writes one: decimal digits without a leading zero,
// from `low` to `high`.
bool ParseNumber(const std::string& text, unsigned low, unsigned high, unsigned* value) {
    // Nine digits at most keeps n * 10 within unsigned, since 999999999 fits in 32 bits; a leading
    // zero rejects "07" while "0" alone passes. With low 1 and high 12, "12" gives 12 and "13"
    // fails the range.
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < low || n > high) return false;
    *value = n;
    return true;
}

bool IsMkstempLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The time and number of a temporary file's name, h_m_s.jpg.XXXXXX (number
// 1) or h_m_s_n.jpg.XXXXXX; none for any other name.
std::optional<std::tuple<unsigned, unsigned, unsigned, unsigned>> ParseLeftoverName(const std::string& name) {
    static const std::string kTail = ".jpg.";
    constexpr size_t kRandom = 6;
    // For "9_5_2.jpg.Ab3x9Z" the size is 16, so stemEnd = 16 - 5 - 6 = 5 and the stem is "9_5_2".
    if (name.size() <= kTail.size() + kRandom) return std::nullopt;
    const size_t stemEnd = name.size() - kTail.size() - kRandom;
    if (name.compare(stemEnd, kTail.size(), kTail) != 0) return std::nullopt;
    if (!std::all_of(name.end() - kRandom, name.end(), IsMkstempLetter)) return std::nullopt;
    // An empty part, as in "9__2", fails later because ParseNumber rejects empty text.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < stemEnd; ++i) {
        if (name[i] == '_')
            parts.emplace_back();
        else
            parts.back() += name[i];
    }
    unsigned h, m, s, n = 1;
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    if (!ParseNumber(parts[0], 0, 23, &h) || !ParseNumber(parts[1], 0, 59, &m) || !ParseNumber(parts[2], 0, 59, &s))
        return std::nullopt;
    // A fourth part starts at 2, matching Store, whose first file has no suffix, so "_1" never
    // matches; n stays 1 otherwise, which sorts the plain name before its _2.
    if (parts.size() == 4 && !ParseNumber(parts[3], 2, 999999999, &n)) return std::nullopt;
    return std::make_tuple(h, m, s, n);
}

// The folders in `folder` named as numbers from `low` to `high`, in their
// order; symbolic links left out.
std::vector<std::string> NumberedFolders(const std::string& folder, unsigned low, unsigned high) {
    std::vector<std::pair<unsigned, std::string>> found;
    for (const std::string& name : platform::FolderEntries(folder)) {
        unsigned n = 0;
        if (ParseNumber(name, low, high, &n) && platform::PathKind(folder + "/" + name) == platform::TPathKind::Folder)
            found.emplace_back(n, folder + "/" + name);
    }
    // Sorting by the parsed number gives numeric order: 2 before 10, where name order would put
    // "10" first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

}  // namespace

TPhotoArchive::TPhotoArchive(const std::string& programFolder) : fRoot(PortableArchiveRoot(programFolder)) {}

TPhotoArchive TPhotoArchive::AtRoot(std::string root) {
    TPhotoArchive archive("");
    archive.fRoot = std::move(root);
    return archive;
}

// No zero padding: a time in March 2008 on the 7th gives root/2008/3/7, the only form ParseNumber
// accepts back.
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
    // Walks up while the path is no shorter than the root, stopping at the first level that
    // exists: with root/2008 present, root/2008/3/7 yields missing = {root/2008/3/7, root/2008/3}.
    for (std::string level = folder; level.size() >= fRoot.size(); level = ParentFolder(level)) {
        if (std::filesystem::exists(level, ec)) break;
        missing.push_back(level);
    }
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) throw std::runtime_error("Cannot create " + folder);
    // Runs top-down over that list, syncing root/2008 for the new 3 folder, then root/2008/3 for
    // the new 7 folder.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (platform::SyncFolder(ParentFolder(*level)) != 0) throw std::runtime_error("Cannot create " + folder);

    // The folders for `time` are still made above, but a capture already stored keeps its earlier
    // path, whatever time is given now.
    const auto known = fStored.find(captureId);
    if (known != fStored.end()) {
        platform::WriteFileAtomically(known->second, photo, true);
        return known->second;
    }
    // The photo is written and synced once; only its name is looked for.
    const std::string base = folder + "/" + BaseNameFor(time);
    const std::string temp = platform::WriteTemporaryBeside(base + ".jpg", photo);
    // Only EEXIST moves on to the next number, so a file of another capture in the same second is
    // never replaced; any other error removes the temporary file and throws.
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? base + ".jpg" : base + "_" + std::to_string(n) + ".jpg";
        const int error = platform::RenameNoReplace(temp, path);
        if (error == EEXIST) continue;
        if (error != 0) {
            platform::RemoveFile(temp);
            throw std::runtime_error("Cannot write " + path + ": " + platform::ErrorText(error));
        }
        // If this sync fails, the file is already in place under its name, but it is not recorded
        // in fStored.
        const int synced = platform::SyncFolder(folder);
        if (synced != 0) throw std::runtime_error("Cannot write " + path + ": " + platform::ErrorText(synced));
        fStored[captureId] = path;
        while (fStored.size() > kCapturesKept) fStored.erase(fStored.begin());
        return path;
    }
}

std::vector<std::string> TPhotoArchive::RemoveLeftovers() {
    std::vector<std::string> removed;
    for (const std::string& year : NumberedFolders(fRoot, 1, 65535))
        for (const std::string& month : NumberedFolders(year, 1, 12))
            for (const std::string& day : NumberedFolders(month, 1, 31)) {
                std::vector<std::pair<std::tuple<unsigned, unsigned, unsigned, unsigned>, std::string>> leftovers;
                for (const std::string& name : platform::FolderEntries(day)) {
                    const auto parsed = ParseLeftoverName(name);
                    if (parsed && platform::PathKind(day + "/" + name) == platform::TPathKind::File)
                        leftovers.emplace_back(*parsed, day + "/" + name);
                }
                // Days arrive in numeric order and leftovers within a day sort by their parsed
                // time and number, with the full path breaking ties between equal names.
                std::sort(leftovers.begin(), leftovers.end());
                for (const auto& leftover : leftovers)
                    if (platform::RemoveFile(leftover.second) == 0) removed.push_back(leftover.second);
            }
    return removed;
}

// Follows only the highest year, then its highest month, then its highest day; when one of those
// has no numbered folder beneath it, the result is empty and earlier folders are not searched.
std::vector<std::string> TPhotoArchive::NewestDayPhotos() const {
    std::vector<std::string> photos;
    const auto years = NumberedFolders(fRoot, 1, 65535);
    if (years.empty()) return photos;
    const auto months = NumberedFolders(years.back(), 1, 12);
    if (months.empty()) return photos;
    const auto days = NumberedFolders(months.back(), 1, 31);
    if (days.empty()) return photos;
    for (const std::string& name : platform::FolderEntries(days.back())) {
        const std::string path = days.back() + "/" + name;
        // A name must be longer than ".jpg" and end with it, so temporary names, which end in six
        // more characters, are left out.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0 &&
            platform::PathKind(path) == platform::TPathKind::File)
            photos.push_back(path);
    }
    return photos;
}

// Only captures stored by this object and still among the last kCapturesKept are known.
std::optional<std::string> TPhotoArchive::StoredAs(uint64_t captureId) const {
    const auto known = fStored.find(captureId);
    if (known == fStored.end()) return std::nullopt;
    return known->second;
}

}  // namespace station
