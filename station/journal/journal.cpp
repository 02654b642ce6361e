/*
 * Records the station's speed events and its own happenings as rows in an SQLite journal, without
 * ever stopping the station when the journal cannot be written. Each event method fixes its values
 * at call time and hands Write a closure that binds them to the current prepared insert and steps
 * it once; the closures read fSpeedInsert and fStationInsert only when run, so a queued row still
 * works after the journal is reopened. Write first flushes the rows in fWaiting, in order, and
 * queues the new row behind them when anything fails. Open and TryOpen create or migrate the file
 * and prepare both inserts; a damaged file is renamed aside and a new one started. Messages for
 * the operator gather in fNote until TakeNote empties it.
 */
#include "journal.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "platform/files.h"
#include "station/journal/journal_schema.h"
#include "station/journal/journal_time.h"
#include "station/journal/sha256.h"
#include "station/timestamp.h"

namespace fs = std::filesystem;

namespace {

// Extended result codes are switched on when the journal opens, so only the low byte, the primary
// code, is compared; an extended corrupt or busy code reduces to its primary one here.
bool IsCorrupt(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// The generic text for rc, plus the connection's own message when there is one and it adds
// something; db may be null when opening failed before a handle existed.
std::string ErrorText(sqlite3* db, int rc) {
    std::string text = sqlite3_errstr(rc);
    if (db) {
        const std::string detail = sqlite3_errmsg(db);
        if (!detail.empty() && detail != text) text += " (" + detail + ")";
    }
    return text;
}

// Runs one statement to its end; its result rows are dropped, the first
// column of the first row is given in *first when asked for.
int Exec(sqlite3* db, const char* sql, std::string* first = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    // On a prepare error no statement exists, so the code is returned with nothing to finalize.
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return rc;
    bool firstRow = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (first && firstRow) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            *first = text ? reinterpret_cast<const char*>(text) : "";
        }
        firstRow = false;
    }
    sqlite3_finalize(stmt);
    // A statement that ran to its end reports SQLITE_OK; any error from a step is returned as it
    // is, after the statement was finalized.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    // The length is passed, so text holding NUL bytes is kept whole, and SQLITE_TRANSIENT has
    // SQLite copy the bytes before this returns.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindOptional(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
    if (text) BindText(stmt, index, *text);
    else sqlite3_bind_null(stmt, index);
}

// Reset and cleared bindings leave the statement ready for its next row; any parameter a row does
// not bind is then NULL, which SpeedEvent relies on for capture_id.
int StepOnce(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc;
}

// The parameter numbers follow the column list one to one; the closures in Happening and
// SpeedEvent bind by these numbers.
const char* kSpeedInsert =
    "INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh, capture_id,"
    " capture_local_time, photos_on, photo_path, photo_sha256, photo_error, direction, position, angle,"
    " speed_value, port, camera) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)";
const char* kStationInsert =
    "INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail, old_value, new_value, photo_path,"
    " photo_sha256) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)";

}  // namespace

// Any direction other than the two named ones gives "", and any position other than Across gives
// "Along the road".
TJournalSettings JournalSettingsOf(const SettingsView& view) {
    TJournalSettings s;
    s.Direction = view.Direction == TargetDirection::Oncoming   ? "Oncoming"
                  : view.Direction == TargetDirection::Outgoing ? "Outgoing"
                                                                : "";
    s.Position = view.Position == RoadPosition::Across ? "Across the road" : "Along the road";
    s.Angle = std::to_string(view.Angle);
    s.SpeedValue = std::to_string(view.Speed);
    return s;
}

std::string JournalSettingsText(const TJournalSettings& s) {
    return "Target " + (s.Direction.empty() ? std::string("(none)") : s.Direction) + "; Position " + s.Position +
           "; Angle " + s.Angle + "; Speed " + s.SpeedValue;
}

