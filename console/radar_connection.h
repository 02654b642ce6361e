// The console's connection to its radar once a connect found it, and the
// end of that connection when the radar's link is lost (its adapter pulled
// out, the device hung up). A radar that merely stays silent keeps its
// connection: only the link's lost state ends it.
//
// Each connect gets a number of its own. A loss is reported for the number
// of the connection it was seen on and ends that connection once: a second
// report of the same loss, or a late report from before a new connect,
// changes nothing, so the measurement thread and the window's commands may
// both notice one loss without closing a link that a later connect opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace console {

class TRadarConnection {
public:
    // A connect succeeded on port; returns the new connection's number.
    // Main thread.
    uint64_t Connect(const std::string& port);
    // The number of the connection in force, 0 while there is none. Any thread.
    uint64_t Current() const { return fCurrent.load(); }
    bool Connected() const { return Current() != 0; }
    // The port of the connection in force (empty while there is none). Main thread.
    const std::string& Port() const { return fPort; }
    // Ends connection `number` as lost and returns its port; nothing when
    // that connection is not the one in force (ended already, or replaced
    // by a later connect). Main thread.
    std::optional<std::string> Lose(uint64_t number);

private:
    std::atomic<uint64_t> fCurrent{0};
    uint64_t fLastNumber = 0;
    std::string fPort;
};

// The console's note for a lost radar: "Radar lost (PORT)".
std::string RadarLostNote(const std::string& port);

}  // namespace console
