/*
 * Runs one simulated radar on a service thread that the constructor starts and the destructor
 * joins. Serve drains the master, appends to fPending and lets NextCommand cut whole commands off
 * the front. Handle records each one, takes its reply and state change from Answer and Respond,
 * then writes the reply through Emit with the faults applied. fLock guards radar state, faults and
 * records, while fWriteLock guards fPty and keeps one writer on the line; the only place holding
 * both takes fWriteLock first. fStop and fVanished are read without a lock.
 */
#include "simulator.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace radarsim {

namespace {

using Clock = std::chrono::steady_clock;

void PauseMicros(double us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(us)));
}

}  // namespace

std::string ToText(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // digits holds three characters and the terminator. For example {0x21, 0x06, 0x05} becomes
        // "21 06 05", the text that SilenceOn and ReplyWith prefixes are compared against.
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

RadarSim::RadarSim(Model model) : fModel(model) {
    fThread = std::thread([this] { Serve(); });
}

RadarSim::~RadarSim() {
    {
        std::lock_guard<std::mutex> g(fLock);
        // fStop is set under fLock so that a Handle waiting on fReleased cannot miss it between
        // testing its predicate and sleeping.
        fStop = true;
    }
    fReleased.notify_all();
    fThread.join();
}

double RadarSim::ServiceCpuSeconds() const {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(fThread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void RadarSim::Log(const std::string& line) {
    if (OnLog) OnLog(line);
}

void RadarSim::SilenceOn(const std::string& prefix) {
    std::lock_guard<std::mutex> g(fLock);
    fOverrides.emplace_back(prefix, std::nullopt);
}

void RadarSim::ReplyWith(const std::string& prefix, Bytes reply) {
    std::lock_guard<std::mutex> g(fLock);
    fOverrides.emplace_back(prefix, std::move(reply));
}

void RadarSim::ClearFaults() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fOverrides.clear();
        fGarbage.clear();
        fSplitAt = 0;
        fDelayMs = 0;
        fHolding = false;
    }
    fReleased.notify_all();
}

void RadarSim::GarbageBefore(Bytes garbage) {
    std::lock_guard<std::mutex> g(fLock);
    fGarbage = std::move(garbage);
}

void RadarSim::SplitReplies(size_t firstPart, int pauseMs) {
    std::lock_guard<std::mutex> g(fLock);
    fSplitAt = firstPart;
    fSplitPauseMs = pauseMs;
}

void RadarSim::DelayReplies(int ms) {
    std::lock_guard<std::mutex> g(fLock);
    fDelayMs = ms;
}

void RadarSim::HoldReplies() {
    std::lock_guard<std::mutex> g(fLock);
    fHolding = true;
}

void RadarSim::ReleaseReplies() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fHolding = false;
    }
    fReleased.notify_all();
}

void RadarSim::SetPacing(bool lineRate) {
    std::lock_guard<std::mutex> g(fLock);
    fPacing = lineRate;
}

std::string RadarSim::PortPath() const {
    std::lock_guard<std::mutex> w(fWriteLock);
    return fPty.SlavePath();
}

void RadarSim::Vanish() {
    {
        std::lock_guard<std::mutex> w(fWriteLock);
        // A second Vanish returns without logging. Because fWriteLock is held, a paced Emit in
        // progress finishes before the descriptors close.
        if (fVanished) return;
        fVanished = true;
        fPty.Vanish();
    }
    Log("line vanished");
}

void RadarSim::Reappear() {
    std::string path;
    {
        std::lock_guard<std::mutex> w(fWriteLock);
        if (!fVanished) return;
        fPty.Reopen();
        path = fPty.SlavePath();
        {
            std::lock_guard<std::mutex> g(fLock);
            fPending.clear();  // half a command from before the line went
        }
        fVanished = false;
    }
    Log("line back on " + path);
}

size_t RadarSim::LineBacklog() const {
    std::lock_guard<std::mutex> w(fWriteLock);
    return fPty.Backlog();
}

void RadarSim::Send(const Bytes& bytes) {
    Log("=> " + ToText(bytes));
    Emit(bytes);
}

void RadarSim::SendCaptureAndSpeed(uint8_t speed, int pauseMs) {
    Send({0xFC});
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    Send({0xFA, speed, 0x00});
}

void RadarSim::SetSettings(const std::array<uint8_t, 34>& block) {
    std::lock_guard<std::mutex> g(fLock);
    fSettings = block;
}

std::array<uint8_t, 34> RadarSim::Settings() const {
    std::lock_guard<std::mutex> g(fLock);
    return fSettings;
}

int RadarSim::WriteCount() const {
    std::lock_guard<std::mutex> g(fLock);
    return fWrites;
}

bool RadarSim::FlashRequested() const {
    std::lock_guard<std::mutex> g(fLock);
    return fFlash;
}

