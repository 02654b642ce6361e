// The serial link's failed-wait and control-exchange figures on a named
// serial port with a tavrin radar on it (radarsim tavrin will do: it stays
// silent unless asked and acknowledges control commands at once). Built for
// Linux and for Windows from the same source, so that one simulated radar
// gives both systems' figures side by side (scripts/test-windows).
//
// Run: build/bin/link_bench_port PORT      (Linux: a virtual port's name)
//      wine64 build-windows/bin/link_bench_port.exe COM5
#include <cstdio>

#include "link_figures.h"
#include "seriallink/serialport.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: link_bench_port PORT  (a tavrin radar on PORT)\n");
        return 2;
    }
    TSerialLink link;
    OpenPort(link, argv[1]);
    if (link.Reader->FPortHandle == platform::INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "link_bench_port: %s could not be opened\n", argv[1]);
        ClosePort(link);
        return 1;
    }
    bench::PrintFailedWait(bench::FailedWaitMs(link, 7));
    const bool answered = bench::PrintControlExchanges(bench::ControlExchanges(link, 40));
    ClosePort(link);
    return answered ? 0 : 1;
}