// Open does not throw: when it fails, the note is set and the first write tries again.
TEventJournal::TEventJournal(std::string archiveFolder)
    : fArchive(std::move(archiveFolder)), fPath(JournalPathIn(fArchive)) {
    Open();
}

TEventJournal::~TEventJournal() { Close(); }

// Both statements go before the connection; finalizing a null statement does nothing, so Close may
// be called any number of times.
void TEventJournal::Close() {
    sqlite3_finalize(fSpeedInsert);
    sqlite3_finalize(fStationInsert);
    fSpeedInsert = fStationInsert = nullptr;
    if (fDb) sqlite3_close_v2(fDb);
    fDb = nullptr;
}

// fFailing is set on every failure, but the note is added only once per run of failures; a good
// write clears fFailureNoted, and the next failure is noted again.
void TEventJournal::Fail(const std::string& what) {
    fFailing = true;
    if (fFailureNoted) return;
    fFailureNoted = true;
    if (!fNote.empty()) fNote += "\n";
    fNote += "The event journal " + fPath + " cannot be written: " + what +
             ". The station runs on; its events wait and are written to the journal as soon as it can be written.";
}

std::string TEventJournal::TakeNote() {
    std::string note;
    // The swap hands over the gathered text and leaves fNote empty, so each note is given once.
    note.swap(fNote);
    return note;
}