Bytes RadarSim::Selectors() const {
    std::lock_guard<std::mutex> g(fLock);
    return fSelectors;
}

void RadarSim::SetConfiguration(const std::array<uint8_t, 8>& record) {
    std::lock_guard<std::mutex> g(fLock);
    fConfig = record;
}

std::array<uint8_t, 8> RadarSim::Configuration() const {
    std::lock_guard<std::mutex> g(fLock);
    return fConfig;
}

std::optional<std::array<uint8_t, 10>> RadarSim::LastWriteFrame() const {
    std::lock_guard<std::mutex> g(fLock);
    return fLastFrame;
}

void RadarSim::SetTargets(uint8_t count, uint8_t speed1, uint8_t speed2) {
    std::lock_guard<std::mutex> g(fLock);
    fCount = count;
    fSpeed1 = speed1;
    fSpeed2 = speed2;
}

std::vector<Bytes> RadarSim::Commands() const {
    std::lock_guard<std::mutex> g(fLock);
    return fCommands;
}

size_t RadarSim::CommandCount() const {
    std::lock_guard<std::mutex> g(fLock);
    return fCommands.size();
}

int RadarSim::MalformedBytes() const {
    std::lock_guard<std::mutex> g(fLock);
    return fMalformed;
}

int RadarSim::Overlaps() const {
    std::lock_guard<std::mutex> g(fLock);
    return fOverlaps;
}

