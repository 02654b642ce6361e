// radarsim: a simulated tavrin or zuvrel radar on a pseudo-terminal,
// published as a virtual serial port for the station and the console.
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "platform/portpaths.h"
#include "publish.h"
#include "seriallink/cplist.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set only by the signal handlers and polled by the main loop. gStop ends the loop, gVanish and
// gReappear ask for the radar to be pulled or plugged back in, and the loop clears each flag once
// it has seen it.
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gVanish = 0;
volatile std::sig_atomic_t gReappear = 0;
void OnSignal(int) { gStop = 1; }
void OnVanishSignal(int) { gVanish = 1; }
void OnReappearSignal(int) { gReappear = 1; }

// Printed for --help and -h, both as the first argument and among the options. Fail only points to
// it.
const char* kUsage = R"(Usage: radarsim tavrin|zuvrel [options]
       radarsim list

"radarsim list" prints the serial ports as tavrin and zuvrel see them, one a
line, in the order they probe them.

Runs a simulated radar on a pseudo-terminal and publishes it as a virtual
serial port (a symbolic link in the virtual ports folder) that tavrin and
zuvrel list like any other port. The link is removed on exit (Ctrl-C).
Every command received and every reply sent is printed.

Options:
  --name NAME        name of the published port
                     (default radarsim-tavrin or radarsim-zuvrel)
  --interval MS      tavrin: send a capture message FC and, 20 ms later, a
                     speed message FA every MS milliseconds (default 3000;
                     0 sends none)
  --speed N          tavrin: every speed message carries N km/h (0 to 255)
  --random MIN-MAX   tavrin: speeds drawn at random from MIN to MAX
                     (default 40-140)
  --targets C,S1,S2  zuvrel: speed replies report C targets (0 to 2, or any
                     other value for a reply without a reading) at S1 and S2
                     (default 1,88,0)
  --moving           zuvrel: the targets change at random every half second
  --pace             take the time of a 9600 baud line in both directions
  --camera NAME      also publish a virtual camera NAME showing a moving test
                     picture (videotestsrc)
  --garbage S        once a program has opened the line and been quiet for a
                     second, send random bytes at the line rate of 9600 baud
                     for S seconds, then print how far behind the line the
                     program's reader fell; events (--interval) start only
                     once it has read everything
  --duration S       stop after S seconds (default: run until interrupted)
  --vanish-after S   pull the plug S seconds after the radar (re)appeared:
                     the line hangs up and the port's link is removed
  --reappear-after S plug it back in S seconds after it vanished: a new
                     line, published again
  --reappear-as NAME publish the line that comes back as port NAME (a radar
                     that returns under another name)
  --quiet            print only what is published and errors
  --help             show this text

Seconds (S) may have a fraction, as in 0.5. With both --vanish-after and
--reappear-after the radar comes and goes until stopped.

Signals: SIGUSR1 makes the radar vanish, SIGUSR2 brings it back (under
--reappear-as NAME when given), so the plug can be pulled by hand:
  kill -USR1 PID; kill -USR2 PID

Folders: virtual ports in $XDG_RUNTIME_DIR/radar-ports, virtual cameras in
$XDG_RUNTIME_DIR/radar-cameras (without XDG_RUNTIME_DIR: /tmp/radar-ports-UID
and /tmp/radar-cameras-UID). Each must be owned by you and writable by no one
else; radarsim creates them so when missing.
)";

// Reads a base-10 integer that must fill all of text and lie within lo..hi; out is written only on
// success. It rejects an empty text, trailing characters as in "12x", a value strtol reports as
// out of range through errno, and anything outside the bounds.
bool ParseInt(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Seconds with an optional fraction, as milliseconds, 0 up to a year.
bool ParseSeconds(const char* text, long& ms) {
    // Like ParseInt but for a decimal number of seconds. "0.5" gives 500 ms and "2" gives 2000 ms.
    // The !(v >= 0) test rejects both negative values and NaN, and the upper bound is 86400 * 365
    // seconds.
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0) || v > 86400.0 * 365) return false;
    ms = std::lround(v * 1000);
    return true;
}

// Line noise at the line rate: starts once a program has opened the line
// and been quiet for a second, runs for its time, and is done once the
// program's reader has caught up with the line again.
class Garbage {
public:
    // A negative time means no --garbage was given (main passes -1 by default), so the object
    // starts Done and Pending is false from the outset. --garbage 0 still waits for the quiet
    // second and then sends nothing.
    explicit Garbage(long ms) : fMs(ms), fState(ms >= 0 ? State::Waiting : State::Done) {}
    bool Pending() const { return fState != State::Done; }

