#include "photo_archive.h"

#include <filesystem>

#include "platform/files.h"
#include "station/archive_location.h"

namespace station {

using platform::ParentFolder;

TPhotoArchive::TPhotoArchive(const std::string& programFolder) : fRoot(PortableArchiveRoot(programFolder)) {}

TPhotoArchive TPhotoArchive::AtRoot(std::string root) {
    TPhotoArchive archive("");
    archive.fRoot = std::move(root);
    return archive;
}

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
    for (std::string level = folder; level.size() >= fRoot.size(); level = ParentFolder(level)) {
        if (std::filesystem::exists(level, ec)) break;
        missing.push_back(level);
    }
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) throw std::runtime_error("Cannot create " + folder);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (platform::SyncFolder(ParentFolder(*level)) != 0) throw std::runtime_error("Cannot create " + folder);

    const auto known = fStored.find(captureId);
    if (known != fStored.end()) {
        platform::WriteFileAtomically(known->second, photo, true);
        return known->second;
    }
    const std::string base = folder + "/" + BaseNameFor(time);
    for (int n = 1;; ++n) {
        const std::string path = n == 1 ? base + ".jpg" : base + "_" + std::to_string(n) + ".jpg";
        if (platform::WriteFileAtomically(path, photo, false)) {
            fStored[captureId] = path;
            while (fStored.size() > kCapturesKept) fStored.erase(fStored.begin());
            return path;
        }
    }
}

std::optional<std::string> TPhotoArchive::StoredAs(uint64_t captureId) const {
    const auto known = fStored.find(captureId);
    if (known == fStored.end()) return std::nullopt;
    return known->second;
}

}  // namespace station