// With the default 400 looks this waits about two seconds, ending at the first look that sees n
// commands.
bool RadarSim::WaitForCommands(size_t n, int looks) const {
    for (int i = 0; i < looks; ++i) {
        if (CommandCount() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return CommandCount() >= n;
}

void RadarSim::Serve() {
    // Each pass idles 5 ms while the line is gone, waits up to 5 ms in poll for input, or serves
    // one batch, so fStop is noticed within about 5 ms plus any reply being handled.
    while (!fStop) {
        if (fVanished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        Bytes incoming;
        int fd = -1;
        {
            std::lock_guard<std::mutex> w(fWriteLock);
            if (fPty.Open()) incoming = fPty.ReadAvailable();
            fd = fPty.MasterFd();
        }
        if (incoming.empty()) {
            // Should the line vanish meanwhile, poll reports the closed
            // descriptor at once and the next pass sees it gone.
            pollfd p{fd, POLLIN, 0};
            if (fd >= 0) poll(&p, 1, 5);
            continue;
        }
        bool pacing;
        {
            std::lock_guard<std::mutex> g(fLock);
            pacing = fPacing;
        }
        // The bytes were in the driver at once; on a real line they need
        // their time to arrive.
        if (pacing) PauseMicros(static_cast<double>(incoming.size()) * kByteMicroseconds);
        std::vector<Bytes> ready;
        {
            std::lock_guard<std::mutex> g(fLock);
            // Every whole command in the batch is cut under one lock before any is answered, so
            // Handle can be told whether another already stands behind it.
            fPending.insert(fPending.end(), incoming.begin(), incoming.end());
            while (auto command = NextCommand()) ready.push_back(std::move(*command));
        }
        for (size_t i = 0; i < ready.size(); ++i) Handle(ready[i], i + 1 < ready.size());
    }
}

std::optional<Bytes> RadarSim::NextCommand() {
    while (!fPending.empty()) {
        size_t length = 0;
        const uint8_t first = fPending[0];
        // Every command but Zuvrel's single 0x80 starts 0x21 and a kind byte that fixes its
        // length. For instance, a Tavrin 21 04 carries the 34-byte block for 36 bytes in all,
        // while a Zuvrel 21 04 is 10 bytes.
        if (fModel == Model::Zuvrel && first == 0x80) {
            length = 1;
        } else if (first == 0x21) {
            if (fPending.size() < 2) return std::nullopt;
            const uint8_t kind = fPending[1];
            if (fModel == Model::Tavrin) {
                length = kind == 0x06 ? 3 : kind == 0x03 ? 2 : kind == 0x04 ? 36 : 0;
            } else {
                length = (kind == 0x06 || kind == 0x03) ? 2 : kind == 0x04 ? 10 : 0;
            }
        }
        // A byte that starts no known command is counted and dropped alone, so parsing resumes at
        // the next byte. A 0x21 followed by an unknown kind loses just the 0x21.
        if (length == 0) {
            ++fMalformed;
            fPending.erase(fPending.begin());
            continue;
        }
        if (fPending.size() < length) return std::nullopt;
        Bytes command(fPending.begin(), fPending.begin() + static_cast<long>(length));
        fPending.erase(fPending.begin(), fPending.begin() + static_cast<long>(length));
        return command;
    }
    return std::nullopt;
}

std::optional<Bytes> RadarSim::Answer(const Bytes& command) {
    // Called with fLock held. The radar acts on every command; a fault only
    // changes or withholds what it answers.
    Bytes reply = Respond(command);
    const std::string text = ToText(command);
    // Overrides are tried in the order added and the first prefix match wins. An empty prefix
    // matches every command, and a nullopt override means no reply.
    for (const auto& [prefix, override] : fOverrides)
        if (text.compare(0, prefix.size(), prefix) == 0) return override;
    return reply;
}

Bytes RadarSim::Respond(const Bytes& command) {
    if (fModel == Model::Tavrin) {
        if (command[1] == 0x06) {
            fSelectors.push_back(command[2]);
            if (command[2] == 0x05) fFlash = true;
            return Bytes{0x06};
        }
        if (command[1] == 0x03) {
            // The reply is the 34 settings bytes and one 0x10 byte, 35 in all.
            Bytes reply(fSettings.begin(), fSettings.end());
            reply.push_back(0x10);
            return reply;
        }
        // Only a 36-byte 21 04 command reaches this point, so bytes 2 to 35 overwrite the whole
        // block.
        std::copy(command.begin() + 2, command.end(), fSettings.begin());
        ++fWrites;
        return Bytes{0x06};
    }
    if (command[0] == 0x80) return Bytes{0xA7};
    if (command[1] == 0x03) return Bytes(fConfig.begin(), fConfig.end());
    if (command[1] == 0x06) return Bytes{0x21, fCount, fSpeed1, fSpeed2};
    std::array<uint8_t, 10> frame;
    std::copy(command.begin(), command.end(), frame.begin());
    fLastFrame = frame;
    // Bytes 6 to 9 of the 10-byte frame replace the last four configuration bytes; the first four
    // stay.
    std::copy(command.begin() + 6, command.end(), fConfig.begin() + 4);
    return Bytes{0x06};
}

void RadarSim::Handle(const Bytes& command, bool moreBehind) {
    std::optional<Bytes> reply;
    Bytes garbage;
    size_t splitAt;
    int splitPause, delay;
    {
        std::lock_guard<std::mutex> g(fLock);
        fCommands.push_back(command);
        reply = Answer(command);
        // Faults are read once, together with the reply, so a change made while this reply waits
        // or pauses applies from the next command on.
        garbage = fGarbage;
        splitAt = fSplitAt;
        splitPause = fSplitPauseMs;
        delay = fDelayMs;
    }
    Log("<- " + ToText(command) + (reply ? "   -> " + ToText(*reply) : "   (no reply)"));
    if (!reply) return;
    {
        std::unique_lock<std::mutex> g(fLock);
        // While held, the service thread blocks here, so nothing more is read or answered until
        // ReleaseReplies, ClearFaults or the destructor wakes it.
        fReleased.wait(g, [this] { return !fHolding || fStop; });
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Whatever is on the line before the reply goes out was sent without
    // waiting for it.
    bool overlapped = moreBehind;
    {
        std::lock_guard<std::mutex> w(fWriteLock);
        overlapped = overlapped || fPty.InputWaiting();
    }
    {
        std::lock_guard<std::mutex> g(fLock);
        overlapped = overlapped || !fPending.empty();
        if (overlapped) ++fOverlaps;
    }
    if (overlapped) Log("   (a command came before this reply went out)");
    if (!garbage.empty()) Emit(garbage);
    // A split at 0, or at or past the reply's length, sends the reply whole. With firstPart 10, a
    // 35-byte settings reply goes out as 10 bytes, the pause, then 25.
    if (splitAt > 0 && splitAt < reply->size()) {
        Emit(Bytes(reply->begin(), reply->begin() + static_cast<long>(splitAt)));
        std::this_thread::sleep_for(std::chrono::milliseconds(splitPause));
        Emit(Bytes(reply->begin() + static_cast<long>(splitAt), reply->end()));
    } else {
        Emit(*reply);
    }
}

void RadarSim::Emit(const Bytes& bytes) {
    bool pacing;
    {
        std::lock_guard<std::mutex> g(fLock);
        pacing = fPacing;
    }
    // fWriteLock is held for the whole paced write, so writers on other threads never interleave
    // byte by byte, and Vanish waits for the write to end.
    std::lock_guard<std::mutex> w(fWriteLock);
    if (fVanished || !fPty.Open()) return;
    if (!pacing) {
        fPty.Write(bytes);
        return;
    }
    // One byte at a time, each at its place on a 9600 baud line.
    const auto start = Clock::now();
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Deadlines count from start rather than from the previous write, so time spent writing
        // does not add up. Three bytes end about 3.1 ms after start.
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<long long>(static_cast<double>(i + 1) * kByteMicroseconds)));
        fPty.Write({bytes[i]});
    }
}

}  // namespace radarsim
