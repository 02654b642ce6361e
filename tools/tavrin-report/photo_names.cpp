/*
 * Recognises the station's archive file names by their ending alone: a photo ends in .jpg in any
 * letter case, and its temporary file adds a dot and six letters or digits.
 */
#include "photo_names.h"

#include <algorithm>
#include <cctype>

bool IsPhotoName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".jpg";
}

std::optional<std::string> PhotoOfTempName(const std::string& name) {
    constexpr size_t kSuffix = 7;  // ".XXXXXX"
    // Example: "a.jpg.x7Q2zP" gives "a.jpg"; a name with five or seven trailing characters after
    // the dot gives nothing.
    if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') return std::nullopt;
    if (!std::all_of(name.end() - kSuffix + 1, name.end(), [](unsigned char c) { return std::isalnum(c); }))
        return std::nullopt;
    std::string photo = name.substr(0, name.size() - kSuffix);
    if (!IsPhotoName(photo)) return std::nullopt;
    return photo;
}