TEventJournal::Outcome TEventJournal::TryOpen(std::string& error) {
    // Any earlier connection and its statements are dropped before a fresh open.
    Close();
    std::error_code ec;
    const fs::path folder = fs::path(fPath).parent_path();
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create the folder " + folder.string() + " (" + ec.message() + ")";
        return Outcome::Failed;
    }
    // SQLite may hand back a handle even when opening fails, which is why failed() reads fDb for
    // the message; Open closes it afterwards.
    int rc = sqlite3_open_v2(fPath.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto failed = [&](int code) {
        error = ErrorText(fDb, code);
        return IsCorrupt(code) ? Outcome::Corrupt : Outcome::Failed;
    };
    if (rc != SQLITE_OK) return failed(rc);
    sqlite3_extended_result_codes(fDb, 1);
    sqlite3_busy_timeout(fDb, kBusyWaitMs);
    // A file opened read-only would accept reads and fail every insert, so it counts as a failure
    // at once.
    if (sqlite3_db_readonly(fDb, "main") == 1) {
        error = "the file is read-only";
        return Outcome::Failed;
    }
    std::string text;
    if ((rc = Exec(fDb, "PRAGMA user_version", &text)) != SQLITE_OK) return failed(rc);
    // An empty new file reports version 0, and atoi of the text gives 0 too, so every migration is
    // run on it.
    const int version = std::atoi(text.c_str());
    const int current = JournalSchemaVersion();
    // A newer journal is left untouched: its tables may not match the inserts this program
    // prepares.
    if (version > current) {
        error = "it was written by a newer station (journal version " + std::to_string(version) + ", this one knows " +
                std::to_string(current) + ")";
        return Outcome::Failed;
    }
    if ((rc = Exec(fDb, "PRAGMA journal_mode=WAL", &text)) != SQLITE_OK) return failed(rc);
    if (text != "wal") {
        error = "it cannot be switched to write-ahead logging";
        return Outcome::Failed;
    }
    if ((rc = Exec(fDb, "PRAGMA synchronous=FULL")) != SQLITE_OK) return failed(rc);
    // Rows are only appended: a small page cache holds the pages an insert
    // touches, where the default 2 MB would fill with a growing journal's
    // pages and keep them for the whole run.
    if ((rc = Exec(fDb, "PRAGMA cache_size=-256")) != SQLITE_OK) return failed(rc);
    // A reader left open (an analyst's sqlite3) keeps checkpoints from
    // reaching the log's start, and the log would grow without bound; once
    // a checkpoint gets through, the log is cut back to this size.
    if ((rc = Exec(fDb, "PRAGMA journal_size_limit=4194304")) != SQLITE_OK) return failed(rc);
    // The migrations and the new user_version go in one immediate transaction; for example version
    // 0 with current 2 runs migrations 0 and 1 and then sets user_version=2, or none of it is
    // kept.
    if (version < current) {
        if ((rc = Exec(fDb, "BEGIN IMMEDIATE")) != SQLITE_OK) return failed(rc);
        // sqlite3_exec runs every statement in a migration's text, where Exec would run only the
        // first.
        for (int v = version; v < current && rc == SQLITE_OK; ++v) rc = sqlite3_exec(fDb, JournalMigration(v), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = Exec(fDb, ("PRAGMA user_version=" + std::to_string(current)).c_str());
        if (rc == SQLITE_OK) rc = Exec(fDb, "COMMIT");
        if (rc != SQLITE_OK) {
            // The outcome and its message are taken before ROLLBACK, so they describe the step
            // that failed.
            const Outcome outcome = failed(rc);
            Exec(fDb, "ROLLBACK");
            return outcome;
        }
    }
    // Both inserts are prepared once per open and kept for the whole run, hence the persistent
    // flag.
    if ((rc = sqlite3_prepare_v3(fDb, kSpeedInsert, -1, SQLITE_PREPARE_PERSISTENT, &fSpeedInsert, nullptr)) != SQLITE_OK)
        return failed(rc);
    if ((rc = sqlite3_prepare_v3(fDb, kStationInsert, -1, SQLITE_PREPARE_PERSISTENT, &fStationInsert, nullptr)) !=
        SQLITE_OK)
        return failed(rc);
    return Outcome::Done;
}

bool TEventJournal::Open() {
    std::string error;
    Outcome outcome = TryOpen(error);
    // A damaged file gets one retry after it is renamed aside; a second corrupt outcome, or a
    // failed rename, ends the open.
    if (outcome == Outcome::Corrupt && SetAsideDamaged()) outcome = TryOpen(error);
    if (outcome == Outcome::Done) return true;
    Close();
    Fail(error);
    return false;
}

bool TEventJournal::SetAsideDamaged() {
    Close();
    platform::SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    char stamp[32];
    // The name carries the local time of the rename, in the form corrupt-YYYYMMDD-HHMMSS after the
    // journal's name.
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", unsigned(now.wYear), unsigned(now.wMonth),
                  unsigned(now.wDay), unsigned(now.wHour), unsigned(now.wMinute), unsigned(now.wSecond));
    const std::string base = fPath + ".corrupt-" + stamp;
    std::string name;
    // The first try uses the bare name, later tries add -2, -3 and so on; a rename never replaces
    // an existing file.
    for (int n = 1;; ++n) {
        name = n == 1 ? base : base + "-" + std::to_string(n);
        const int error = platform::RenameNoReplace(fPath, name);
        if (error == 0) break;
        // Any error other than an existing name, or a thousandth clash, gives up with a note, and
        // the journal stays closed.
        if (error != EEXIST || n >= 1000) {
            Fail("it is damaged and cannot be set aside (" + platform::ErrorText(error) + ")");
            return false;
        }
    }
    // The write-ahead log belongs to the damaged file and goes with it; the
    // shared-memory index is rebuilt from the log and is dropped.
    if (platform::PathResolves(fPath + "-wal")) platform::RenameNoReplace(fPath + "-wal", name + "-wal");
    platform::RemoveFile(fPath + "-shm");
    fSetAside.push_back(name);
    if (!fNote.empty()) fNote += "\n";
    fNote += "The event journal " + fPath + " was damaged. It is kept as " + name + " and a new journal was started.";
    return true;
}