    // Called about once a millisecond while Pending. It moves through Waiting, Sending, Draining
    // and Done, and Waiting can fall through into Sending within the same call.
    template <typename Random>
    void Step(radarsim::RadarSim& sim, Random& random, Clock::time_point now) {
        if (fState == State::Waiting) {
            const size_t seen = sim.CommandCount();
            // Any new command restarts the quiet second, and nothing starts until at least one
            // command has arrived.
            if (seen != fCommands) fCommands = seen, fQuietSince = now;
            if (seen == 0 || now - fQuietSince < std::chrono::seconds(1)) return;
            std::printf("garbage: random bytes at 9600 baud for %.1f s\n", fMs / 1000.0);
            std::fflush(stdout);
            fState = State::Sending, fStart = now;
        }
        if (fState == State::Sending) {
            // The bytes owed so far are elapsed time divided by the time of one byte, capped at
            // the whole run. Each call sends only those not yet sent, so late calls catch up in
            // one burst rather than lowering the rate.
            const double elapsedUs = std::chrono::duration<double, std::micro>(now - fStart).count();
            const bool last = elapsedUs >= fMs * 1000.0;
            const auto due = static_cast<uint64_t>(std::min(elapsedUs, fMs * 1000.0) / radarsim::kByteMicroseconds);
            radarsim::Bytes bytes;
            std::uniform_int_distribution<int> byte(0, 255);
            for (; fSent < due; ++fSent) bytes.push_back(static_cast<uint8_t>(byte(random)));
            if (!bytes.empty()) sim.SendQuietly(bytes);
            // The backlog at the moment the line went quiet is kept for the final report, and fEnd
            // starts the drain clock.
            if (last) {
                fEndBacklog = sim.LineBacklog();
                fState = State::Draining, fEnd = now;
            }
            return;
        }
        // Draining ends when the reader has emptied the line, or after 60 seconds if it never
        // does.
        if (sim.LineBacklog() != 0 && now - fEnd < std::chrono::seconds(60)) return;
        // The line discipline shows at most 4095 waiting bytes; the time the
        // reader took to catch up says how far behind it really was.
        const double drainMs = std::chrono::duration<double, std::milli>(now - fEnd).count();
        // This is the reader's average rate over sending and draining together. For example, 1920
        // bytes sent over 2000 ms that took a further 400 ms to drain give 1920 * 1000 / 2400 =
        // 800 bytes/s.
        const double readRate = static_cast<double>(fSent) * 1000.0 / (fMs + drainMs);
        std::printf("garbage ended: %llu bytes in %.1f s (%.0f bytes/s); the reader read %.0f bytes/s, %zu%s bytes "
                    "behind at the end, and caught up %.0f ms after the line went quiet\n",
                    static_cast<unsigned long long>(fSent), fMs / 1000.0, 1e6 / radarsim::kByteMicroseconds, readRate,
                    fEndBacklog, fEndBacklog >= 4095 ? " or more" : "", drainMs);
        std::fflush(stdout);
        fState = State::Done;
    }

private:
    // Waiting: for a program to open the line and fall quiet. Sending: random bytes at the line
    // rate. Draining: for the reader to catch up. Done: finished, or never asked for.
    enum class State { Waiting, Sending, Draining, Done };
    long fMs;
    State fState;
    // The command count seen on the last call, compared each time to detect new traffic.
    size_t fCommands = 0;
    Clock::time_point fQuietSince, fStart, fEnd;
    // Total bytes sent, which is also the index up to which bytes are already paid for.
    uint64_t fSent = 0;
    size_t fEndBacklog = 0;
};

