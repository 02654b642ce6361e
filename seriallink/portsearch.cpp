/*
 * Keeps, for each port name, the stamp seen at the last re-list, the outcome of the last probe,
 * and counts of silences and skipped re-lists. Relist rebuilds this map from the current list and
 * picks the ports to probe; Probed records an outcome for a known port; Forget drops a port so
 * that the next Relist treats it as new.
 */
#include "portsearch.h"

#include <algorithm>
#include <iterator>

std::vector<std::string> TPortSearch::Relist(const std::vector<TPortSighting>& listed) {
    std::map<std::string, Known> now;
    std::vector<std::string> probe;
    for (const TPortSighting& port : listed) {
        if (now.count(port.Name)) continue;  // listed twice: the first counts
        const auto known = fKnown.find(port.Name);
        // Only a same stamp with a last outcome of Answered or NoAnswer counts as staying. Due and
        // NotOpened ports, and any port with a new stamp, fall to the last branch and are probed
        // with fresh counts.
        const bool stayed = known != fKnown.end() && known->second.Stamp == port.Stamp &&
                            (known->second.Last == State::Answered || known->second.Last == State::NoAnswer);
        if (stayed && known->second.Last == State::NoAnswer) {
            Known quiet = known->second;
            // The wait is picked by the silence count, capped at the table length, minus one.
            // After 1 silence it is 3, so the fourth re-list probes; from 3 silences on it is 12.
            const int step = std::min<int>(quiet.Silences, std::size(kQuietWaits)) - 1;
            if (++quiet.Skipped > kQuietWaits[std::max(step, 0)]) {
                quiet.Last = State::Due;
                quiet.Skipped = 0;
                probe.push_back(port.Name);
            }
            now.emplace(port.Name, quiet);
        } else if (stayed) {
            now.emplace(port.Name, known->second);
        } else {
            now.emplace(port.Name, Known{port.Stamp, State::Due});
            probe.push_back(port.Name);
        }
    }
    fKnown = std::move(now);
    return probe;
}

void TPortSearch::Probed(const std::string& name, TProbeResult result) {
    const auto known = fKnown.find(name);
    // A name that a later re-list or a Forget has dropped is ignored.
    if (known == fKnown.end()) return;
    Known& port = known->second;
    port.Last = result == TProbeResult::Answered   ? State::Answered
                : result == TProbeResult::NoAnswer ? State::NoAnswer
                                                   : State::NotOpened;
    port.Silences = result == TProbeResult::NoAnswer ? port.Silences + 1 : 0;
    port.Skipped = 0;
}

void TPortSearch::Forget(const std::string& name) { fKnown.erase(name); }

std::vector<TPortSighting> SightPorts(const platform::TStringList& ports) {
    std::vector<TPortSighting> sightings;
    for (const std::string& name : ports.Items()) sightings.push_back({name, platform::PortStamp(name)});
    return sightings;
}
