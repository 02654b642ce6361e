// Serial link timing against its pause floors, on a pseudo-terminal whose
// peer answers at once. Prints each figure with its floor and ratio.
//
// Run: build/bin/link_bench [idle seconds, default 10]
#include "bench_util.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <thread>
#include <vector>

#include "platform/sync.h"
#include "seriallink/serialport.h"
#include "tools/radarsim/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    radarsim::PseudoTerminal peer;
    TSerialLink link;
    OpenPort(link, peer.SlavePath());
    TReplyBuffer reply{};

    // 1. A failed wait with try limit 50 against its floor of 206 ms.
    std::vector<double> failed;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        AwaitReply(link, 1, reply, "06", 50, true);
        failed.push_back(Ms(Clock::now() - t0));
    }
    const double failedMs = bench::Median(failed);
    std::printf("failed AwaitReply (limit 50): median %.1f ms, floor 206 ms, ratio %.3f (target <= 1.10)\n",
                failedMs, failedMs / 206.0);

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
    std::vector<double> excess;
    double lastMs = 0;
    int lastK = 0;
    for (int i = 0; i < 40; ++i) {
        const auto t0 = Clock::now();
        SendText(link, "21 06 02");
        const bool ok = AwaitReply(link, 1, reply, "06", 50, true);
        const double ms = Ms(Clock::now() - t0);
        if (!ok) continue;
        const int k = link.Tries;
        excess.push_back(ms - (4.0 * k + 4.0));
        lastMs = ms;
        lastK = k;
    }
    stop = true;
    answerer.join();
    if (excess.empty()) {
        std::printf("control exchange: no acknowledgement came\n");
        return 1;
    }
    std::printf("control exchange: e.g. found at look k=%d in %.1f ms; median time above floor 4k+4 ms: %.2f ms "
                "(target <= 3 ms), %zu exchanges\n",
                lastK, lastMs, bench::Median(excess), excess.size());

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
