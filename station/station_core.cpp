#include "station_core.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <iostream>

#include "seriallink/cplist.h"
#include "seriallink/linkloss.h"
#include "seriallink/portsearch.h"
#include "seriallink/radarsearch.h"
#include "platform/portpaths.h"

namespace station {

TSerialLink StationLink;

namespace {

std::atomic<int> gPasses{0};

// A signed decimal whole number, blanks around it allowed; anything else
// (and a number beyond 64 bits) counts as 0.
int64_t WholeNumber(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    if (first < last && text[first] == '+') ++first;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last, value, 10);
    return error == std::errc() && end == text.data() + last && first < last ? value : 0;
}

}  // namespace

SettingsView SettingsOfEntries(const TSettingsEntries& entries) {
    SettingsView view;
    view.Direction = entries.Target == 1 ? TargetDirection::Outgoing : TargetDirection::Oncoming;
    view.Position = entries.Position == 1 ? RoadPosition::Across : RoadPosition::Along;
    view.Angle = static_cast<int32_t>(std::clamp<int64_t>(WholeNumber(entries.Angle), INT32_MIN, INT32_MAX));
    view.Speed = WholeNumber(entries.Speed);
    return view;
}

// ------------------------------------------------------------- event monitor

void TEndSignal::Signal() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fEnded = true;
    }
    fChanged.notify_all();
}

void TEndSignal::Wait() {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fEnded; });
}

TMyThread::TMyThread(TMainThread& main, TStation& station, std::shared_ptr<TEndSignal> ended)
    : fMain(main), fStation(station), fEnded(std::move(ended)) {}

TMyThread::~TMyThread() { fEnded->Signal(); }

int TMyThread::Passes() { return gPasses.load(); }

void TMyThread::Execute() {
    TStation& station = fStation;
    while (!Terminated()) {
        // Asked before the polls: a device that went away has left all it
        // sent in the receive window, and this pass still handles it.
        const bool lost = LinkLost(StationLink);
        bool matched = false;
        PollRadarMessages(StationLink, [this, &station, &matched](RadarMessageKind kind, uint8_t speed) {
            matched = true;
            // One action at a time, in the order the polls matched; a closed
            // gate drops the action and the loop ends at its next check.
            if (kind == RadarMessageKind::Capture) {
                fMain.Synchronize([&station] { station.CaptureAction(); });
            } else {
                fMain.Synchronize([&station, speed] { station.SpeedAction(speed); });
            }
        });
        if (lost && !matched) {
            // The radar is gone and all it sent is handled: the main thread
            // closes the link while this monitor waits, and it polls no more.
            fMain.Synchronize([&station] { station.RadarLostAction(); });
            break;
        }
        ++gPasses;
        platform::Sleep(50);
    }
}

// ------------------------------------------------------------------ station

TStation::TStation(TStationView& view, TMainThread& main, ArchiveLocation location)
    : fView(view),
      fMain(main),
      fArchiveLocation(std::move(location)),
      fJournal(fArchiveLocation.Root),
      // Each speed event is recorded off the main thread, so a slow disk
      // does not hold up the event monitor; each stored photo completes its
      // event here.
      fFlow(view, LocalTimeNow, TPhotoArchive::AtRoot(fArchiveLocation.Root),
            [this] { fMain.Queue([this] { CompleteStores(); }); }) {
    fFlow.SetObserver(&fJournal);
    fFlow.StationStarted();
    // Saves that a killed station cut short left their temporary files;
    // nothing else runs on the archive yet (one station holds it).
    TPhotoArchive archive = TPhotoArchive::AtRoot(fArchiveLocation.Root);
    for (const std::string& path : archive.RemoveLeftovers()) fFlow.SaveInterrupted(path);
    // A station stopped between storing a photo and writing its row left
    // the photo without one; it can only be among the newest.
    fFlow.PhotosFound(archive.NewestDayPhotos());
    fFlow.FinishStores();  // the start is in the journal, or its trouble is known
    fStartNote = fJournal.TakeNote();
    // An archive away from the program is named in the first entry; one
    // that cannot be used is said once, here, rather than on every photo,
    // and with it the journal in it that cannot be written either.
    const std::string archiveEntry = ArchiveEntry(fArchiveLocation);
    if (!archiveEntry.empty()) fFlow.AddStatusLine(archiveEntry);
    if (!fArchiveLocation.Problem.empty()) {
        fView.ShowNote(fArchiveLocation.Problem + (fStartNote.empty() ? "" : "\n" + fStartNote));
        fFlow.KeepArchiveErrorsQuiet();
        fStartNote.clear();
    }
    // Trouble with the journal alone is said once the station runs, after
    // the notes of the action that met it, and never holds up its work; a
    // journal that fails again while its note is up adds no second note.
    // Both are heard on the photo writer's thread.
    fJournal.SetOnNote([this](const std::string& text) { SayJournalNote(text); });
    fJournal.SetOnWaiting([this](size_t rows) { fMain.Queue([this, rows] { fFlow.JournalWaiting(rows); }); });
    // At the stop nobody may look at the window any more.
    fJournal.SetOnLost([](const std::string& text) { std::cerr << "tavrin: " << text << "\n"; });
    // The search for the radar after start-up: seeded by start-up, started
    // after it.
    fSearch = std::make_unique<TRadarSearch>(
        [this](TFoundRadar& radar) {
            bool taken = false;
            fMain.Synchronize([this, &radar, &taken] { Run([&] { taken = RadarFound(radar); }); });
            return taken;
        },
        [](TSerialLink& link) {
            std::optional<TSettingsBlock> block = ReadSettingsBlock(link);
            if (block) SendControl(link, kSelectorClose);
            return block;
        },
        platform::VirtualPortsFolder());
    fSearch->SetPriority(platform::tpLower);
}