// One try of one row: the journal is opened if needed, and a row that meets a damaged file is
// tried once more in a new one.
int TEventJournal::TryInsert(const std::function<int()>& insert) {
    if (!fDb && !Open()) return SQLITE_CANTOPEN;
    int rc = insert();
    if (IsCorrupt(rc) && SetAsideDamaged() && Open()) rc = insert();
    if (rc == SQLITE_DONE) {
        // The journal works again: a failure after this one is noted anew.
        fFailing = false;
        fFailureNoted = false;
        return rc;
    }
    // The time of a busy answer lets Write rest between tries while another program holds the
    // journal.
    if (IsBusy(rc)) fLastBusy = std::chrono::steady_clock::now();
    // With no connection, Open or SetAsideDamaged has already recorded the failure.
    if (fDb) Fail(ErrorText(fDb, rc));
    return rc;
}

bool TEventJournal::Flush() {
    if (fWaiting.empty()) return true;
    if (!fDb && !Open()) return false;
    // The rows that waited go in one transaction: one sync for all of them.
    const int begun = fWaiting.size() > 1 ? Exec(fDb, "BEGIN IMMEDIATE") : SQLITE_MISUSE;
    // A busy journal would fail every row, so none is tried and all stay in order.
    if (IsBusy(begun)) {
        // Still held by another program: the rows wait on, untried.
        fLastBusy = std::chrono::steady_clock::now();
        Fail(ErrorText(fDb, begun));
        return false;
    }
    if (begun == SQLITE_OK) {
        size_t written = 0;
        int rc = SQLITE_DONE;
        // The loop stops at the first row that is not written; a failed COMMIT counts as a failed
        // row.
        for (; written < fWaiting.size() && rc == SQLITE_DONE; ++written) rc = fWaiting[written]();
        if (rc == SQLITE_DONE) rc = Exec(fDb, "COMMIT") == SQLITE_OK ? SQLITE_DONE : SQLITE_ERROR;
        if (rc == SQLITE_DONE) {
            fWaiting.clear();
            fFailing = false;
            fFailureNoted = false;
            return true;
        }
        // After the rollback no row of the batch is kept, and the rows are tried one at a time,
        // where TryInsert can also set a damaged journal aside.
        Exec(fDb, "ROLLBACK");
    }
    // One at a time (a damaged journal is set aside on the way).
    while (!fWaiting.empty()) {
        if (TryInsert(fWaiting.front()) != SQLITE_DONE) return false;
        fWaiting.pop_front();
    }
    return true;
}

