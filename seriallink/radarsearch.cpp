/*
 * Tries the listed ports in order on one link: each is opened and probed, the first that answers
 * is returned still open, and each other is closed before the next is tried.
 */
#include "radarsearch.h"

std::optional<std::string> FindRadarPort(TSerialLink& link, const platform::TStringList& ports,
                                         const std::function<bool(const std::string& port)>& probe,
                                         const std::function<void()>& afterMiss) {
    for (int i = 0; i < ports.Count(); ++i) {
        const std::string port = ports[i];
        OpenPort(link, port);
        if (probe(port)) return port;
        ClosePort(link);
        if (afterMiss) afterMiss();
    }
    return std::nullopt;
}