TStation::~TStation() { Stop(); }

bool TStation::FindRadarAtStartUp(const platform::TStringList& ports, const std::function<void()>& between) {
    // What start-up probes is noted for the search that may follow, so it
    // does not probe those ports again while they stay as they were.
    const std::vector<TPortSighting> listed = SightPorts(ports);
    TRadarSearch::TOutcomes probed;
    std::optional<TSettingsBlock> block;
    const std::optional<std::string> port = FindRadarPort(
        StationLink, ports,
        [&block, &probed](const std::string& name) {
            const bool opened = StationLink.Reader->FPortHandle != platform::INVALID_HANDLE_VALUE;
            block = ReadSettingsBlock(StationLink);
            probed.emplace_back(name, block ? TProbeResult::Answered
                                      : opened ? TProbeResult::NoAnswer
                                               : TProbeResult::NotOpened);
            return block.has_value();
        },
        between);
    fSearch->Seed(listed, probed);
    if (!port) {
        fView.EnableSave(false);
        // A radar the search finds while the caller's note is up is taken
        // at once, and the camera is looked after meanwhile.
        StartSearch();
        StartCameraTicks();
        return false;
    }
    fSettings = *block;
    ShowSettingsOf(fSettings);
    SendControl(StationLink, kSelectorClose);
    fRadarPort = *port;
    StartMonitor();
    fFlow.RadarConnected(*port, DecodeSettings(fSettings));
    return true;
}

void TStation::StartUpDone() {
    if (!fMonitor) fView.EnableSave(false);
    StartSearch();
    StartCameraTicks();
    // Said once start-up and the search are under way: the note runs the
    // event loop while it waits for a click.
    if (!fStartNote.empty()) SayJournalNote(fStartNote);
    fStartNote.clear();
}

void TStation::StartSearch() {
    // Off the main thread from here on: with no radar now, the search looks
    // for one at once; otherwise it rests until the radar is lost.
    if (fSearchStarted) return;
    fSearchStarted = true;
    fSearch->Start();
    if (!fMonitor) fSearch->Search();
}

void TStation::SayJournalNote(const std::string& text) {
    if (fJournalNoteUp.exchange(true)) return;
    fMain.Queue([this, text] {
        fView.ShowNote(text);
        fJournalNoteUp = false;
    });
}

void TStation::Run(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        fView.ShowNote(e.what());
    } catch (...) {
        fView.ShowNote("Unexpected error");
    }
}

void TStation::StartMonitor() {
    // The monitor of a link lost before has ended by now, or ends at once.
    if (fMonitorEnded) fMonitorEnded->Wait();
    fMonitorEnded = std::make_shared<TEndSignal>();
    fMonitor = new TMyThread(fMain, *this, fMonitorEnded);
    fMonitor->SetPriority(platform::tpLower);
    fMonitor->FreeOnTerminate = true;
    fMonitor->Start();
}

void TStation::CaptureAction() {
    Run([this] { fFlow.CaptureMessage(); });
}

void TStation::SpeedAction(uint8_t speed) {
    Run([this, speed] { fFlow.SpeedMessage(speed); });
}

void TStation::RadarLostAction() {
    Run([this] { RadarLost(); });
}

void TStation::RadarLost() {
    if (!fMonitor) return;
    // The monitor waits for this call and ends after it, polling no more:
    // the link can be closed under it.
    fMonitor = nullptr;
    ClosePort(StationLink);
    fFlow.RadarLost(fRadarPort);
    fView.EnableSave(false);
    fSearch->Search(fRadarPort);
    fRadarPort.clear();
}

