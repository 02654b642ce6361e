// Reads an event journal without ever writing it.
//
// With no write-ahead log beside it (the station is not running and ended
// cleanly) the file is opened as immutable: SQLite reads its bytes and
// creates, locks and changes nothing. With a log (the station is running,
// or stopped without closing the journal) it is opened read-only, so the
// events still in the log are read too; SQLite then shares the station's
// index of the log (journal.sqlite-shm), and neither the journal nor its
// log is written: a read-only connection never checkpoints.
//
// A journal may come from anywhere (handed over with its archive), so it is
// read as untrusted: its two tables must be tables (a view could make a
// query run without end), its schema may call no function with side
// effects, and no value may be larger than a row of the station's could be.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"

struct sqlite3;

// The fastest speed a radar reports (km/h); a journal's speed must be a
// whole number from 0 to this to count.
constexpr int64_t kMostRadarSpeed = 255;

// A photo the journal knows, with a checksum the station recorded for it.
struct TPhotoRecord {
    std::string Path;                   // as the journal holds it: relative to the journal's folder
    std::optional<std::string> Sha256;  // none when it could not be read back
};

// A speed event whose speed is not a whole number from 0 to kMostRadarSpeed.
struct TInvalidSpeed {
    int64_t Id = 0;
    std::string LocalTime;
    std::string Value;  // as shown: 50.5, -5, 'fast', NULL
};

// What verify checks beside the photos' checksums.
struct TJournalContents {
    std::vector<TPhotoRecord> Photos;
    uint64_t NoPicture = 0;  // events without a camera picture (no photo was to be stored)
    std::vector<TInvalidSpeed> InvalidSpeeds;
    std::vector<std::string> Interrupted;  // temporary files of saves cut short, removed by the station
};

class TJournalReader {
public:
    TJournalReader() = default;
    ~TJournalReader();
    TJournalReader(const TJournalReader&) = delete;
    TJournalReader& operator=(const TJournalReader&) = delete;

    // False with *error set when the file is missing, not a journal, or of
    // a newer station.
    bool Open(const std::string& journalPath, std::string* error);
    // The same checks on a connection opened elsewhere (an in-memory copy,
    // say), which the reader then owns and closes; `name` names it in errors.
    bool Adopt(sqlite3* db, const std::string& name, std::string* error);

    // Speed events whose local day lies from `from` to `to` (YYYY-MM-DD,
    // both included; empty: no bound), in any order. An event whose speed is
    // not one a radar reports is left out and counted in *leftOut.
    bool ForEachSpeed(const std::string& from, const std::string& to,
                      const std::function<void(std::string_view localTime, int64_t speed)>& each, std::string* error,
                      uint64_t* leftOut = nullptr);
    // Every column of every speed event in that range, the header first, in
    // the order they were written.
    bool ForEachEventRow(const std::string& from, const std::string& to,
                         const std::function<void(const std::vector<TCell>& row)>& each, std::string* error);
    // Every photo of a speed event or of a save by the button (the paths of
    // an older journal as the current one keeps them).
    bool Photos(std::vector<TPhotoRecord>& photos, std::string* error);
    // The photos and the rest of what verify reports.
    bool Contents(TJournalContents& contents, std::string* error);

private:
    sqlite3* fDb = nullptr;
    int fVersion = 0;
};

// The URI SQLite opens for a file name, with its query.
std::string SqliteFileUri(const std::string& path, const std::string& query);
