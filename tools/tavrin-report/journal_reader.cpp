#include "journal_reader.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>

#include "station/journal/journal_schema.h"

namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string DayEnd(const std::string& to) { return to.empty() ? std::string("\x7f") : to + "~"; }

bool Fail(sqlite3* db, std::string* error) {
    if (error) *error = sqlite3_errmsg(db);
    return false;
}

// Rows of local_time >= from and <= to "~": local times begin with their day
// and "~" sorts after every character of a time. Without bounds no
// condition at all, so SQLite reads the table straight through rather than
// through the index of times.
std::string Range(const std::string& from, const std::string& to) {
    return from.empty() && to.empty() ? "" : " WHERE local_time >= ?1 AND local_time <= ?2";
}

}  // namespace

std::string SqliteFileUri(const std::string& path, const std::string& query) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?" + query;
}

TJournalReader::~TJournalReader() {
    if (fDb) sqlite3_close_v2(fDb);
}

bool TJournalReader::Open(const std::string& path, std::string* error) {
    if (access(path.c_str(), F_OK) != 0) {
        if (error) *error = "there is no journal at " + path;
        return false;
    }
    const bool walPresent = access((path + "-wal").c_str(), F_OK) == 0;
    const std::string uri = SqliteFileUri(path, walPresent ? "mode=ro" : "immutable=1");
    if (sqlite3_open_v2(uri.c_str(), &fDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        if (error) *error = path + ": " + sqlite3_errmsg(fDb);
        return false;
    }
    sqlite3_busy_timeout(fDb, 2000);
    Statement s;
    int version = 0;
    if (sqlite3_prepare_v2(fDb, "PRAGMA user_version", -1, &s.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(s.stmt) != SQLITE_ROW) {
        if (error) *error = path + ": " + sqlite3_errmsg(fDb);
        return false;
    }
    version = sqlite3_column_int(s.stmt, 0);
    if (version == 0) {
        if (error) *error = path + " is not an event journal";
        return false;
    }
    if (version > JournalSchemaVersion()) {
        if (error) *error = path + " was written by a newer station (journal version " + std::to_string(version) + ")";
        return false;
    }
    fVersion = version;
    return true;
}

bool TJournalReader::ForEachSpeed(const std::string& from, const std::string& to,
                                  const std::function<void(std::string_view, int64_t)>& each, std::string* error) {
    Statement s;
    // In any order: the figures do not depend on it.
    const std::string sql = "SELECT local_time, speed_kmh FROM speed_event" + Range(from, to);
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    const std::string end = DayEnd(to);
    sqlite3_bind_text(s.stmt, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.stmt, 2, end.c_str(), -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        const auto* time = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
        const int length = sqlite3_column_bytes(s.stmt, 0);
        each(std::string_view(time ? time : "", static_cast<size_t>(length)), sqlite3_column_int64(s.stmt, 1));
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}

bool TJournalReader::ForEachEventRow(const std::string& from, const std::string& to,
                                     const std::function<void(const std::vector<std::optional<std::string>>&)>& each,
                                     std::string* error) {
    Statement s;
    const std::string sql = "SELECT * FROM speed_event" + Range(from, to) + " ORDER BY id";
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    const std::string end = DayEnd(to);
    sqlite3_bind_text(s.stmt, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.stmt, 2, end.c_str(), -1, SQLITE_STATIC);
    const int columns = sqlite3_column_count(s.stmt);
    std::vector<std::optional<std::string>> row(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row[static_cast<size_t>(i)] = sqlite3_column_name(s.stmt, i);
    each(row);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, i));
            if (text) row[static_cast<size_t>(i)].emplace(text, static_cast<size_t>(sqlite3_column_bytes(s.stmt, i)));
            else row[static_cast<size_t>(i)].reset();
        }
        each(row);
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}

bool TJournalReader::Photos(std::vector<TPhotoRecord>& photos, std::string* error) {
    Statement s;
    // A reader never migrates: a version-1 journal's paths are turned into
    // the current ones as they are read.
    const std::string path = fVersion == 1 ? JournalVersionOnePhotoPath() : "photo_path";
    const std::string sql = "SELECT " + path + ", photo_sha256 FROM speed_event WHERE photo_path IS NOT NULL "
                            "UNION ALL SELECT " + path + ", photo_sha256 FROM station_event WHERE photo_path IS NOT NULL";
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        TPhotoRecord record;
        record.Path = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
        if (const auto* sha = sqlite3_column_text(s.stmt, 1)) record.Sha256 = reinterpret_cast<const char*>(sha);
        photos.push_back(std::move(record));
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}
