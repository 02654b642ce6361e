/*
 * Opens an event journal read-only, checks that it is the station's (user_version set and not
 * newer, both tables present), then answers the report's queries: speeds within a day range, whole
 * rows for CSV, the list of photos and what verify reports. Each query holds its statement in a
 * Statement, which finalizes it on every return path. Each loop treats any result other than
 * SQLITE_DONE as a failure, with SQLite's message. Open or Adopt must succeed first, since the
 * queries use fDb, and the fVersion set there decides how photo paths are read.
 */
#include "journal_reader.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>

#include "station/journal/journal_schema.h"

namespace {

// No value of the station's is near this; a larger one is refused by
// SQLite with an error instead of filling the memory.
constexpr int kMostValueBytes = 4 << 20;

// sqlite3_finalize on a null statement is a no-op, so a failed prepare is handled too.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The upper bound for "local_time <= ?2". Appending "~" keeps every time of the last day below the
// bound. Without `to`, a one-character string that sorts above the digits a local time begins
// with.
std::string DayEnd(const std::string& to) { return to.empty() ? std::string("\x7f") : to + "~"; }

// Returns false so that "rc == SQLITE_DONE || Fail(...)" yields false and carries SQLite's
// message.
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

// The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so a value with an
// embedded NUL is kept whole. NULL gives an empty view. The view points into SQLite's buffer and
// is valid only until the next step.
std::string_view TextAt(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

// The speed as the radar reported it, or nothing when the value is not a
// whole number from 0 to kMostRadarSpeed (a text, a real, NULL, out of
// range): such a row is never counted as some speed.
std::optional<int64_t> RadarSpeed(sqlite3_stmt* stmt, int column) {
    // The storage type is checked first, so a real 50.0 or a text '50' is refused even though it
    // looks whole.
    if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
    const int64_t speed = sqlite3_column_int64(stmt, column);
    if (speed < 0 || speed > kMostRadarSpeed) return std::nullopt;
    return speed;
}

// How verify shows a value that is not a speed: text in quotes ('fast'), numbers as SQLite renders
// them (-5, 50.5), NULL as a word, and a blob by its size.
std::string Shown(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return std::string(TextAt(stmt, column));
    case SQLITE_BLOB: return "a blob of " + std::to_string(sqlite3_column_bytes(stmt, column)) + " bytes";
    default: return "'" + std::string(TextAt(stmt, column)) + "'";
    }
}

}  // namespace

// Every byte except letters, digits and / - _ . ~ is percent-encoded, so a "?", "#" or "%" in a
// file name cannot be read as URI syntax. For example a space (0x20) gives high nibble 2 and low
// nibble 0, which is "%20".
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

// The existence check gives a message naming the path before SQLite is involved.
bool TJournalReader::Open(const std::string& path, std::string* error) {
    if (access(path.c_str(), F_OK) != 0) {
        if (error) *error = "there is no journal at " + path;
        return false;
    }
    // The mode is chosen once, when the journal is opened: immutable without a log, read-only with
    // one.
    const bool walPresent = access((path + "-wal").c_str(), F_OK) == 0;
    const std::string uri = SqliteFileUri(path, walPresent ? "mode=ro" : "immutable=1");
    sqlite3* db = nullptr;
    // A failed open may still hand back a handle, so its message is read before that handle is
    // closed.
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        if (error) *error = path + ": " + sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return false;
    }
    // Waits up to two seconds for a lock held by the station rather than failing at once.
    sqlite3_busy_timeout(db, 2000);
    return Adopt(db, path, error);
}

