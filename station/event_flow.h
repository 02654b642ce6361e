// The station's event flow as data: the speed display's waiting state, the
// event list with the photo each entry shows, the last capture (its id and
// time), the photo ids, the photo archive, and one record per speed event.
//
// The event monitor's two actions (a capture message, a speed message) and
// the two buttons ("testcap", "testsave") drive it, and a click on an entry
// asks it to reopen that entry's photo. It tells the window what to show
// through TEventFlowView and never reads anything back from the window; the
// window only shows what it is told and forwards the operator's clicks. The
// clock and the archive come from outside, so the flow runs without a
// window. Everything here runs on the main thread; photos are stored off it
// (photo_writer.h) when the flow is given a way to hear that one is stored.
//
// What happens is also told to an observer that keeps a record of it (the
// event journal, journal_keeper.h): the station started and stopped, the
// radar found and lost, the camera chosen and failing, each speed event and
// each save by the button. The observer is told on the photo writer's
// thread, in the order things happened, each happening with its own time:
// the main thread does no disk work for it. A speed event's entry shows at
// once; its photo is stored, its record told, and only then is its photo's
// path added to the entry, in the order of the events, so a record that is
// durable when the observer returns is durable when the window shows the
// path.
//
// Trouble that lasts is said once and then kept in a status line of the
// event list that changes as it goes on: photos the archive refuses (one
// note, then a count, until a photo is stored again), the journal's rows
// waiting to be written, and the photos still to store while the station
// stops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "station/photo_archive.h"
#include "station/photo_writer.h"
#include "station/tavrin_protocol.h"

namespace station {

// The speed display while the station waits for a speed after a capture
// message (and at start-up).
inline constexpr const char* kWaitingForSpeed = "--- km/h";

// What the window shows, as the flow tells it.
class TEventFlowView {
public:
    virtual ~TEventFlowView() = default;
    // The speed display.
    virtual void ShowSpeedText(const std::string& text) = 0;
    // The event list: a new last entry, a new text for entry `index`, all
    // entries gone, the last entry scrolled to the top.
    virtual void AddEntry(const std::string& text) = 0;
    virtual void ChangeEntry(size_t index, const std::string& text) = 0;
    virtual void ClearEntries() = 0;
    virtual void ScrollToLastEntry() = 0;
    // The main window's caption.
    virtual void ShowCaption(const std::string& text) = 0;
    // The photo window: the camera's current frame grabbed into it (sized
    // to the frame; false when the camera gave none, or only one older than
    // kStalestFrameMs, a stream that stalls without a word: the picture
    // keeps what it held, or shows that old frame); a text printed onto its picture at pixel 5,5; its
    // picture as it stands now, as a call that gives it as the archive
    // stores it (JPEG at `quality`, 0 to 100) and may run on another
    // thread, no bytes (or no call) when the picture is empty; a stored photo's JPEG data shown in it,
    // false when there is no photo window. ShowPhoto throws the decoder's
    // error and leaves the picture as it was.
    virtual bool GrabPhoto() = 0;
    virtual void StampPhoto(const std::string& text) = 0;
    virtual std::function<std::vector<uint8_t>()> PhotoEncoder(int quality) = 0;
    virtual bool ShowPhoto(const std::vector<uint8_t>& jpeg) = 0;
    // A note for the operator; returns once it is closed.
    virtual void ShowNote(const std::string& text) = 0;
};

// One recorded speed event, complete once its photo is stored or its save
// has failed.
struct TSpeedEventRecord {
    uint64_t CaptureId = 0;                           // the capture before it; 0 when there was none
    std::optional<platform::SYSTEMTIME> CaptureTime;  // that capture's time
    platform::SYSTEMTIME EventTime{};                 // when the speed was recorded (the entry's time)
    int Speed = 0;                                    // km/h, 0 to 255
    std::string ListText;                             // the entry as added, "2008.3.7 9:5:2 60 km/h"
    bool PhotosOn = false;                            // "Save JPG photos" was ticked
    std::string PhotoPath;                            // the stored photo's full path; empty when none
    std::string PhotoSha256;                          // of the bytes stored there
    std::string SaveError;                            // why the save failed, or "no picture"; empty when neither
    // What was in force when the speed was recorded (the record completes
    // later, once its photo is stored): the radar's port and settings, as
    // last connected or written (none before), and the camera chosen.
    std::string Port;
    std::optional<SettingsView> Settings;
    std::string Camera;
};

// What happens at the station, for a record kept of it, each happening
// with the local time it happened at. Told on the photo writer's thread (or
// the flow's own, without a background writer), one call at a time, in
// order. Nothing an observer does changes what the window shows.
class TStationObserver {
public:
    using Time = platform::SYSTEMTIME;
    virtual ~TStationObserver() = default;
    virtual void StationStarted(const Time& /*at*/) {}
    virtual void StationStopped(const Time& /*at*/) {}
    // A radar answered on a port with these settings (at start-up or found again).
    virtual void RadarConnected(const Time& /*at*/, const std::string& /*port*/, const SettingsView& /*settings*/) {}
    virtual void RadarLost(const Time& /*at*/, const std::string& /*port*/) {}
    // "SAVE SETTINGS" wrote them: as the radar held them before and holds them now.
    virtual void SettingsWritten(const Time& /*at*/, const SettingsView& /*before*/, const SettingsView& /*after*/,
                                 bool /*flash*/) {}
    virtual void CameraChosen(const Time& /*at*/, const std::string& /*name*/) {}
    // The operator's note on a camera that could not start or stopped.
    virtual void CameraFailed(const Time& /*at*/, const std::string& /*message*/) {}
    // The camera that could not start or stopped runs again.
    virtual void CameraBack(const Time& /*at*/, const std::string& /*name*/) {}
    // Temporary photo files of an earlier run, cut off while they were being
    // stored, removed at start-up.
    virtual void SaveInterrupted(const Time& /*at*/, const std::string& /*path*/) {}
    // Photos of the newest day folder at start-up: those that no record
    // names are recorded as found (stored, their event's record lost).
    virtual void PhotosFound(const Time& /*at*/, const std::vector<std::string>& /*paths*/) {}
    // A speed event once its record is complete: its photo stored (not yet
    // shown at its entry) or its save failed or had no picture.
    virtual void SpeedEvent(const TSpeedEventRecord& /*record*/) {}
    // "testsave" by the button: the photo stored with the hash of its bytes
    // (before its entry shows it), or the archive's error.
    virtual void PhotoSaved(const Time& /*at*/, const std::string& /*path*/, const std::string& /*sha256*/) {}
    virtual void SaveFailed(const Time& /*at*/, const std::string& /*error*/) {}
    // Tries again what could not be recorded yet; true while some still
    // waits. Called now and then while the writer has nothing else to do.
    virtual bool RetryWaiting() { return false; }
    // The station stops in a hurry: what is recorded from now on need not
    // be synced one by one (the stop is). Called on the owner's thread.
    virtual void Hurry() {}
};

// The status lines that change in place while what they tell lasts.
enum class TStatusLine { None, Photos, NotStored, Journal, Storing };

// An entry of the event list: its text as shown and the photo a click on it
// shows (empty for none). The entry of a speed event carries its record
// (complete once its photo is stored) and the event's number since start-up;
// a status line that changes in place, which one it is.
struct TEventEntry {
    std::string Text;
    std::string PhotoPath;
    std::optional<TSpeedEventRecord> Record;
    uint64_t Event = 0;
    TStatusLine Status = TStatusLine::None;
};

class TEventFlow {
public:
    // The archive's photos are baseline JPEG at this quality.
    static constexpr int kJpegQuality = 90;
    // A frame older than this at the grab is not the road at the radar's
    // trigger: the capture counts as having none.
    static constexpr int kStalestFrameMs = 2000;
    using Clock = std::function<platform::SYSTEMTIME()>;