bool TStation::RadarFound(TFoundRadar& radar) {
    if (StationLink.Reader) return false;
    StationLink = std::move(radar.Link);
    fSettings = radar.Settings;
    ShowSettingsOf(fSettings);
    fRadarPort = radar.Port;
    StartMonitor();
    fView.EnableSave(true);
    fFlow.RadarConnected(radar.Port, DecodeSettings(fSettings));
    return true;
}

void TStation::ShowSettingsOf(const TSettingsBlock& block) { fView.ShowSettings(DecodeSettings(block)); }

std::string TStation::SaveSettings(const TSettingsEntries& entries, bool flash) {
    const SettingsView view = SettingsOfEntries(entries);
    const std::string refused = SettingsEntryError(view);
    if (!refused.empty()) return refused;
    const TSettingsBlock before = fSettings;
    fSettings = *EncodeSettings(fSettings, view);
    if (!WriteSettingsBlock(StationLink, fSettings, flash)) return "ERROR WRITING CONFIG!";
    fFlow.SettingsWritten(DecodeSettings(before), DecodeSettings(fSettings), flash);
    return "";
}

void TStation::CompleteStores() {
    for (bool more = true; more;) {
        more = false;
        Run([this, &more] {
            more = true;  // an error thrown leaves the others to complete
            more = fFlow.CompleteNextStore();
        });
    }
}

static int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TStation::AttachCamera(TCameraControl& control) {
    if (fCamera) return;
    fCamera = std::make_unique<TCameraKeeper>(control, fFlow, [this](const std::string& note) { fView.ShowNote(note); });
}

void TStation::ChooseCamera(const std::string& name) {
    if (fCamera) fCamera->Choose(name);
}

void TStation::CameraStopped(const std::string& why) {
    // Once the station stops, a camera that goes is no news.
    if (fCamera && !fStoring && !fStopped) fCamera->Stopped(why, SteadyMs());
}

void TStation::CamerasMayHaveChanged() {
    if (fCamera && fTicker.joinable()) fCamera->DevicesChanged(SteadyMs());
}

void TStation::CameraTick() {
    fTickQueued = false;
    if (fCamera) fCamera->Tick(SteadyMs());
}

void TStation::StartCameraTicks() {
    if (fTicker.joinable() || fTicksEnd) return;
    fTicker = std::thread([this] {
        std::unique_lock<std::mutex> g(fTickLock);
        while (!fTickChanged.wait_for(g, std::chrono::milliseconds(kCameraTickMs), [this] { return fTicksEnd; })) {
            // A tick still waiting for the main thread (a note is up, a
            // slow action runs) is not joined by another.
            if (!fTickQueued.exchange(true)) fMain.Queue([this] { CameraTick(); });
        }
    });
}

void TStation::StopCameraTicks() {
    {
        std::lock_guard<std::mutex> g(fTickLock);
        fTicksEnd = true;
    }
    fTickChanged.notify_all();
    if (fTicker.joinable()) fTicker.join();
}

void TStation::StopWatching() {
    StopCameraTicks();
    // Told to stop before the gate releases it: a monitor that found the
    // link lost ends by itself once its hand-over returns, so it is told
    // while it surely still exists (it frees itself at the end of its pass).
    if (fMonitor) {
        fMonitor->Terminate();
        fMonitor = nullptr;
    }
    fMain.Close();  // drops pending actions, releases a waiting monitor and search
    // A probe under way finishes; a radar found meanwhile is closed again.
    if (fSearch) fSearch->Stop();
    if (fMonitorEnded) fMonitorEnded->Wait();
}

void TStation::Stop() {
    StopWatching();
    // Every photo handed over is stored and its event recorded before the
    // station says it stopped.
    fFlow.FinishStores();
    if (fStopped) return;
    fStopped = true;
    fStoring = false;
    fFlow.StationStopped();
    fFlow.FinishStores();
}

bool TStation::RequestStop() {
    if (fStopped) return true;
    if (fStoring) {
        // Asked again (a second close or signal) while photos are stored:
        // the photo in hand is the last, and the others' events are
        // recorded as not stored.
        fFlow.AbandonStores();
        return false;
    }
    StopWatching();
    // Photos still on their way to a slow disk are stored, each with its
    // row as it is stored, while the list counts them down.
    fStoring = true;
    return StopProgress();
}

bool TStation::StopProgress() {
    if (fStopped) return true;
    if (!fFlow.FinishSomeStores(0)) return false;
    Stop();
    return true;
}

}  // namespace station
