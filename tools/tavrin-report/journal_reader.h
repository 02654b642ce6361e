// Reads an event journal without ever writing it.
//
// With no write-ahead log beside it (the station is not running and ended
// cleanly) the file is opened as immutable: SQLite reads its bytes and
// creates, locks and changes nothing. With a log (the station is running,
// or stopped without closing the journal) it is opened read-only, so the
// events still in the log are read too; SQLite then shares the station's
// index of the log (journal.sqlite-shm), and neither the journal nor its
// log is written: a read-only connection never checkpoints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// A photo the journal knows, with a checksum the station recorded for it.
struct TPhotoRecord {
    std::string Path;                   // relative to the journal's folder, or absolute
    std::optional<std::string> Sha256;  // none when it could not be read back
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

    // Speed events whose local day lies from `from` to `to` (YYYY-MM-DD,
    // both included; empty: no bound), in the order they were written.
    bool ForEachSpeed(const std::string& from, const std::string& to,
                      const std::function<void(std::string_view localTime, int64_t speed)>& each, std::string* error);
    // Every column of every speed event in that range, the header first.
    bool ForEachEventRow(const std::string& from, const std::string& to,
                         const std::function<void(const std::vector<std::optional<std::string>>& row)>& each,
                         std::string* error);
    // Every photo of a speed event or of a save by the button (the paths of
    // an older journal as the current one keeps them).
    bool Photos(std::vector<TPhotoRecord>& photos, std::string* error);

private:
    sqlite3* fDb = nullptr;
    int fVersion = 0;
};

// The URI SQLite opens for a file name, with its query.
std::string SqliteFileUri(const std::string& path, const std::string& query);
