// Where the event journal lives and what its tables hold. The station
// writes it (journal.h); tavrin-report only reads it.
//
// The journal is journal.sqlite in the photo archive, the folder that holds
// the year folders (station/archive_location.h: photos/ beside the program,
// the --archive folder, or the user's pictures folder), so that beside the
// program it is photos/journal.sqlite. Photo paths in it are relative to
// that folder, for example 2008/3/7/9_5_2.jpg, so the archive can be moved
// or handed over as a whole, under any name.
//
// Tables (schema version 2):
//   speed_event     one row per logged speed event
//   station_event   the station's own happenings (start, stop, radar
//                   connected, radar lost, settings written, camera chosen,
//                   camera failed, camera back, photo saved, save failed,
//                   save interrupted, photo found)
// Version 1 kept the journal in photos/ below the folder its photo paths
// were relative to (photos/2008/3/7/9_5_2.jpg); version 2 makes them
// relative to the journal's own folder.
// Times are kept three ways: local_time "2008-03-07 09:05:02" (sorts as text;
// the day and hour the report groups by), utc_time "2008-03-07T08:05:02Z" and
// utc_offset "+01:00" (local minus UTC); a speed event also keeps list_time,
// its time as the event list shows it ("2008.3.7 9:5:2").
#pragma once

#include <string>

inline constexpr const char* kJournalFileName = "journal.sqlite";

// archive/journal.sqlite, for the archive folder that holds the year folders.
std::string JournalPathIn(const std::string& archiveFolder);

// The version this program writes and reads (PRAGMA user_version).
int JournalSchemaVersion();

// The SQL that brings a journal from version `from` to `from + 1`; version 0
// is an empty file. Nothing for versions at or beyond the current one.
const char* JournalMigration(int from);

// An SQL expression for a version-1 journal's photo_path as version 2 keeps
// it: for a reader that reads such a journal without migrating it.
const char* JournalVersionOnePhotoPath();

// Station event kinds, as stored in station_event.kind.
namespace journal_kind {
inline constexpr const char* kStart = "start";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kRadarConnected = "radar connected";
inline constexpr const char* kRadarLost = "radar lost";
inline constexpr const char* kSettingsWritten = "settings written";
inline constexpr const char* kCameraChosen = "camera chosen";
inline constexpr const char* kCameraFailed = "camera failed";
// The camera that failed or stopped runs again (detail: its name).
inline constexpr const char* kCameraBack = "camera back";
inline constexpr const char* kPhotoSaved = "photo saved";
inline constexpr const char* kSaveFailed = "save failed";
// A photo's temporary file that a killed station left behind, found and
// removed at the next start (detail: its path, relative to the archive).
inline constexpr const char* kSaveInterrupted = "save interrupted";
// A photo found at start in the newest day folder that no row names: the
// station was stopped after storing it and before writing its event's row
// (detail and photo_path: its path; photo_sha256: its hash as found).
inline constexpr const char* kPhotoFound = "photo found";
}  // namespace journal_kind

// speed_event.photo_error of an event that had no camera picture to store:
// the event is kept, and no photo file is made for it.
inline constexpr const char* kJournalNoPicture = "no picture";