    // The view must outlive the flow. With `stored`, photos are stored off
    // the main thread, and `stored` is called from there each time one is
    // stored: the owner then runs CompleteNextStore on the main thread.
    // Without it a photo is stored before the action that stores it returns.
    TEventFlow(TEventFlowView& view, Clock clock, TPhotoArchive archive, std::function<void()> stored = nullptr);

    // Tells `observer` (or nobody, with nullptr) what happens from now on;
    // it must outlive the flow or be taken back (which waits for a retry of
    // it under way).
    void SetObserver(TStationObserver* observer);
    // A status line of the window ("Photos are stored in DIR"). Like a speed
    // event, it finds the list emptied first when it holds more than 100
    // entries, so a radar that keeps dropping out cannot grow it for ever.
    void AddStatusLine(const std::string& text);
    // The happenings the window meets: told to the observer in order.
    void StationStarted();
    void StationStopped();
    void CameraFailed(const std::string& message);
    void SaveInterrupted(const std::string& path);
    void PhotosFound(const std::vector<std::string>& paths);
    // Rows of the journal waiting to be written: a status line while any
    // waits ("Journal: 7 events waiting to be written"), told when all are.
    void JournalWaiting(size_t rows);
    // A radar answered on port: the status line "RADAR connected to PORT".
    void RadarConnected(const std::string& port, const SettingsView& settings);
    // The radar's link on port was lost: the status line "RADAR lost (PORT)",
    // and the display waits for a speed again, as at start-up; the last
    // capture is no longer the one a speed event belongs to.
    void RadarLost(const std::string& port);
    // The camera chosen for the run: the status line "Camera selected: NAME".
    void CameraChosen(const std::string& name);
    // The chosen camera's stream stopped while it ran: the status line
    // "Camera NAME stopped" (the operator's note is CameraFailed).
    void CameraStopped(const std::string& name);
    // The camera runs again: the status line "Camera NAME back", told.
    void CameraBack(const std::string& name);
    // "SAVE SETTINGS" wrote these settings to the radar (told, and in force
    // for the speed events from now on).
    void SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash);
    // The operator was told at start-up that photos cannot be stored: from
    // now on a save that the archive refuses fails quietly (a speed event's
    // record still keeps why).
    void KeepArchiveErrorsQuiet() { fQuietArchiveErrors = true; }
    // "Save JPG photos": whether speed events store their photo and a save
    // completes the last entry. On at start-up.
    void SetSavePhotos(bool on) { fSavePhotos = on; }
    bool SavePhotos() const { return fSavePhotos; }

