// Serial link timing against its pause floors, on a pseudo-terminal whose
// peer answers at once. Prints each figure with its floor and ratio.
//
// Run: build/bin/link_bench [idle seconds, default 10]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "link_figures.h"
#include "platform/sync.h"
#include "seriallink/serialport.h"
#include "tools/radarsim/pty.h"

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    radarsim::PseudoTerminal peer;
    TSerialLink link;
    OpenPort(link, peer.SlavePath());

    // 1. A failed wait with try limit 50 against its floor of 206 ms.
    bench::PrintFailedWait(bench::FailedWaitMs(link, 7));

    // 2. A control exchange answered at once: three bytes out, 06 back.
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
        size_t seen = 0;
        while (!stop.load()) {
            std::vector<uint8_t> in = peer.ReadSome(20);
            seen += in.size();
            while (seen >= 3) {
                seen -= 3;
                peer.Write({0x06});
            }
        }
    });
    const bench::TControlFigure control = bench::ControlExchanges(link, 40);
    stop = true;
    answerer.join();
    if (!bench::PrintControlExchanges(control)) return 1;

    // 3. Processor time of the open idle link's two workers against two bare
    // threads that only sleep 1 ms, at the workers' priority, measured side by
    // side over the same time.
    class BareSleeper : public platform::TThread {
    protected:
        void Execute() override {
            while (!Terminated()) platform::Sleep(1);
        }
    };
    BareSleeper a, b;
    a.SetPriority(platform::tpHigher);
    b.SetPriority(platform::tpHigher);
    a.Start();
    b.Start();
    auto threadCpu = [](platform::TThread& t) { return t.CpuSeconds(); };
    const double link0 = link.Reader->CpuSeconds() + link.Writer->CpuSeconds();
    const double bare0 = threadCpu(a) + threadCpu(b);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double linkCpu = link.Reader->CpuSeconds() + link.Writer->CpuSeconds() - link0;
    const double bareCpu = threadCpu(a) + threadCpu(b) - bare0;
    a.Terminate();
    b.Terminate();
    platform::WaitForAll({&a, &b});
    ClosePort(link);
    std::printf("idle link over %d s: workers %.3f s processor time; two bare 1 ms sleepers beside them: %.3f s; "
                "ratio %.3f (target <= 1.15)\n",
                idleSeconds, linkCpu, bareCpu, bareCpu > 0 ? linkCpu / bareCpu : 0.0);
    return 0;
}
