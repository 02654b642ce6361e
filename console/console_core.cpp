#include "console_core.h"

#include "platform/stringlist.h"
#include "platform/sync.h"
#include "seriallink/cplist.h"
#include "seriallink/linkloss.h"
#include "seriallink/radarsearch.h"

namespace console {

TSerialLink ConsoleLink;

// ---------------------------------------------------------------- run switch

void TRunSwitch::Set(bool on) {
    {
        std::lock_guard<std::mutex> g(fLock);
        fOn = on;
    }
    fChanged.notify_all();
}

bool TRunSwitch::IsOn() const {
    std::lock_guard<std::mutex> g(fLock);
    return fOn;
}

bool TRunSwitch::WaitUntilOn() {
    std::unique_lock<std::mutex> g(fLock);
    fWaiting = true;
    fChanged.notify_all();
    fChanged.wait(g, [this] { return fOn || fReleased; });
    fWaiting = false;
    return fOn && !fReleased;
}

bool TRunSwitch::Waiting() const {
    std::lock_guard<std::mutex> g(fLock);
    return fWaiting;
}

void TRunSwitch::SwitchOffAndWait() {
    std::unique_lock<std::mutex> g(fLock);
    fOn = false;
    fChanged.notify_all();
    fChanged.wait(g, [this] { return fWaiting || fReleased; });
}

void TRunSwitch::Release() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fReleased = true;
    }
    fChanged.notify_all();
}

TReadingTime ReadingTimeNow() {
    TReadingTime time;
    time.Wall = std::chrono::system_clock::now();
    time.SteadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return time;
}

// ---------------------------------------------------------- measurement loop

TMyThread::TMyThread(TSerialLink& link, TRunSwitch& runSwitch, TMainThread& main, TConsole& console)
    : fLink(link), fRunSwitch(runSwitch), fMain(main), fConsole(console) {}

TMyThread::~TMyThread() {
    Terminate();
    fRunSwitch.Release();
    WaitFor();
}

void TMyThread::Execute() {
    TConsole* console = &fConsole;
    while (!Terminated()) {
        if (!fRunSwitch.WaitUntilOn()) break;  // released: the console is stopping
        if (Terminated()) break;
        if (LinkLost(fLink)) {
            // The radar is gone: no more exchanges on this link. The main
            // thread ends the connection and closes the link.
            fRunSwitch.Set(false);
            const uint64_t connection = fConsole.Connection().Current();
            fMain.Queue([console, connection] { console->RadarLost(connection); });
            continue;
        }
        ++fCycles;
        if (const std::optional<TTakenReading> taken = fConsole.TakeSpeedReading()) {
            // Shown later, between the window's messages: by then Measure
            // Speed may have shown a newer reading, which stays.
            fMain.Queue([console, reading = *taken] { console->ShowSpeedReading(reading); });
        }
        platform::Sleep(50);
    }
}

// ------------------------------------------------------------------- console

TConsole::TConsole(TConsoleView& view, TMainThread& main, TSerialLink& link)
    : fView(view), fMain(main), fLink(link) {}

TConsole::~TConsole() { Stop(); }

void TConsole::StartMeasurementThread() {
    if (fThread) return;
    fThread = new TMyThread(fLink, fRunSwitch, fMain, *this);
    fThread->SetPriority(platform::tpLower);
    fThread->Start();
}

void TConsole::Stop() {
    fMain.Close();
    if (fThread) {
        delete fThread;  // asks it to stop, releases its wait and joins it
        fThread = nullptr;
    }
}

std::string TConsole::OpenLog(const std::string& path) {
    auto log = std::make_unique<TMeasurementLog>(path);
    if (!log->Open()) return LogProblemNote(*log);
    fLog = std::move(log);
    return "";
}

void TConsole::Connect(const std::function<void()>& between) {
    if (fSearching) return;  // a call made while a search lets messages through
    fSearching = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{fSearching};

    platform::TStringList ports;
    ListSerialPorts(ports);
    std::optional<TConfigRecord> record;
    const auto port = FindRadarPort(
        fLink, ports,
        [this, &record](const std::string& name) {
            if (!IdentifyRadar(fLink)) return false;
            // The caption names the port that answered the identification,
            // even when its configuration read then fails.
            fView.ShowConnectCaption("Zuvrel connected to: " + name);
            record = ReadConfiguration(fLink);
            return record.has_value();
        },
        between);
    if (!port) {
        fView.ShowNote("Radar not found!");
        return;
    }
    fConnection.Connect(*port);
    fSettings = SettingsOfRecord(*record);
    {
        std::lock_guard<std::mutex> g(fInForceLock);
        fInForce = fSettings;
    }
    fView.ShowSettings(fSettings);
    fView.ShowConnected(true);
}

