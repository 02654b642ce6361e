// Which ports a search for a radar that is not (or no longer) there probes
// each time it lists the ports again. Every port is probed at most once per
// re-list, and a port that was probed and stayed as it was is not probed
// again: only new ports, ports that came back (missing from a re-list in
// between, or a new device under the name since), ports that could not be
// opened (another program held them) and ports that were due but never
// probed are. So a radar that stays away costs one look at the port list per
// re-list, not a probe of every port.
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
    };
    std::map<std::string, Known> fKnown;
};

// The ports of a port list with their stamps, in list order.
std::vector<TPortSighting> SightPorts(const platform::TStringList& ports);
