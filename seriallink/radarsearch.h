// The search for a radar on the serial ports, as both programs make it (the
// station at start-up, the console on "Radar Connect"): each port of the
// list in turn is opened and probed; the first one whose probe answers stays
// open and ends the search; one that does not answer is closed again before
// the next is tried. Each program brings its own probe and says the outcome
// in its own words.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/stringlist.h"
#include "seriallink/serialport.h"

// The probe runs with the port just opened on the link, and answers whether
// the radar is there. `afterMiss` runs after each port that did not answer
// was closed (a window handles its waiting messages there). The port that
// answered, still open; nothing when none did, the link then closed.
std::optional<std::string> FindRadarPort(TSerialLink& link, const platform::TStringList& ports,
                                         const std::function<bool(const std::string& port)>& probe,
                                         const std::function<void()>& afterMiss);