    // The monitor's capture action: the display waits for a speed, then "testcap".
    void CaptureMessage();
    // The monitor's speed action with the speed s: while waiting for a
    // speed, shows s, logs and stamps the event and, with "Save JPG photos",
    // hands its photo to the archive; otherwise the message is dropped. The
    // event's record completes once the photo is stored (at once, without
    // a background store).
    void SpeedMessage(uint8_t speed);
    // Completes the oldest speed event whose photo is stored (or that had
    // none to store): its record is kept and told, then its entry shows the
    // photo's path. False when no event waits to be completed. A failed
    // save is kept in the record and then thrown on, for the window to show.
    bool CompleteNextStore();
    // Waits until every photo handed to the archive is stored and completes
    // every event; the errors of failed saves are kept in their records and
    // not shown (the station is closing).
    void FinishStores();
    // For a stop that shows its progress: completes the events whose
    // photos are stored, shows "Storing N photos..." while some are not,
    // and waits at most `ms` for the next. True once all are stored.
    bool FinishSomeStores(int ms);
    // The photos not yet begun are not stored (a hurried stop): their
    // events are recorded with why.
    void AbandonStores();
    // Speed events whose record is not complete yet.
    size_t PendingStores() const { return fWriter.Pending(); }
    // "testcap": the camera's frame into the photo window, the capture time
    // into the caption.
    void Capture();
    // "testsave": stores the photo window's picture under the last capture
    // (or, with none, the time now) and, with "Save JPG photos", notes its
    // path at the last entry. Returns the path; throws the archive's error,
    // or returns the empty text when archive errors are kept quiet.
    std::string Save();
    // A click on entry `index`: an entry with a photo shows it again, its
    // path (after a space) in the caption. Throws when the file cannot be
    // read or decoded; the caption has changed by then.
    void Reopen(int index);

    const std::string& SpeedText() const { return fSpeedText; }
    bool WaitingForSpeed() const { return fSpeedText == kWaitingForSpeed; }
    const std::vector<TEventEntry>& Entries() const { return fEntries; }
    // "testcap" runs since start-up.
    uint64_t Captures() const { return fCaptures; }

    // Handed each speed event once its record is complete, whether its photo
    // was stored or not (before a failed save's error is thrown on).
    std::function<void(const TSpeedEventRecord&)> OnSpeedEvent;

private:
    struct TCapture {
        uint64_t Id;
        platform::SYSTEMTIME Time;
        bool Grabbed;  // the camera gave a frame for it
    };
    void AddEntry(TEventEntry entry);
    // The photo window's picture as the archive stores it, under the last
    // capture (or, with none, a new id and the time now).
    TPhotoWriter::TJob PhotoJob();
    // Notes a stored photo at entry `index` (the entry is a click's photo
    // from then on if it is the event's `own`, or if it had none); then
    // scrolls to the last entry.
    void ShowStoredAt(size_t index, const std::string& path, bool own = false);
    // Speed event `event`'s record is complete: kept at its entry (when the
    // list still holds it); its photo shown stored at the entry, or its save
    // error said (ArchiveFailed).
    void Recorded(uint64_t event, const TSpeedEventRecord& record);
    // A speed event's photo the archive refused: the first of a run of them
    // is a note, the others a count in a status line, until one is stored.
    void ArchiveFailed(const std::string& error);
    void ArchiveWorks();
    // Tells the observer, in order with the records of the speed events.
    void Tell(std::function<void(TStationObserver&, const platform::SYSTEMTIME&)> told);
    // Adds or changes the status line of this kind.
    void SetStatusLine(TStatusLine kind, const std::string& text);
    // Empties the list when it holds more than 100 entries.
    void TrimEntries();

    TEventFlowView& fView;
    TStationObserver* fObserver = nullptr;
    Clock fClock;
    TPhotoWriter fWriter;
    std::string fSpeedText = kWaitingForSpeed;
    std::vector<TEventEntry> fEntries;
    bool fSavePhotos = true;
    bool fQuietArchiveErrors = false;
    bool fArchiveFailing = false;    // said once; counted since
    uint64_t fArchiveFailures = 0;   // since the note
    uint64_t fNotStored = 0;         // photos refused: too many waited for the disk
    bool fClosing = false;           // completions now are the stop's
    size_t fJournalWaiting = 0;
    // The capture that "testcap" recorded last; none before the first and
    // after a photo was reopened (the picture is no longer that capture's).
    std::optional<TCapture> fLastCapture;
    uint64_t fCaptures = 0;  // "testcap" runs
    uint64_t fPhotoIds = 0;  // one per capture, and per save without one
    uint64_t fEvents = 0;    // speed events recorded
    // In force for the speed events: see TSpeedEventRecord.
    std::string fPort;
    std::optional<SettingsView> fSettings;
    std::string fCamera;
};

// The local time now, as the window's flow reads it.
platform::SYSTEMTIME LocalTimeNow();

}  // namespace station
