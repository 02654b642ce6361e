// Which radar answers on a serial port: the station's probe (its settings
// read) and the console's (its identification and configuration read),
// each on the port freshly opened, as the two programs make them when they
// look for their radar. Builds on both systems from the same sources.
#pragma once

#include <string>

#include "seriallink/serialport.h"

namespace radarprobe {

enum class TFinding {
    NotOpened,  // the port could not be opened (missing, or held by another program)
    NoRadar,    // opened, but neither radar answered
    Tavrin,     // a tavrin radar answered the settings read
    Zuvrel,     // a zuvrel radar answered the identification and the configuration read
};

// Probes one port on a closed link and leaves the link closed. A tavrin
// radar that answered gets the closing control command, as the station
// sends it after its read, so it goes on sending its speed messages.
TFinding ProbePort(TSerialLink& link, const std::string& port);

// "tavrin radar", "zuvrel radar", "no radar answered", "could not be opened".
std::string FindingText(TFinding finding);

}  // namespace radarprobe
