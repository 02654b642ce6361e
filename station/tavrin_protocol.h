// The station's dialogue with the tavrin radar: control commands, the
// 34-byte settings block, the angle code, and the rules by which the radar's
// own capture and speed messages are matched.
//
// The exchanges run on the caller's thread over the station's link and
// return only after their last wait; every wait clears the receive window
// on a match and tries at most 50 looks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "seriallink/serialport.h"

constexpr int32_t kTavrinTryLimit = 50;
constexpr uint8_t kSelectorClose = 0x01;
constexpr uint8_t kSelectorOpen = 0x02;
constexpr uint8_t kSelectorFlash = 0x05;

// 17 unsigned little-endian words; word 2 flags, word 5 angle code, word 14 speed.
using TSettingsBlock = std::array<uint8_t, 34>;

enum class TargetDirection { None, Oncoming, Outgoing };
enum class RoadPosition { Along, Across };

struct SettingsView {
    TargetDirection Direction = TargetDirection::None;
    RoadPosition Position = RoadPosition::Along;
    int32_t Angle = 0;   // whole degrees, -82 to 82 have a code
    int64_t Speed = 0;   // 0 to 65535 fit the speed word
};

constexpr int32_t kMaxAngle = 82;
constexpr int64_t kMaxSpeedValue = 65535;

uint16_t BlockWord(const TSettingsBlock& block, int index);
void SetBlockWord(TSettingsBlock& block, int index, uint16_t value);

bool SendControl(TSerialLink& link, uint8_t selector);
std::optional<TSettingsBlock> ReadSettingsBlock(TSerialLink& link);
// False only when the opening acknowledgement is missing; nothing is written then.
bool WriteSettingsBlock(TSerialLink& link, const TSettingsBlock& block, bool flash);
// "21 04" and the 34 bytes as a byte text.
std::string WriteCommandText(const TSettingsBlock& block);

int32_t DecodeAngle(uint16_t code);
// The code of an angle from -82 to 82 degrees; 0 (no code) outside.
uint16_t EncodeAngle(int32_t degrees);

SettingsView DecodeSettings(const TSettingsBlock& block);
// The block with the view applied, or nothing when the angle or the speed
// has no code (see SettingsEntryError).
std::optional<TSettingsBlock> EncodeSettings(const TSettingsBlock& block, const SettingsView& view);
// The operator's words for an entry that has no code, or the empty text.
std::string SettingsEntryError(const SettingsView& view);

// The radar's own messages, polled in this order by the event monitor.
enum class RadarMessageKind { Capture, Speed };
struct RadarMessagePoll {
    const char* Pattern;
    int32_t Length;
    bool Clear;
    RadarMessageKind Kind;
};
inline constexpr RadarMessagePoll kRadarMessagePolls[4] = {
    {"FC", 1, false, RadarMessageKind::Capture},
    {"FA", 3, true, RadarMessageKind::Speed},
    {"FB", 1, false, RadarMessageKind::Capture},
    {"FD", 3, true, RadarMessageKind::Speed},
};
// The speed of a matched speed message, from its window copy.
inline uint8_t MessageSpeed(const TReplyBuffer& copy) { return copy[1]; }
// One pass of the event monitor: the four polls in order, each made whatever
// the others found; every match is handed to `matched` before the next poll
// (a speed message with its speed, a capture message with 0).
void PollRadarMessages(TSerialLink& link, const std::function<void(RadarMessageKind kind, uint8_t speed)>& matched);
