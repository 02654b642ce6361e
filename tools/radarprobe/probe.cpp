#include "probe.h"

#include "console/zuvrel_protocol.h"
#include "station/tavrin_protocol.h"

namespace radarprobe {

namespace {

bool Opened(const TSerialLink& link) {
    return link.Reader && link.Reader->FPortHandle != platform::INVALID_HANDLE_VALUE;
}

bool TavrinAnswers(TSerialLink& link) {
    if (!ReadSettingsBlock(link)) return false;
    SendControl(link, kSelectorClose);
    return true;
}

bool ZuvrelAnswers(TSerialLink& link) { return IdentifyRadar(link) && ReadConfiguration(link).has_value(); }

}  // namespace

TFinding ProbePort(TSerialLink& link, const std::string& port) {
    // Each probe on a port of its own opening: what the first one left on
    // the line is purged before the second begins.
    OpenPort(link, port);
    if (!Opened(link)) {
        ClosePort(link);
        return TFinding::NotOpened;
    }
    const bool tavrin = TavrinAnswers(link);
    ClosePort(link);
    if (tavrin) return TFinding::Tavrin;
    OpenPort(link, port);
    const bool zuvrel = Opened(link) && ZuvrelAnswers(link);
    ClosePort(link);
    return zuvrel ? TFinding::Zuvrel : TFinding::NoRadar;
}

std::string FindingText(TFinding finding) {
    switch (finding) {
    case TFinding::NotOpened: return "could not be opened";
    case TFinding::NoRadar: return "no radar answered";
    case TFinding::Tavrin: return "tavrin radar";
    case TFinding::Zuvrel: return "zuvrel radar";
    }
    return {};
}

}  // namespace radarprobe
