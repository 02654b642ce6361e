// The station's search for its radar after start-up, on a thread of its
// own so the window always answers: when start-up found no radar, and
// again whenever the radar's link is lost. It lists the ports each time a
// port may have appeared (udev for hardware, the virtual ports folder, a
// slow period as the fallback) and probes the new or returning ones with the
// start-up probe, each at most once per re-list; a port that stayed as it
// was and did not answer is not probed again. The first radar that answers
// is handed over, its link open, and the search rests until it is asked
// to look again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/portwatch.h"
#include "platform/thread.h"
#include "seriallink/portsearch.h"
#include "station/tavrin_protocol.h"

namespace station {

// A radar that answered: its port, the link open on it with its workers
// running, and the settings block its probe read.
struct TFoundRadar {
    std::string Port;
    TSerialLink Link;
    TSettingsBlock Settings{};
};

class TRadarSearch : public platform::TThread {
public:
    // The probe of one port just opened on the link: the radar's settings
    // block, or nothing when no radar answered.
    using TProbe = std::function<std::optional<TSettingsBlock>(TSerialLink&)>;
    // Called on the search thread with the radar found; returns true when
    // the link was taken (moved out), false to have it closed again.
    using THandOver = std::function<bool(TFoundRadar&)>;
    // The outcome of each port that start-up probed, in the order probed.
    using TOutcomes = std::vector<std::pair<std::string, TProbeResult>>;

    // watchFolder: the virtual ports folder; periodMs: the slowest re-list;
    // hardware: also listen to udev. Created not running, resting.
    TRadarSearch(THandOver handOver, TProbe probe, std::string watchFolder,
                 int periodMs = platform::TPortWatch::kDefaultPeriodMs, bool hardware = true);
    ~TRadarSearch() override;

    // What start-up listed (stamped when it listed) and what its probes gave,
    // so the search does not probe those ports again while they stay.
    // Before Start().
    void Seed(const std::vector<TPortSighting>& listed, const TOutcomes& probed);
    // Starts looking: at once one re-list, then one per port watch wake.
    // lostPort, when given, is the port the radar was just lost on; it
    // counts as new. Any thread.
    void Search(const std::string& lostPort = "");
    // Ends the thread: a probe under way finishes first, a radar found then
    // is closed again. Returns once the thread has ended. Not on the search
    // thread itself.
    void Stop();

    // Whether the search is looking (not resting).
    bool Searching() const;
    // Re-lists made (counted once the port list is taken) and ports probed
    // so far, for checks of the pace.
    int Relists() const;
    int Probes() const;
    // Whether the port watch hears udev (false where it could not be reached).
    bool ListensToHardware() const { return fWatch.ListensToHardware(); }

protected:
    void Execute() override;

private:
    // One re-list and its probes; true when a radar was handed over.
    bool Relist();
    // Waits while resting; false once stopping.
    bool WaitForSearch();

    THandOver fHandOver;
    TProbe fProbe;
    platform::TPortWatch fWatch;
    TPortSearch fPorts;  // the search thread's own, once started

    mutable std::mutex fLock;  // guards the fields below
    std::condition_variable fChanged;
    bool fSearching = false;
    bool fStopping = false;
    std::vector<std::string> fForget;  // ports to count as new at the next re-list
    int fRelists = 0;
    int fProbes = 0;
};

}  // namespace station
