#include "verify.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "station/journal/sha256.h"

namespace fs = std::filesystem;

namespace {

bool IsPhotoName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".jpg";
}

}  // namespace

TVerifyResult VerifyArchive(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records) {
    // A photo stored again by the button has a row per save: a file that
    // matches any checksum recorded for its path is one the station stored.
    std::map<std::string, std::set<std::string>> expected;
    for (const TPhotoRecord& r : records) {
        auto& sums = expected[fs::path(r.Path).lexically_normal().string()];
        if (r.Sha256) sums.insert(*r.Sha256);
    }
    TVerifyResult result;
    result.Photos = expected.size();
    for (const auto& [path, sums] : expected) {
        const std::string full = fs::path(path).is_absolute() ? path : archiveFolder + "/" + path;
        std::string error;
        const auto sha = FileSha256Hex(full, &error);
        std::error_code ec;
        if (!sha && !fs::exists(fs::symlink_status(full, ec))) result.Missing.push_back(path);
        else if (!sha || !sums.count(*sha)) result.Changed.push_back(path);
        else ++result.Matching;
    }
    const fs::path archive(archiveFolder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(archive, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        if (!IsPhotoName(it->path().filename().string())) continue;
        const std::string relative = it->path().lexically_relative(archive).lexically_normal().string();
        if (!expected.count(relative) && !expected.count(it->path().lexically_normal().string()))
            result.Unrecorded.push_back(relative);
    }
    std::sort(result.Unrecorded.begin(), result.Unrecorded.end());
    return result;
}

void RecheckUnrecorded(const std::string& archiveFolder, const std::vector<TPhotoRecord>& records,
                       TVerifyResult& result) {
    std::map<std::string, std::set<std::string>> late;
    for (const std::string& path : result.Unrecorded) late[path];
    for (const TPhotoRecord& r : records) {
        const auto it = late.find(fs::path(r.Path).lexically_normal().string());
        if (it != late.end() && r.Sha256) it->second.insert(*r.Sha256);
    }
    std::vector<std::string> still;
    for (const std::string& path : result.Unrecorded) {
        const std::set<std::string>& sums = late[path];
        if (sums.empty()) {
            still.push_back(path);
            continue;
        }
        ++result.Photos;
        const auto sha = FileSha256Hex(archiveFolder + "/" + path, nullptr);
        if (sha && sums.count(*sha)) ++result.Matching;
        else result.Changed.push_back(path);
    }
    result.Unrecorded = std::move(still);
}

std::string VerifyText(const TVerifyResult& r) {
    std::string text;
    for (const auto& p : r.Missing) text += "missing   " + p + "\n";
    for (const auto& p : r.Changed) text += "changed   " + p + "\n";
    for (const auto& p : r.Unrecorded) text += "no row    " + p + "\n";
    text += std::to_string(r.Photos) + " photos in the journal, " + std::to_string(r.Matching) + " match";
    if (r.Ok()) return text + "; the archive holds no other photo. All photos match the journal.\n";
    return text + ". Verification failed: " + std::to_string(r.Missing.size()) + " missing, " +
           std::to_string(r.Changed.size()) + " changed, " + std::to_string(r.Unrecorded.size()) +
           " without a journal row.\n";
}
