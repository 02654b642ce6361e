/*
 * Carries out the radar dialogue over the station's serial link and converts between the 34-byte
 * settings block and the operator's SettingsView. Reading and writing both start with the open
 * control command and wait for its "06" acknowledgement before sending the block command. Writing
 * then sends the flash command if asked and always sends the close command. Decoding and encoding
 * touch only the flags, angle and speed words, so encoding starts from the block last read and
 * leaves the other fourteen words as they were.
 */
#include "tavrin_protocol.h"

#include <cmath>
#include <cstdio>

#include "seriallink/mystrtool.h"

namespace {

constexpr int kFlagsWord = 2;
constexpr int kAngleWord = 5;
constexpr int kSpeedWord = 14;
constexpr uint8_t kBitAcross = 2;
constexpr uint8_t kBitOutgoingLow = 3;
constexpr uint8_t kBitOutgoingHigh = 4;
constexpr double kRadToDeg = 57.295779513082320877;
constexpr double kDegToRad = 0.017453292519943295769;
// The angle code is this constant divided by the angle's cosine, so 0 degrees gives 8193 and 60
// degrees gives 8193 / 0.5 = 16386.
constexpr double kAngleConstant = 8193.0;

}  // namespace

uint16_t BlockWord(const TSettingsBlock& block, int index) { return LittleEndianWord(&block[2 * index]); }

void SetBlockWord(TSettingsBlock& block, int index, uint16_t value) { PutLittleEndianWord(&block[2 * index], value); }

// The selector is sent as two hex digits; for example, kSelectorOpen sends "21 06 02". The result
// is true only when the one-byte "06" reply arrives within the try limit.
bool SendControl(TSerialLink& link, uint8_t selector) {
    char text[16];
    std::snprintf(text, sizeof text, "21 06 %02X", selector);
    SendText(link, text);
    TReplyBuffer reply;
    return AwaitReply(link, 1, reply, "06", kTavrinTryLimit, true);
}

std::optional<TSettingsBlock> ReadSettingsBlock(TSerialLink& link) {
    if (!SendControl(link, kSelectorOpen)) return std::nullopt;
    SendText(link, "21 03");
    TReplyBuffer reply;
    // The reply is 35 bytes matched on "10", and the first 34 bytes of the buffer become the
    // block.
    if (!AwaitReply(link, 35, reply, "10", kTavrinTryLimit, true)) return std::nullopt;
    TSettingsBlock block;
    std::copy(reply, reply + block.size(), block.begin());
    return block;
}

std::string WriteCommandText(const TSettingsBlock& block) {
    return "21 04 " + EncodeByteText(block.data(), block.size());
}

bool WriteSettingsBlock(TSerialLink& link, const TSettingsBlock& block, bool flash) {
    if (!SendControl(link, kSelectorOpen)) return false;
    SendText(link, WriteCommandText(block));
    TReplyBuffer reply;
    // The reply to the write is awaited with no pattern, and its outcome is not checked; the flash
    // and close acknowledgements are not checked either.
    AwaitReply(link, 1, reply, "", kTavrinTryLimit, true);
    if (flash) SendControl(link, kSelectorFlash);
    SendControl(link, kSelectorClose);
    return true;
}

int32_t DecodeAngle(uint16_t code) {
    // Codes up to 8192 have no angle and give 0. For example, DecodeAngle(16386) gives acos(0.5),
    // which is 60 degrees.
    if (code <= 8192) return 0;
    // 8193 / code lies in (0, 1): the angle lies between 0 and 83 degrees.
    return static_cast<int32_t>(std::nearbyint(std::acos(kAngleConstant / code) * kRadToDeg));
}

uint16_t EncodeAngle(int32_t degrees) {
    if (degrees < -kMaxAngle || degrees > kMaxAngle) return 0;
    // The cosine is even, so -30 and 30 degrees get the same code, and DecodeAngle always gives
    // back the positive angle.
    const double code = std::nearbyint(kAngleConstant / std::cos(degrees * kDegToRad));
    return static_cast<uint16_t>(code);  // 8193 to 58869 for the angles above
}

SettingsView DecodeSettings(const TSettingsBlock& block) {
    const uint16_t flags = BlockWord(block, kFlagsWord);
    SettingsView view;
    const bool low = TestBit(flags, kBitOutgoingLow), high = TestBit(flags, kBitOutgoingHigh);
    // Both outgoing bits set means Outgoing, both clear means Oncoming, and just one set means
    // None.
    view.Direction = (low && high) ? TargetDirection::Outgoing
                     : (!low && !high) ? TargetDirection::Oncoming
                                       : TargetDirection::None;
    view.Position = TestBit(flags, kBitAcross) ? RoadPosition::Across : RoadPosition::Along;
    view.Angle = DecodeAngle(BlockWord(block, kAngleWord));
    view.Speed = BlockWord(block, kSpeedWord);
    return view;
}

std::string SettingsEntryError(const SettingsView& view) {
    if (view.Angle < -kMaxAngle || view.Angle > kMaxAngle) return "Angle must be between -82 and 82 degrees.";
    if (view.Speed < 0 || view.Speed > kMaxSpeedValue) return "Speed must be between 0 and 65535.";
    return {};
}

std::optional<TSettingsBlock> EncodeSettings(const TSettingsBlock& block, const SettingsView& view) {
    if (!SettingsEntryError(view).empty()) return std::nullopt;
    TSettingsBlock out = block;
    // The flags word is rebuilt from zero with bit 1 always set, so other flag bits in the block
    // are cleared. A None direction is written with both outgoing bits clear, so it reads back as
    // Oncoming.
    uint16_t flags = 0;
    SetBit(flags, 1, true);
    SetBit(flags, kBitAcross, view.Position == RoadPosition::Across);
    const bool outgoing = view.Direction == TargetDirection::Outgoing;
    SetBit(flags, kBitOutgoingLow, outgoing);
    SetBit(flags, kBitOutgoingHigh, outgoing);
    SetBlockWord(out, kFlagsWord, flags);
    SetBlockWord(out, kAngleWord, EncodeAngle(view.Angle));
    // SettingsEntryError has already limited the speed to 0..65535, so the cast keeps the value.
    SetBlockWord(out, kSpeedWord, static_cast<uint16_t>(view.Speed));
    return out;
}

void PollRadarMessages(TSerialLink& link, const std::function<void(RadarMessageKind kind, uint8_t speed)>& matched) {
    TReplyBuffer copy;
    for (const RadarMessagePoll& poll : kRadarMessagePolls) {
        // All polls share one copy buffer, and the speed is taken from it before the next poll
        // overwrites it.
        if (!PollReply(link, poll.Length, copy, poll.Pattern, poll.Clear)) continue;
        matched(poll.Kind, poll.Kind == RadarMessageKind::Speed ? MessageSpeed(copy) : 0);
    }
}
