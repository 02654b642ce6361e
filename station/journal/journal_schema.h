// Where the event journal lives and what its tables hold. The station
// writes it (journal.h); tavrin-report only reads it.
//
// The journal is photos/journal.sqlite inside the archive folder (the folder
// that holds photos/). Photo paths in it are relative to the archive folder,
// for example photos/2008/3/7/9_5_2.jpg, so the archive can be moved or
// handed over as a whole.
//
// Tables (schema version 1):
//   speed_event     one row per logged speed event
//   station_event   the station's own happenings (start, stop, radar
//                   connected, settings written, camera chosen, camera
//                   failed, photo saved, save failed)
// Times are kept three ways: local_time "2008-03-07 09:05:02" (sorts as text;
// the day and hour the report groups by), utc_time "2008-03-07T08:05:02Z" and
// utc_offset "+01:00" (local minus UTC); a speed event also keeps list_time,
// its time as the event list shows it ("2008.3.7 9:5:2").
#pragma once

#include <string>

inline constexpr const char* kJournalFolder = "photos";
inline constexpr const char* kJournalFileName = "journal.sqlite";

// archive/photos/journal.sqlite
std::string JournalPathIn(const std::string& archiveFolder);

// The version this program writes and reads (PRAGMA user_version).
int JournalSchemaVersion();

// The SQL that brings a journal from version `from` to `from + 1`; version 0
// is an empty file. Nothing for versions at or beyond the current one.
const char* JournalMigration(int from);

// Station event kinds, as stored in station_event.kind.
namespace journal_kind {
inline constexpr const char* kStart = "start";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kRadarConnected = "radar connected";
inline constexpr const char* kSettingsWritten = "settings written";
inline constexpr const char* kCameraChosen = "camera chosen";
inline constexpr const char* kCameraFailed = "camera failed";
inline constexpr const char* kPhotoSaved = "photo saved";
inline constexpr const char* kSaveFailed = "save failed";
}  // namespace journal_kind