// Prints the message with a pointer to --help and returns exit status 2, so callers can return its
// result directly.
int Fail(const std::string& message) {
    std::cerr << "radarsim: " << message << "\n(see radarsim --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("name the radar model: tavrin or zuvrel");
    const std::string modelName = argv[1];
    if (modelName == "--help" || modelName == "-h") {
        std::cout << kUsage;
        return 0;
    }
    // Only lists ports and exits. A failure to read the list gives status 1 here, not the status 2
    // that argument errors give.
    if (modelName == "list") {
        try {
            platform::TStringList ports;
            ListSerialPorts(ports);
            for (const std::string& p : ports.Items()) std::printf("%s\n", p.c_str());
        } catch (const std::exception& e) {
            std::cerr << "radarsim: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (modelName != "tavrin" && modelName != "zuvrel") return Fail("unknown radar model '" + modelName + "'");
    const bool tavrin = modelName == "tavrin";

    std::string name = "radarsim-" + modelName;
    long interval = 3000, speedLo = 40, speedHi = 140, durationMs = -1;
    long count = 1, s1 = 88, s2 = 0;
    long vanishMs = -1, reappearMs = -1, garbageMs = -1;
    bool moving = false, pace = false, quiet = false;
    std::string camera, reappearName;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and advances i past it. A missing value ends the
        // whole program with status 2 from inside the loop.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                Fail(std::string(what) + " needs a value");
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--name") {
            name = value("--name");
        } else if (a == "--interval") {
            if (!ParseInt(value("--interval"), 0, 3600000, interval)) return Fail("bad --interval");
        } else if (a == "--speed") {
            long s;
            if (!ParseInt(value("--speed"), 0, 255, s)) return Fail("--speed takes 0 to 255");
            // A fixed speed sets both bounds to the same value, so the uniform draw in the main
            // loop always yields it. A later --random overrides it, and the reverse also holds.
            speedLo = speedHi = s;
        } else if (a == "--random") {
            const std::string r = value("--random");
            // The text is split at its first dash. "40-140" gives 40 and 140, while "-5" leaves an
            // empty MIN that ParseInt rejects.
            const size_t dash = r.find('-');
            if (dash == std::string::npos || !ParseInt(r.substr(0, dash).c_str(), 0, 255, speedLo) ||
                !ParseInt(r.substr(dash + 1).c_str(), 0, 255, speedHi) || speedLo > speedHi)
                return Fail("--random takes MIN-MAX within 0 to 255");
        } else if (a == "--targets") {
            const std::string t = value("--targets");
            unsigned c = 0, x = 0, y = 0;
            char tail = 0;
            // The trailing %c catches extra text. "1,88,0" converts three fields, but "1,88,0x"
            // converts four and is refused.
            if (std::sscanf(t.c_str(), "%u,%u,%u%c", &c, &x, &y, &tail) != 3 || c > 255 || x > 255 || y > 255)
                return Fail("--targets takes C,S1,S2 within 0 to 255");
            count = c, s1 = x, s2 = y;
        } else if (a == "--moving") {
            moving = true;
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--camera") {
            camera = value("--camera");
        } else if (a == "--duration") {
            if (!ParseSeconds(value("--duration"), durationMs)) return Fail("bad --duration");
        } else if (a == "--garbage") {
            if (!ParseSeconds(value("--garbage"), garbageMs)) return Fail("bad --garbage");
        } else if (a == "--vanish-after") {
            if (!ParseSeconds(value("--vanish-after"), vanishMs)) return Fail("bad --vanish-after");
        } else if (a == "--reappear-after") {
            if (!ParseSeconds(value("--reappear-after"), reappearMs)) return Fail("bad --reappear-after");
        } else if (a == "--reappear-as") {
            reappearName = value("--reappear-as");
            if (reappearName.empty() || reappearName.find('/') != std::string::npos || reappearName == "." ||
                reappearName == "..")
                return Fail("bad --reappear-as");
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            return Fail("unknown option '" + a + "'");
        }
    }

    // All three stop signals lead to the same orderly exit through the loop, so the code after the
    // loop runs.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGUSR1, OnVanishSignal);
    std::signal(SIGUSR2, OnReappearSignal);
    try {
        radarsim::RadarSim sim(tavrin ? radarsim::Model::Tavrin : radarsim::Model::Zuvrel);
        // Without --quiet, every command and reply the simulator logs is printed and flushed at
        // once, so it interleaves in order with this program's own messages.
        if (!quiet) sim.OnLog = [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); };
        sim.SetPacing(pace);
        if (tavrin) {
            // Value-initialised, so every byte not set below is zero.
            std::array<uint8_t, 34> block{};
            block[4] = 0x06;                   // flags: across the road, oncoming
            block[10] = 0xF4, block[11] = 0x24;  // angle code 9460: 30 degrees
            block[28] = 50;                     // speed value
            sim.SetSettings(block);
        } else {
            sim.SetConfiguration({0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C});  // -20 dB
            // The narrowing is exact, since --targets only accepts values up to 255.
            sim.SetTargets(static_cast<uint8_t>(count), static_cast<uint8_t>(s1), static_cast<uint8_t>(s2));
        }
        radarsim::PublishedEntry port;
        // Each call replaces the entry held in port, which is how a reappearing radar is published
        // under a new name.
        auto publish = [&](const std::string& as) {
            port = radarsim::PublishedEntry::Port(as, sim.PortPath());
            std::printf("%s radar published as port '%s' (%s -> %s)\n", modelName.c_str(), as.c_str(),
                        port.Path().c_str(), sim.PortPath().c_str());
            std::fflush(stdout);
        };
        publish(name);
        radarsim::PublishedEntry cam;
        if (!camera.empty()) {
            cam = radarsim::PublishedEntry::Camera(camera, "videotestsrc pattern=ball is-live=true");
            std::printf("virtual camera published as '%s' (%s)\n", camera.c_str(), cam.Path().c_str());
        }
        std::fflush(stdout);

        // A single generator, seeded once, feeds the garbage bytes, the tavrin speeds and the
        // moving zuvrel targets.
        std::mt19937 random(std::random_device{}());
        const auto start = std::chrono::steady_clock::now();
        // The first tavrin event comes one interval after start, not at once.
        auto nextEvent = start + std::chrono::milliseconds(interval);
        // Starting at start makes the first target change happen on the first pass of the loop.
        auto nextMove = start;
        // The moment the radar last appeared or vanished.
        auto since = start;
        Garbage garbage(garbageMs);
        while (!gStop) {
            const auto now = std::chrono::steady_clock::now();
            // While the garbage runs, every other action is skipped, including --duration,
            // vanishing and the tavrin events. When it ends, the event schedule restarts one
            // interval from that moment.
            if (garbage.Pending()) {
                garbage.Step(sim, random, now);
                if (garbage.Pending()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                nextEvent = now + std::chrono::milliseconds(interval);
            }
            if (durationMs >= 0 && now - start >= std::chrono::milliseconds(durationMs)) break;
            // The vanish and reappear timers both count from since, so with both given the radar
            // alternates between the two states indefinitely.
            const bool away = sim.Vanished();
            if (gVanish || (!away && vanishMs >= 0 && now - since >= std::chrono::milliseconds(vanishMs))) {
                // The flag is cleared even when the radar is already away, so a SIGUSR1 while
                // vanished is dropped rather than kept for later.
                gVanish = 0;
                if (!away) {
                    // The line hangs up first, as an adapter pulled out does.
                    sim.Vanish();
                    const std::string removed = port.Path();
                    // Resetting to an empty entry empties port.Path(), which the exit message uses
                    // to tell whether anything is still published.
                    port = radarsim::PublishedEntry();
                    std::printf("radar vanished: line closed, %s removed\n", removed.c_str());
                    std::fflush(stdout);
                    since = now;
                }
                continue;
            }
            if (gReappear || (away && reappearMs >= 0 && now - since >= std::chrono::milliseconds(reappearMs))) {
                // As with vanishing, a SIGUSR2 while the radar is present is cleared and has no
                // effect.
                gReappear = 0;
                if (away) {
                    sim.Reappear();
                    publish(reappearName.empty() ? name : reappearName);
                    since = now;
                    // A radar that comes back starts its events a full interval later, rather than
                    // sending at once the ones missed while away.
                    nextEvent = now + std::chrono::milliseconds(interval);
                }
                continue;
            }
            // Adding the interval to the previous due time keeps a fixed schedule. If the loop
            // falls behind, the missed events go out one per pass, about every 10 ms, until the
            // schedule is caught up.
            if (tavrin && interval > 0 && now >= nextEvent && !away) {
                const auto speed = static_cast<uint8_t>(std::uniform_int_distribution<long>(speedLo, speedHi)(random));
                sim.SendCaptureAndSpeed(speed);
                nextEvent += std::chrono::milliseconds(interval);
            }
            if (!tavrin && moving && now >= nextMove) {
                std::uniform_int_distribution<int> d(0, 180);
                // d(random) % 3 gives a target count of 0, 1 or 2, and each speed falls between 0
                // and 180.
                sim.SetTargets(static_cast<uint8_t>(d(random) % 3), static_cast<uint8_t>(d(random)),
                               static_cast<uint8_t>(d(random)));
                nextMove += std::chrono::milliseconds(500);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The path is empty when the radar is vanished at the moment of stopping, so there is
        // nothing to report as removed.
        if (port.Path().empty()) {
            std::printf("radarsim: stopping\n");
        } else {
            std::printf("radarsim: stopping, removing %s\n", port.Path().c_str());
        }
    } catch (const std::exception& e) {
        std::cerr << "radarsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