void TEventJournal::SetHurried(bool hurried) {
    // Without a connection this does nothing, and each new open sets synchronous=FULL again.
    if (fDb) Exec(fDb, hurried ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
}

bool TEventJournal::Write(std::function<int()> insert) {
    // While rows wait, a new row tries the journal again only now and then:
    // a journal held by another program would otherwise cost every row a
    // busy wait, and the photos behind it would fall back.
    const bool rest = !fWaiting.empty() &&
                      std::chrono::steady_clock::now() - fLastBusy < std::chrono::milliseconds(kRetryGapMs);
    // The new row is tried only once every waiting row is written, so rows reach the journal in
    // the order they were given.
    if (!rest && Flush() && TryInsert(insert) == SQLITE_DONE) return true;
    // Once kMostWaiting rows wait, a new row is dropped and counted rather than kept.
    if (fWaiting.size() >= kMostWaiting) {
        ++fDropped;
        return false;
    }
    fWaiting.push_back(std::move(insert));
    return false;
}

bool TEventJournal::Happening(const char* kind, const std::string& detail, const std::optional<std::string>& oldValue,
                              const std::optional<std::string>& newValue, const At& at, const std::string& photoPath,
                              const std::string& photoSha256) {
    platform::SYSTEMTIME when{};
    // The time is taken now, not when the row is finally written, so a row that waits keeps the
    // moment of its happening.
    if (at) when = *at;
    else platform::GetLocalTime(&when);
    const TJournalTime time = JournalTimeOf(when);
    std::optional<std::string> path, sha;
    if (!photoPath.empty()) {
        path = RelativePhotoPath(photoPath);
        // With no hash given, the photo is hashed at call time; a hash that cannot be read leaves
        // photo_sha256 NULL.
        sha = photoSha256.empty() ? FileSha256Hex(photoPath) : photoSha256;
    }
    // Every value is copied into the closure, kind included, so a row that waits holds its own
    // data.
    return Write([this, time, kind = std::string(kind), detail, oldValue, newValue, path, sha] {
        sqlite3_stmt* s = fStationInsert;
        BindText(s, 1, time.Local);
        BindText(s, 2, time.Utc);
        BindText(s, 3, time.Offset);
        BindText(s, 4, kind);
        BindText(s, 5, detail);
        BindOptional(s, 6, oldValue);
        BindOptional(s, 7, newValue);
        BindOptional(s, 8, path);
        BindOptional(s, 9, sha);
        return StepOnce(s);
    });
}

bool TEventJournal::StationStarted(const std::string& detail, const At& at) {
    return Happening(journal_kind::kStart, detail, std::nullopt, std::nullopt, at);
}

bool TEventJournal::StationStopped(const At& at) {
    return Happening(journal_kind::kStop, "", std::nullopt, std::nullopt, at);
}

bool TEventJournal::RadarConnected(const std::string& port, const SettingsView& settings, const At& at) {
    // Port and settings become the ones in force even when this row has to wait.
    fPort = port;
    fSettings = JournalSettingsOf(settings);
    return Happening(journal_kind::kRadarConnected, port, std::nullopt, JournalSettingsText(fSettings), at);
}

bool TEventJournal::RadarLost(const std::string& port, const At& at) {
    return Happening(journal_kind::kRadarLost, port, std::nullopt, std::nullopt, at);
}

bool TEventJournal::SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash, const At& at) {
    fSettings = JournalSettingsOf(after);
    return Happening(journal_kind::kSettingsWritten, flash ? "to flash ROM" : "",
                     JournalSettingsText(JournalSettingsOf(before)), JournalSettingsText(fSettings), at);
}

bool TEventJournal::CameraChosen(const std::string& name, const At& at) {
    fCamera = name;
    return Happening(journal_kind::kCameraChosen, name, std::nullopt, std::nullopt, at);
}

bool TEventJournal::CameraFailed(const std::string& message, const At& at) {
    return Happening(journal_kind::kCameraFailed, message, std::nullopt, std::nullopt, at);
}

bool TEventJournal::CameraBack(const std::string& name, const At& at) {
    return Happening(journal_kind::kCameraBack, name, std::nullopt, std::nullopt, at);
}

bool TEventJournal::PhotoSaved(const std::string& path, const std::string& sha256, const At& at) {
    // The relative path becomes the detail, while the full path lets the hash be read from the
    // file when none is given.
    return Happening(journal_kind::kPhotoSaved, RelativePhotoPath(path), std::nullopt, std::nullopt, at, path, sha256);
}

bool TEventJournal::SaveFailed(const std::string& message, const At& at) {
    return Happening(journal_kind::kSaveFailed, message, std::nullopt, std::nullopt, at);
}

bool TEventJournal::SaveInterrupted(const std::string& path, const At& at) {
    return Happening(journal_kind::kSaveInterrupted, RelativePhotoPath(path), std::nullopt, std::nullopt, at);
}

bool TEventJournal::PhotoFound(const std::string& path, const At& at) {
    return Happening(journal_kind::kPhotoFound, RelativePhotoPath(path), std::nullopt, std::nullopt, at, path);
}