// The connection is owned from here on, whether or not the checks below pass. It is closed by the
// destructor or by the next Adopt.
bool TJournalReader::Adopt(sqlite3* db, const std::string& name, std::string* error) {
    if (fDb) sqlite3_close_v2(fDb);
    fDb = db;
    fVersion = 0;
    // These settings come before the first query that reads the schema.
    sqlite3_db_config(fDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(fDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(fDb, SQLITE_LIMIT_LENGTH, kMostValueBytes);
    Statement s;
    if (sqlite3_prepare_v2(fDb, "PRAGMA user_version", -1, &s.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(s.stmt) != SQLITE_ROW) {
        if (error) *error = name + ": " + sqlite3_errmsg(fDb);
        return false;
    }
    const int version = sqlite3_column_int(s.stmt, 0);
    // A user_version of 0 means none was ever set, so the file is not the station's.
    if (version == 0) {
        if (error) *error = name + " is not an event journal";
        return false;
    }
    if (version > JournalSchemaVersion()) {
        if (error) *error = name + " was written by a newer station (journal version " + std::to_string(version) + ")";
        return false;
    }
    Statement tables;
    if (sqlite3_prepare_v2(fDb,
                           "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                           "('speed_event', 'station_event')",
                           -1, &tables.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(tables.stmt) != SQLITE_ROW) {
        if (error) *error = name + ": " + sqlite3_errmsg(fDb);
        return false;
    }
    // Both names must be of type 'table'. A view with one of these names does not count, so the
    // count falls short of 2.
    if (sqlite3_column_int(tables.stmt, 0) != 2) {
        if (error) *error = name + " is not an event journal (its tables are not the station's)";
        return false;
    }
    // Set only after every check passes; on failure it stays 0.
    fVersion = version;
    return true;
}

bool TJournalReader::ForEachSpeed(const std::string& from, const std::string& to,
                                  const std::function<void(std::string_view, int64_t)>& each, std::string* error,
                                  uint64_t* leftOut) {
    Statement s;
    // In any order: the figures do not depend on it.
    const std::string sql = "SELECT local_time, speed_kmh FROM speed_event" + Range(from, to);
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    const std::string end = DayEnd(to);
    sqlite3_bind_text(s.stmt, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.stmt, 2, end.c_str(), -1, SQLITE_STATIC);
    // Reset before counting, so *leftOut holds this call's count alone.
    if (leftOut) *leftOut = 0;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        // The speed first: reading the time as text may not change its type.
        const std::optional<int64_t> speed = RadarSpeed(s.stmt, 1);
        // The view of the time is valid only during the call, so `each` must copy what it keeps.
        if (speed) each(TextAt(s.stmt, 0), *speed);
        else if (leftOut) ++*leftOut;
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}

bool TJournalReader::ForEachEventRow(const std::string& from, const std::string& to,
                                     const std::function<void(const std::vector<TCell>&)>& each,
                                     std::string* error) {
    Statement s;
    // ORDER BY id gives the order the rows were written in.
    const std::string sql = "SELECT * FROM speed_event" + Range(from, to) + " ORDER BY id";
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    const std::string end = DayEnd(to);
    sqlite3_bind_text(s.stmt, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.stmt, 2, end.c_str(), -1, SQLITE_STATIC);
    // The header row is built from the column names as text cells, so `each` sees it once even
    // when no row matches.
    const int columns = sqlite3_column_count(s.stmt);
    // The same vector is overwritten for every row, so `each` must copy anything it keeps.
    std::vector<TCell> row(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(s.stmt, i);
        row[static_cast<size_t>(i)] = TCell(std::string(name ? name : ""));
    }
    each(row);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            TCell& cell = row[static_cast<size_t>(i)];
            const int type = sqlite3_column_type(s.stmt, i);
            // Integers and reals count as numbers; text and blobs do not.
            cell.Number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
            if (type == SQLITE_NULL) cell.Text.reset();
            else cell.Text.emplace(TextAt(s.stmt, i));
        }
        each(row);
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}

// Appends to `photos` without clearing it. UNION ALL keeps any duplicate paths.
bool TJournalReader::Photos(std::vector<TPhotoRecord>& photos, std::string* error) {
    Statement s;
    // A reader never migrates: a version-1 journal's paths are turned into
    // the current ones as they are read. A save cut short names no photo.
    const std::string path = fVersion == 1 ? JournalVersionOnePhotoPath() : "photo_path";
    const std::string sql = "SELECT " + path + ", photo_sha256 FROM speed_event WHERE photo_path IS NOT NULL "
                            "UNION ALL SELECT " + path + ", photo_sha256 FROM station_event "
                            "WHERE photo_path IS NOT NULL AND kind IS NOT ?1";
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return Fail(fDb, error);
    sqlite3_bind_text(s.stmt, 1, journal_kind::kSaveInterrupted, -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        TPhotoRecord record;
        record.Path = std::string(TextAt(s.stmt, 0));
        // A NULL checksum stays empty rather than becoming an empty string.
        if (sqlite3_column_type(s.stmt, 1) != SQLITE_NULL) record.Sha256 = std::string(TextAt(s.stmt, 1));
        photos.push_back(std::move(record));
    }
    return rc == SQLITE_DONE || Fail(fDb, error);
}

// Starts from empty contents. A failure in any of the four queries returns false and leaves
// whatever was filled before it.
bool TJournalReader::Contents(TJournalContents& contents, std::string* error) {
    contents = TJournalContents();
    if (!Photos(contents.Photos, error)) return false;
    {
        Statement s;
        if (sqlite3_prepare_v2(fDb, "SELECT count(*) FROM speed_event WHERE photo_path IS NULL AND photo_error = ?1",
                               -1, &s.stmt, nullptr) != SQLITE_OK)
            return Fail(fDb, error);
        sqlite3_bind_text(s.stmt, 1, kJournalNoPicture, -1, SQLITE_STATIC);
        if (sqlite3_step(s.stmt) != SQLITE_ROW) return Fail(fDb, error);
        contents.NoPicture = static_cast<uint64_t>(sqlite3_column_int64(s.stmt, 0));
    }
    {
        Statement s;
        if (sqlite3_prepare_v2(fDb, "SELECT id, local_time, speed_kmh FROM speed_event ORDER BY id", -1, &s.stmt,
                               nullptr) != SQLITE_OK)
            return Fail(fDb, error);
        int rc;
        while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
            // Rows with an acceptable speed are skipped; every other row is listed with its value
            // as Shown gives it.
            if (RadarSpeed(s.stmt, 2)) continue;
            TInvalidSpeed invalid;
            invalid.Value = Shown(s.stmt, 2);
            invalid.Id = sqlite3_column_int64(s.stmt, 0);
            invalid.LocalTime = std::string(TextAt(s.stmt, 1));
            contents.InvalidSpeeds.push_back(std::move(invalid));
        }
        if (rc != SQLITE_DONE) return Fail(fDb, error);
    }
    Statement s;
    if (sqlite3_prepare_v2(fDb, "SELECT detail FROM station_event WHERE kind = ?1 ORDER BY id", -1, &s.stmt,
                           nullptr) != SQLITE_OK)
        return Fail(fDb, error);
    sqlite3_bind_text(s.stmt, 1, journal_kind::kSaveInterrupted, -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) contents.Interrupted.emplace_back(TextAt(s.stmt, 0));
    return rc == SQLITE_DONE || Fail(fDb, error);
}
