// Which ports a search for a radar that is not (or no longer) there probes
// each time it lists the ports again. Every port is probed at most once per
// re-list. New ports, ports that came back (missing from a re-list in
// between, or a new device under the name since), ports that could not be
// opened (another program held them) and ports that were due but never
// probed are probed at once. A port that was probed, stayed as it was and
// did not answer is probed again less and less often: after 3 re-lists,
// then 6, then every 12 (with re-lists every 5 s: 15 s, 30 s, then once a
// minute). So a radar that is powered up after its adapter is still found,
// and a radar that stays away costs a look at the port list per re-list and
// now and then one probe of each quiet port, not a probe of every port.
//
// Pure bookkeeping: the caller lists and stamps the ports, probes them off
// the main thread, and reports each outcome.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/portstamp.h"
#include "platform/stringlist.h"

struct TPortSighting {
    std::string Name;
    platform::TPortStamp Stamp;
};

enum class TProbeResult {
    Answered,   // the radar is there; Forget the port once it is lost
    NoAnswer,   // opened, but nothing answered the probe
    NotOpened,  // could not be opened; tried again at the next re-list
};

class TPortSearch {
public:
    // Re-lists a quiet port waits before its next probe, after its first
    // unanswered probe, its second, and from its third on.
    static constexpr int kQuietWaits[] = {3, 6, 12};

    // Takes the ports listed now, in list order; returns the names to probe,
    // in that order, each once. Ports no longer listed are forgotten, so
    // they count as new when they come back.
    std::vector<std::string> Relist(const std::vector<TPortSighting>& listed);
    // Notes the outcome of probing a port that Relist returned.
    void Probed(const std::string& name, TProbeResult result);
    // Forgets a port, which then counts as new (the port a radar was lost on).
    void Forget(const std::string& name);

private:
    enum class State { Due, Answered, NoAnswer, NotOpened };
    struct Known {
        platform::TPortStamp Stamp;
        State Last;
        int Silences = 0;  // unanswered probes in a row while the port stayed
        int Skipped = 0;   // re-lists since its last probe
    };
    std::map<std::string, Known> fKnown;
};

// The ports of a port list with their stamps, in list order.
std::vector<TPortSighting> SightPorts(const platform::TStringList& ports);