std::vector<std::string> TEventJournal::Unnamed(const std::vector<std::string>& paths) {
    // With no usable journal every photo counts as unnamed, as journal.h states.
    if (paths.empty() || (!fDb && !Open())) return paths;
    // One pass over the rows of the folder's photos (the rows that wait in
    // memory are none: this runs at the start).
    const std::string relative = RelativePhotoPath(paths.front());
    // The prefix is the folder part of the first path, for example 2008/3/7/ for
    // 2008/3/7/9_5_2.jpg; a path with no '/' gives an empty prefix, which every stored path
    // matches.
    const std::string prefix = relative.substr(0, relative.rfind('/') + 1);
    sqlite3_stmt* s = nullptr;
    const char* sql =
        "SELECT photo_path FROM speed_event WHERE substr(photo_path, 1, length(?1)) = ?1 "
        "UNION SELECT photo_path FROM station_event WHERE substr(photo_path, 1, length(?1)) = ?1";
    if (sqlite3_prepare_v2(fDb, sql, -1, &s, nullptr) != SQLITE_OK) return paths;
    BindText(s, 1, prefix);
    std::set<std::string> named;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        if (text) named.insert(reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(s);
    // A failed read names nothing unnamed, so no photo is logged as found on a guess.
    if (rc != SQLITE_DONE) return {};  // unknown: nothing is claimed found
    std::vector<std::string> unnamed;
    for (const std::string& path : paths)
        if (!named.count(RelativePhotoPath(path))) unnamed.push_back(path);
    return unnamed;
}

std::string TEventJournal::RelativePhotoPath(const std::string& path) const {
    const fs::path photo = fs::path(path).lexically_normal();
    const fs::path archive = fs::path(fArchive).lexically_normal();
    const fs::path relative = photo.lexically_relative(archive);
    // An empty result means the paths share no common root, and a leading ".." means the photo
    // lies outside the archive; either way the path is kept as given, for example a photo in a
    // sibling of the archive folder.
    if (relative.empty() || *relative.begin() == "..") return path;
    return relative.string();
}

bool TEventJournal::SpeedEvent(const TJournalSpeedEvent& e) {
    const TJournalTime time = JournalTimeOf(e.Time);
    std::optional<std::string> path, sha, error, captureTime;
    if (!e.PhotoPath.empty()) {
        path = RelativePhotoPath(e.PhotoPath);
        if (!e.PhotoSha256.empty()) {
            sha = e.PhotoSha256;
        } else {
            std::string readError;
            sha = FileSha256Hex(e.PhotoPath, &readError);
            // A stored photo that cannot be read back keeps its path, with NULL for the hash and
            // the read error in photo_error.
            if (!sha) error = "the stored photo cannot be read back: " + readError;
        }
    }
    // The save's own error, when given, takes the place of any read-back error.
    if (!e.SaveError.empty()) error = e.SaveError;
    if (e.CaptureTime) captureTime = JournalTimeOf(*e.CaptureTime).Local;
    const std::string listTime = station::TimestampText(1, e.Time);
    // Missing port, settings or camera are taken from the journal's state at call time, not when a
    // waiting row is written.
    const TJournalSettings settings = e.Settings ? JournalSettingsOf(*e.Settings) : fSettings;
    const std::string port = e.Port ? *e.Port : fPort;
    const std::string camera = e.Camera ? *e.Camera : fCamera;
    return Write([this, time, listTime, e, captureTime, path, sha, error, settings, port, camera] {
        sqlite3_stmt* s = fSpeedInsert;
        BindText(s, 1, time.Local);
        BindText(s, 2, time.Utc);
        BindText(s, 3, time.Offset);
        BindText(s, 4, listTime);
        BindText(s, 5, e.ListText);
        sqlite3_bind_int(s, 6, e.Speed);
        // A capture id of 0 is left unbound, and the cleared bindings make it NULL.
        if (e.CaptureId != 0) sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(e.CaptureId));
        BindOptional(s, 8, captureTime);
        sqlite3_bind_int(s, 9, e.PhotosOn ? 1 : 0);
        BindOptional(s, 10, path);
        BindOptional(s, 11, sha);
        BindOptional(s, 12, error);
        BindText(s, 13, settings.Direction);
        BindText(s, 14, settings.Position);
        BindText(s, 15, settings.Angle);
        BindText(s, 16, settings.SpeedValue);
        BindText(s, 17, port);
        BindText(s, 18, camera);
        return StepOnce(s);
    });
}
