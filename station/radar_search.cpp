#include "radar_search.h"

#include "seriallink/cplist.h"

namespace station {

TRadarSearch::TRadarSearch(THandOver handOver, TProbe probe, std::string watchFolder, int periodMs, bool hardware)
    : fHandOver(std::move(handOver)), fProbe(std::move(probe)), fWatch(std::move(watchFolder), periodMs, hardware) {}

TRadarSearch::~TRadarSearch() { Stop(); }

void TRadarSearch::Seed(const std::vector<TPortSighting>& listed, const TOutcomes& probed) {
    fPorts.Relist(listed);
    for (const auto& [port, result] : probed) fPorts.Probed(port, result);
}

void TRadarSearch::Search(const std::string& lostPort) {
    {
        std::lock_guard<std::mutex> g(fLock);
        if (!lostPort.empty()) fForget.push_back(lostPort);
        fSearching = true;
    }
    fChanged.notify_all();
}

void TRadarSearch::Stop() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fStopping = true;
    }
    Terminate();
    fChanged.notify_all();
    fWatch.Stop();
    WaitFor();
}

bool TRadarSearch::Searching() const {
    std::lock_guard<std::mutex> g(fLock);
    return fSearching;
}

int TRadarSearch::Relists() const {
    std::lock_guard<std::mutex> g(fLock);
    return fRelists;
}

int TRadarSearch::Probes() const {
    std::lock_guard<std::mutex> g(fLock);
    return fProbes;
}

bool TRadarSearch::WaitForSearch() {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fSearching || fStopping; });
    return !fStopping;
}

void TRadarSearch::Execute() {
    while (WaitForSearch()) {
        // Looking: a re-list at once, then one each time a port may have
        // appeared, until a radar is handed over.
        while (!Terminated()) {
            if (Relist()) break;
            if (fWatch.Wait() == platform::TPortWake::Stopped) return;
        }
    }
}

bool TRadarSearch::Relist() {
    std::vector<std::string> forget;
    {
        std::lock_guard<std::mutex> g(fLock);
        forget.swap(fForget);
    }
    for (const std::string& port : forget) fPorts.Forget(port);

    platform::TStringList ports;
    bool listed = true;
    try {
        ListSerialPorts(ports);
    } catch (const std::exception&) {
        listed = false;  // a port list that cannot be read now is read again at the next wake
    }
    {
        std::lock_guard<std::mutex> g(fLock);
        ++fRelists;  // counted once the list is taken
    }
    if (!listed) return false;
    for (const std::string& port : fPorts.Relist(SightPorts(ports))) {
        if (Terminated()) return false;
        {
            std::lock_guard<std::mutex> g(fLock);
            ++fProbes;
        }
        TFoundRadar found;
        OpenPort(found.Link, port);
        if (found.Link.Reader->FPortHandle == platform::INVALID_HANDLE_VALUE) {
            ClosePort(found.Link);
            fPorts.Probed(port, TProbeResult::NotOpened);
            continue;
        }
        const std::optional<TSettingsBlock> block = fProbe(found.Link);
        if (!block) {
            ClosePort(found.Link);
            fPorts.Probed(port, TProbeResult::NoAnswer);
            continue;
        }
        fPorts.Probed(port, TProbeResult::Answered);
        found.Port = port;
        found.Settings = *block;
        // Resting from here on: a search asked for once the radar has been
        // taken (and lost again) starts the next round.
        {
            std::lock_guard<std::mutex> g(fLock);
            fSearching = false;
        }
        if (!Terminated() && fHandOver(found)) return true;
        // Not taken (the station is closing): the port is let go and counts
        // as new, and the search goes on.
        ClosePort(found.Link);
        fPorts.Forget(port);
        {
            std::lock_guard<std::mutex> g(fLock);
            fSearching = true;
        }
        return false;
    }
    return false;
}

}  // namespace station
