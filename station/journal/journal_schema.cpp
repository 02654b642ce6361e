#include "journal_schema.h"

namespace {

// A version-1 path was relative to the folder above the journal's: those
// below the journal's folder lose their "photos/", others get "../", and
// absolute ones stay as they are.
#define VERSION_ONE_PHOTO_PATH(column)                                                          \
    "CASE WHEN substr(" column ", 1, 7) = 'photos/' THEN substr(" column ", 8) WHEN substr(" column \
    ", 1, 1) = '/' THEN " column " ELSE '../' || " column " END"

// Each entry brings the journal one version up; entry 0 creates version 1.
// A later version appends its step here and never edits an earlier one.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE speed_event(
  id INTEGER PRIMARY KEY,
  local_time TEXT NOT NULL,
  utc_time TEXT NOT NULL,
  utc_offset TEXT NOT NULL,
  list_time TEXT NOT NULL,
  list_text TEXT NOT NULL,
  speed_kmh INTEGER NOT NULL,
  capture_id INTEGER,
  capture_local_time TEXT,
  photos_on INTEGER NOT NULL,
  photo_path TEXT,
  photo_sha256 TEXT,
  photo_error TEXT,
  direction TEXT NOT NULL,
  position TEXT NOT NULL,
  angle TEXT NOT NULL,
  speed_value TEXT NOT NULL,
  port TEXT NOT NULL,
  camera TEXT NOT NULL
);
CREATE INDEX speed_event_local_time ON speed_event(local_time);
CREATE TABLE station_event(
  id INTEGER PRIMARY KEY,
  local_time TEXT NOT NULL,
  utc_time TEXT NOT NULL,
  utc_offset TEXT NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL,
  old_value TEXT,
  new_value TEXT,
  photo_path TEXT,
  photo_sha256 TEXT
);
)sql",
    // 2: photo paths relative to the journal's own folder.
    "UPDATE speed_event SET photo_path = " VERSION_ONE_PHOTO_PATH("photo_path") " WHERE photo_path IS NOT NULL;"
    "UPDATE station_event SET photo_path = " VERSION_ONE_PHOTO_PATH("photo_path") " WHERE photo_path IS NOT NULL;"
    "UPDATE station_event SET detail = photo_path WHERE kind = 'photo saved' AND photo_path IS NOT NULL;",
};

constexpr int kVersions = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

}  // namespace

std::string JournalPathIn(const std::string& archiveFolder) {
    return archiveFolder + "/" + kJournalFileName;
}

int JournalSchemaVersion() { return kVersions; }

const char* JournalMigration(int from) { return from >= 0 && from < kVersions ? kMigrations[from] : nullptr; }

const char* JournalVersionOnePhotoPath() { return VERSION_ONE_PHOTO_PATH("photo_path"); }
