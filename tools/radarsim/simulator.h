// Simulated radars on a pseudo-terminal: a tavrin radar (settings block,
// control commands, capture and speed messages) and a zuvrel radar
// (identification, configuration record, speed replies, configuration write).
//
// A service thread reads what the programs send, cuts it into whole
// commands, answers each and records it. Faults can be asked for at any
// time: silence or a chosen reply for commands that start with a given byte
// text, garbage before every reply, replies split in two with a pause, a
// delay before replies or replies held back until released, pacing at the
// line rate of 9600 baud, and the line vanishing.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/radarsim/pty.h"

namespace radarsim {

enum class Model { Tavrin, Zuvrel };

using Bytes = std::vector<uint8_t>;

// One byte on a 9600 baud line, start and stop bits included: 10 bits.
constexpr double kByteMicroseconds = 10.0 * 1e6 / 9600.0;

class RadarSim {
public:
    explicit RadarSim(Model model);
    ~RadarSim();
    RadarSim(const RadarSim&) = delete;
    RadarSim& operator=(const RadarSim&) = delete;

    // The device the programs open; a new one after each Reappear.
    std::string PortPath() const;

    // --- faults --------------------------------------------------------
    // Commands whose byte text starts with prefix get no reply.
    void SilenceOn(const std::string& prefix);
    // Commands whose byte text starts with prefix get this reply instead.
    void ReplyWith(const std::string& prefix, Bytes reply);
    void ClearFaults();
    void GarbageBefore(Bytes garbage);
    // Each reply goes out as its first `firstPart` bytes, a pause, the rest.
    void SplitReplies(size_t firstPart, int pauseMs);
    void DelayReplies(int ms);
    // Replies are kept back, the radar busy, until ReleaseReplies(); it
    // answers its commands in turn, so the commands behind wait too.
    void HoldReplies();
    void ReleaseReplies();
    // Both directions take the time of the line rate of 9600 baud.
    void SetPacing(bool lineRate);
    // The line goes away (the programs' side hangs up); nothing is served
    // until it reappears.
    void Vanish();
    // A new line in place of the vanished one, served as before; the
    // radar's settings and what it saw stay. Nothing happens while the
    // line is there.
    void Reappear();
    bool Vanished() const { return fVanished; }
    // Bytes sent that the programs' side has not read yet.
    size_t LineBacklog() const;

    // Sends bytes on the radar's own account (capture and speed messages).
    void Send(const Bytes& bytes);
    // The same, unrecorded and unprinted: a flood of line noise.
    void SendQuietly(const Bytes& bytes) { Emit(bytes); }
    // A capture message FC and, pauseMs later, the speed message FA speed 00.
    void SendCaptureAndSpeed(uint8_t speed, int pauseMs = 20);

    // --- tavrin --------------------------------------------------------
    void SetSettings(const std::array<uint8_t, 34>& block);
    std::array<uint8_t, 34> Settings() const;
    int WriteCount() const;
    bool FlashRequested() const;
    Bytes Selectors() const;  // control selectors in the order received

    // --- zuvrel --------------------------------------------------------
    void SetConfiguration(const std::array<uint8_t, 8>& record);
    std::array<uint8_t, 8> Configuration() const;
    std::optional<std::array<uint8_t, 10>> LastWriteFrame() const;
    void SetTargets(uint8_t count, uint8_t speed1, uint8_t speed2);

    // --- what was seen -------------------------------------------------
    std::vector<Bytes> Commands() const;  // whole commands, in order
    size_t CommandCount() const;
    int MalformedBytes() const;  // bytes that began no known command
    // Replies whose command was followed by another before the reply went
    // out: a program that waits for each reply before it sends its next
    // command makes none.
    int Overlaps() const;
    // Waits (bounded by looks of 5 ms) until at least n commands were seen.
    bool WaitForCommands(size_t n, int looks = 400) const;

    // Processor time the service thread has used, in seconds: benchmarks
    // that run a simulated radar in the measured process take it out.
    double ServiceCpuSeconds() const;

    // Called on the service thread for every exchange and fault, for people.
    std::function<void(const std::string&)> OnLog;

private:
    void Serve();
    // moreBehind: another whole command came in with this one.
    void Handle(const Bytes& command, bool moreBehind);
    std::optional<Bytes> Answer(const Bytes& command);
    Bytes Respond(const Bytes& command);
    // Cuts the next whole command from the front of fPending; nullopt when
    // more bytes are needed.
    std::optional<Bytes> NextCommand();
    void Emit(const Bytes& bytes);
    void Log(const std::string& line);

    const Model fModel;
    PseudoTerminal fPty;
    mutable std::mutex fLock;   // guards everything below but the thread
    mutable std::mutex fWriteLock;  // one writer on the line at a time; guards fPty
    Bytes fPending;
    std::vector<Bytes> fCommands;
    int fMalformed = 0;
    int fOverlaps = 0;
    std::vector<std::pair<std::string, std::optional<Bytes>>> fOverrides;
    Bytes fGarbage;
    size_t fSplitAt = 0;
    int fSplitPauseMs = 0;
    int fDelayMs = 0;
    bool fHolding = false;
    std::condition_variable fReleased;  // with fLock: holding ends or the radar stops
    bool fPacing = false;
    std::array<uint8_t, 34> fSettings{};
    int fWrites = 0;
    bool fFlash = false;
    Bytes fSelectors;
    std::array<uint8_t, 8> fConfig{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    std::optional<std::array<uint8_t, 10>> fLastFrame;
    uint8_t fCount = 0, fSpeed1 = 0, fSpeed2 = 0;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fVanished{false};
    std::thread fThread;
};

std::string ToText(const Bytes& bytes);

}  // namespace radarsim