std::optional<TTakenReading> TConsole::TakeSpeedReading() {
    std::lock_guard<std::mutex> g(fInForceLock);
    const SpeedReply reply = ReadSpeeds(fLink);
    if (!reply.HasReading) return std::nullopt;
    return TTakenReading{reply.Reading, reply.Sequence, ReadingTimeNow(), fInForce};
}

void TConsole::ShowSpeedReading(const TTakenReading& taken) {
    if (taken.Sequence < fShownSequence) return;  // older than what the boxes show
    const SpeedReading& reading = taken.Reading;
    if (reading.Count > 2) return;  // not a reading
    fShownSequence = taken.Sequence;
    ++fReadingsShown;
    switch (reading.Count) {
    case 0:
        fView.ShowSpeedTexts("-", "-");
        break;
    case 1:
        fView.ShowSpeedTexts(std::to_string(reading.Speed1), "-");
        break;
    default:
        fView.ShowSpeedTexts(std::to_string(reading.Speed1), std::to_string(reading.Speed2));
        break;
    }
    fPlotData.Add(taken.Time.SteadyMs, reading, UnitText(taken.Settings));
    if (fLog) LogReading(taken);
}

void TConsole::LogReading(const TTakenReading& taken) {
    const bool losing = fLog->Losing();
    const uint64_t begun = fLog->Begun();
    const bool written = fLog->Append(taken.Time.Wall, taken.Reading, taken.Settings);
    if (fLog->Begun() != begun) fView.Report(LogBegunAgainText(*fLog));
    if (!written && !losing) {
        // Said once on the terminal for each run of lost rows, and once in a
        // note for the whole session: the readings go on being shown.
        fLostBefore = fLog->FailedRows() - 1;
        const std::string text = LogLossText(*fLog);
        fView.Report(text);
        if (!fLossNoted) {
            fLossNoted = true;
            fView.ShowNote(text);
        }
    } else if (written && losing) {
        fView.Report(LogWorksAgainText(*fLog, fLog->FailedRows() - fLostBefore));
    }
}

std::string TConsole::LogSummary() const {
    if (!fLog) return "";
    std::string text = std::to_string(fReadingsShown) + " readings shown, " + std::to_string(fLog->Rows()) +
                       " logged in " + fLog->Path();
    if (fLog->FailedRows() > 0) text += ", " + std::to_string(fLog->FailedRows()) + " not logged";
    return text;
}

void TConsole::MeasureOnce() {
    if (NoticeLoss()) return;
    if (const std::optional<TTakenReading> taken = TakeSpeedReading()) ShowSpeedReading(*taken);
    NoticeLoss();
}

void TConsole::SetContinuous(bool on) { fRunSwitch.Set(on); }

void TConsole::WriteSettings(const TConsoleSettings& settings) {
    if (NoticeLoss()) return;
    bool written = false;
    {
        // No speed request between the write and the settings coming into
        // force: a request made before it reads under the old settings.
        std::lock_guard<std::mutex> g(fInForceLock);
        written = WriteConfiguration(fLink, FlagsOf(settings), EncodeRange(settings.RangeDb));
        if (written) fInForce = settings;
    }
    if (written) {
        fSettings = settings;
        fView.ShowNote("Configuration saved");
    } else {
        fView.ShowNote("Error writing configuration!");
    }
    NoticeLoss();
}

bool TConsole::NoticeLoss() {
    if (!fConnection.Connected() || !LinkLost(fLink)) return false;
    RadarLost(fConnection.Current());
    return true;
}

void TConsole::RadarLost(uint64_t number) {
    const std::optional<std::string> port = fConnection.Lose(number);
    if (!port) return;  // that connection has ended already
    // The measurement thread finishes its cycle and waits; only then is the
    // link closed under it.
    fRunSwitch.SwitchOffAndWait();
    ClosePort(fLink);
    fView.ShowConnected(false);
    fView.ShowNote(RadarLostNote(*port));
}

}  // namespace console
