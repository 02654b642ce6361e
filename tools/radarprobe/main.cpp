// radarprobe: lists the serial ports as the station and the console list
// them and says which radar answers on each.
//
//   radarprobe            every port of the machine's port list
//   radarprobe PORT...    the ports named (COM5 on Windows, ttyUSB0 on Linux)
//
// Exit status: 0 when a radar answered somewhere, 1 when none did, 2 for a
// bad argument or a port list that could not be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/stringlist.h"
#include "seriallink/cplist.h"
#include "tools/radarprobe/probe.h"

namespace {

const char* kUsage =
    "Usage: radarprobe [PORT...]\n"
    "Lists the serial ports (or takes the ports named) and probes each for a\n"
    "tavrin radar (the station's settings read) and a zuvrel radar (the\n"
    "console's identification and configuration read), one after the other.\n"
    "Exit status: 0 when a radar answered, 1 when none did, 2 on an error.\n";

}  // namespace

int main(int argc, char** argv) {
    platform::TStringList ports;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argv[i][0] == '-' || argv[i][0] == '\0') {
            std::fprintf(stderr, "radarprobe: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
        if (ports.IndexOf(argv[i]) < 0) ports.Add(argv[i]);
    }
    if (argc == 1) {
        try {
            ListSerialPorts(ports);
        } catch (const platform::ERegistryException& e) {
            std::fprintf(stderr, "radarprobe: the port list could not be read: %s\n", e.what());
            return 2;
        }
    }

    std::string listed;
    for (const std::string& port : ports.Items()) listed += " " + port;
    std::printf("Serial ports:%s\n", listed.empty() ? " none" : listed.c_str());
    std::fflush(stdout);

    TSerialLink link;
    bool found = false;
    for (const std::string& port : ports.Items()) {
        const radarprobe::TFinding finding = radarprobe::ProbePort(link, port);
        found = found || finding == radarprobe::TFinding::Tavrin || finding == radarprobe::TFinding::Zuvrel;
        std::printf("%s: %s\n", port.c_str(), radarprobe::FindingText(finding).c_str());
        std::fflush(stdout);
    }
    return found ? 0 : 1;
}
