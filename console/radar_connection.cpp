/*
 * Numbers each connect, and ends a connection only when the loss it is told of carries the current
 * number, handing back its port once.
 */
#include "radar_connection.h"

namespace console {

uint64_t TRadarConnection::Connect(const std::string& port) {
    fPort = port;
    // fLastNumber is never reset, so a number is never reused and a stale loss can never match a
    // later connection.
    fCurrent.store(++fLastNumber);
    return fLastNumber;
}

std::optional<std::string> TRadarConnection::Lose(uint64_t number) {
    if (number == 0 || number != fCurrent.load()) return std::nullopt;
    fCurrent.store(0);
    std::string port = std::move(fPort);
    fPort.clear();
    return port;
}

std::string RadarLostNote(const std::string& port) { return "Radar lost (" + port + ")"; }

}  // namespace console
