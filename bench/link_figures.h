// The serial link's two timed figures on an open link, measured the same way
// on every system: a wait for a reply that never comes (try limit 50, floor
// 206 ms), and control exchanges answered at once (floor 4k + 4 ms, k the
// look that found the acknowledgement). Each is printed with its floor.
#pragma once

#include <string>

#include "seriallink/serialport.h"

namespace bench {

// The median of `runs` waits for "06" with nothing sent, in milliseconds.
double FailedWaitMs(TSerialLink& link, int runs);
void PrintFailedWait(double medianMs);

struct TControlFigure {
    int Exchanges = 0;          // acknowledged exchanges
    double MedianAboveFloorMs = 0;
    int LastLook = 0;           // k of the last acknowledged exchange
    double LastMs = 0;
};
// `count` exchanges of "21 06 02" and its acknowledgement 06; the peer must
// answer each.
TControlFigure ControlExchanges(TSerialLink& link, int count);
// False when no acknowledgement came.
bool PrintControlExchanges(const TControlFigure& figure);

}  // namespace bench
