// The station's event journal: an SQLite database in the photo archive
// (journal.sqlite beside the year folders, see journal_schema.h)
// that keeps one row per logged speed event and the station's own
// happenings, for tavrin-report to summarise and verify.
//
// Durability: the journal runs in WAL mode with synchronous=FULL, so every
// call that returns true has its row in the write-ahead log and the log
// synced to the disk (fsync) before it returns; a power cut after that
// loses nothing. (synchronous=NORMAL would only sync at checkpoints and
// could lose the last events of a power cut, though never corrupt the file.)
// A speed event costs one small append and one sync; see bench/journal_bench.
//
// Failures never stop the station and lose no row while it runs: no call
// throws. A row that cannot be written now (the journal held by another
// program, a full disk, a read-only folder, a journal of a newer station)
// waits, in order, and the rows after it wait behind it; every later call
// and every Flush tries the waiting rows again, oldest first, in one
// transaction. The first failure gives one note for the operator
// (TakeNote); Waiting() tells how many rows wait. A damaged journal is set
// aside as journal.sqlite.corrupt-YYYYMMDD-HHMMSS (then -2, -3, ...: no file
// is ever replaced), with a note, and a new one started.
//
// Another program's write transaction (an analyst's sqlite3) makes a write
// wait at most kBusyWaitMs before its row waits in memory instead: the
// station's writer goes on storing photos meanwhile.
//
// All calls come from one thread (the station's photo writer, after the
// journal was made on the main thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "station/tavrin_protocol.h"

struct sqlite3;
struct sqlite3_stmt;

// The settings in force, in the window's own words: "Oncoming", "Outgoing"
// or "" (no choice); "Along the road" or "Across the road"; angle and speed
// value in decimal.
struct TJournalSettings {
    std::string Direction;
    std::string Position;
    std::string Angle;
    std::string SpeedValue;
};
TJournalSettings JournalSettingsOf(const SettingsView& view);
// "Target Oncoming; Position Along the road; Angle 12; Speed 50"
std::string JournalSettingsText(const TJournalSettings& settings);

// One logged speed event as the station recorded it.
struct TJournalSpeedEvent {
    platform::SYSTEMTIME Time{};                      // the entry's time (local)
    std::string ListText;                             // the entry as added to the list, "2008.3.7 9:5:2 60 km/h"
    int Speed = 0;                                    // km/h
    uint64_t CaptureId = 0;                           // 0: no capture before it
    std::optional<platform::SYSTEMTIME> CaptureTime;  // of that capture
    bool PhotosOn = false;                            // "Save JPG photos" ticked
    std::string PhotoPath;                            // the stored photo's full path; empty when none
    std::string SaveError;                            // the save's error; empty when it did not fail
    // In force at the event. Without them, the journal's own: the port and
    // settings last connected or written, the camera last chosen.
    std::optional<std::string> Port;
    std::optional<SettingsView> Settings;
    std::optional<std::string> Camera;
    // The SHA-256 of the bytes stored at PhotoPath; read back from the file
    // when not given.
    std::string PhotoSha256;
};

class TEventJournal {
public:
    // archiveFolder holds the year folders; the journal is opened (or made,
    // with the folder) at once.
    explicit TEventJournal(std::string archiveFolder);
    ~TEventJournal();
    TEventJournal(const TEventJournal&) = delete;
    TEventJournal& operator=(const TEventJournal&) = delete;

    using At = std::optional<platform::SYSTEMTIME>;
    static constexpr int kBusyWaitMs = 200;
    static constexpr int kRetryGapMs = 1000;  // between a new row's tries while another program holds the journal
    static constexpr size_t kMostWaiting = 100000;  // rows kept waiting; more are dropped and counted

    // Each returns true once its row is durable, false when it waits. Times
    // are the local time `at` of the happening, or now.
    bool StationStarted(const std::string& detail = "", const At& at = std::nullopt);
    bool StationStopped(const At& at = std::nullopt);
    // Also makes port and settings the ones in force for later speed events.
    bool RadarConnected(const std::string& port, const SettingsView& settings, const At& at = std::nullopt);
    // The radar's link on port went away.
    bool RadarLost(const std::string& port, const At& at = std::nullopt);
    bool SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash,
                         const At& at = std::nullopt);
    bool CameraChosen(const std::string& name, const At& at = std::nullopt);
    bool CameraFailed(const std::string& message, const At& at = std::nullopt);
    bool CameraBack(const std::string& name, const At& at = std::nullopt);
    // A photo stored outside a speed event ("testsave" by the button), with
    // the hash of the bytes stored (read back from the file when empty).
    bool PhotoSaved(const std::string& path, const std::string& sha256 = "", const At& at = std::nullopt);
    bool SaveFailed(const std::string& message, const At& at = std::nullopt);
    // A photo's temporary file left by an interrupted save, removed.
    bool SaveInterrupted(const std::string& path, const At& at = std::nullopt);
    // A photo found without a row (its hash is read from the file).
    bool PhotoFound(const std::string& path, const At& at = std::nullopt);
    // Of these photos (full paths, all in one folder), those that no row
    // names; all of them when the journal cannot be read.
    std::vector<std::string> Unnamed(const std::vector<std::string>& paths);
    bool SpeedEvent(const TJournalSpeedEvent& event);

    // Writes the rows that wait; true when none is left.
    bool Flush();
    // Hurried (a stop that cannot wait): rows are written without a sync
    // each, until the next happening that is synced puts them all on the
    // disk with it (the write-ahead log is synced whole). Not hurried: every
    // row is synced as it is written.
    void SetHurried(bool hurried);
    size_t Waiting() const { return fWaiting.size(); }
    // Rows dropped because kMostWaiting rows waited already.
    uint64_t Dropped() const { return fDropped; }

    // Text for one note to the operator about the journal, once; empty when
    // there is nothing new to say.
    std::string TakeNote();
    // Open and no failure since the last good write.
    bool Usable() const { return fDb != nullptr && !fFailing; }
    const std::string& Path() const { return fPath; }
    // The names damaged journals were set aside under during this run.
    const std::vector<std::string>& SetAside() const { return fSetAside; }

    // The photo's path as the journal keeps it: relative to the archive
    // folder when it lies below it, else as given.
    std::string RelativePhotoPath(const std::string& path) const;

private:
    enum class Outcome { Done, Corrupt, Failed };
    bool Open();
    Outcome TryOpen(std::string& error);
    void Close();
    bool SetAsideDamaged();
    void Fail(const std::string& what);
    // Writes a row (an insert run on the statements of the moment), after
    // those that wait; the row waits too when it cannot be written.
    bool Write(std::function<int()> insert);
    // One try of one row: SQLITE_DONE when it is durable.
    int TryInsert(const std::function<int()>& insert);
    bool Happening(const char* kind, const std::string& detail, const std::optional<std::string>& oldValue,
                   const std::optional<std::string>& newValue, const At& at, const std::string& photoPath = "",
                   const std::string& photoSha256 = "");

    std::string fArchive;
    std::string fPath;
    sqlite3* fDb = nullptr;
    sqlite3_stmt* fSpeedInsert = nullptr;
    sqlite3_stmt* fStationInsert = nullptr;
    bool fFailing = false;
    bool fFailureNoted = false;
    std::string fNote;
    std::vector<std::string> fSetAside;
    std::deque<std::function<int()>> fWaiting;  // rows not yet written, oldest first
    uint64_t fDropped = 0;
    std::chrono::steady_clock::time_point fLastBusy{};  // another program last held the journal

    TJournalSettings fSettings;
    std::string fPort;
    std::string fCamera;
};
