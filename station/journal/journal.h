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
// Failures never stop the station: no call throws. A journal that cannot be
// opened or written (full disk, read-only folder, a journal of a newer
// station) gives one note for the operator (TakeNote) and every later call
// returns false quietly, trying the journal again each time. A damaged
// journal is set aside as journal.sqlite.corrupt-YYYYMMDD-HHMMSS (then -2,
// -3, ...: no file is ever replaced), with a note, and a new one started.
//
// All calls come from one thread (the station's main thread).
#pragma once

#include <cstdint>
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
};

class TEventJournal {
public:
    // archiveFolder holds the year folders; the journal is opened (or made,
    // with the folder) at once.
    explicit TEventJournal(std::string archiveFolder);
    ~TEventJournal();
    TEventJournal(const TEventJournal&) = delete;
    TEventJournal& operator=(const TEventJournal&) = delete;

    // Each returns true once its row is durable. Times are the station's
    // local time now (platform::GetLocalTime).
    bool StationStarted(const std::string& detail = "");
    bool StationStopped();
    // Also makes port and settings the ones in force for later speed events.
    bool RadarConnected(const std::string& port, const SettingsView& settings);
    // The radar's link on port went away.
    bool RadarLost(const std::string& port);
    bool SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash);
    bool CameraChosen(const std::string& name);
    bool CameraFailed(const std::string& message);
    // A photo stored outside a speed event ("testsave" by the button).
    bool PhotoSaved(const std::string& path);
    bool SaveFailed(const std::string& message);
    bool SpeedEvent(const TJournalSpeedEvent& event);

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
    bool Write(const std::function<int()>& insert);
    bool Happening(const char* kind, const std::string& detail, const std::optional<std::string>& oldValue,
                   const std::optional<std::string>& newValue, const std::string& photoPath = "");

    std::string fArchive;
    std::string fPath;
    sqlite3* fDb = nullptr;
    sqlite3_stmt* fSpeedInsert = nullptr;
    sqlite3_stmt* fStationInsert = nullptr;
    bool fFailing = false;
    bool fFailureNoted = false;
    std::string fNote;
    std::vector<std::string> fSetAside;

    TJournalSettings fSettings;
    std::string fPort;
    std::string fCamera;
};
