#include "journal_schema.h"

namespace {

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
};

constexpr int kVersions = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

}  // namespace

std::string JournalPathIn(const std::string& archiveFolder) {
    return archiveFolder + "/" + kJournalFolder + "/" + kJournalFileName;
}

int JournalSchemaVersion() { return kVersions; }

const char* JournalMigration(int from) { return from >= 0 && from < kVersions ? kMigrations[from] : nullptr; }
