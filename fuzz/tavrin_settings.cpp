// The station's settings block: any 34 bytes decoded into the four settings
// the operator edits, encoded back into the block and decoded again. The
// round trip keeps every word the station does not interpret, writes one of
// the four flags words, and gives the same settings back, a block without
// a direction coming back as "Oncoming". An angle code that reads as 83
// degrees has no code of its own and is refused on saving with the
// operator's words. Bytes after the block are an operator's entry, applied
// the same way.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "seriallink/mystrtool.h"
#include "station/tavrin_protocol.h"

namespace {

bool SameSettings(const SettingsView& a, const SettingsView& b) {
    return a.Direction == b.Direction && a.Position == b.Position && a.Angle == b.Angle && a.Speed == b.Speed;
}

// Saves the view into the block and checks what a read of the result gives.
void CheckSave(const TSettingsBlock& block, const SettingsView& view) {
    const std::optional<TSettingsBlock> saved = EncodeSettings(block, view);
    const bool hasCode = view.Angle >= -kMaxAngle && view.Angle <= kMaxAngle && view.Speed >= 0 &&
                         view.Speed <= kMaxSpeedValue;
    FUZZ_CHECK(saved.has_value() == hasCode, "angle %d speed %lld: saved %d", view.Angle,
               static_cast<long long>(view.Speed), saved.has_value());
    FUZZ_CHECK(SettingsEntryError(view).empty() == hasCode, "error text disagrees with the refusal");
    if (!saved) return;
    for (int word = 0; word < 17; ++word) {
        if (word == 2 || word == 5 || word == 14) continue;
        FUZZ_CHECK(BlockWord(*saved, word) == BlockWord(block, word), "word %d changed by a save", word);
    }
    const uint16_t flags = BlockWord(*saved, 2);
    FUZZ_CHECK(flags == 0x0002 || flags == 0x0006 || flags == 0x001A || flags == 0x001E, "flags word %04X", flags);
    const SettingsView back = DecodeSettings(*saved);
    SettingsView expected = view;
    if (expected.Direction == TargetDirection::None) expected.Direction = TargetDirection::Oncoming;
    expected.Angle = std::abs(expected.Angle);  // the cosine is even: a code has no sign
    FUZZ_CHECK(SameSettings(back, expected), "read back: angle %d speed %lld dir %d pos %d", back.Angle,
               static_cast<long long>(back.Speed), static_cast<int>(back.Direction), static_cast<int>(back.Position));
    // Saving what was read back changes nothing more.
    const std::optional<TSettingsBlock> again = EncodeSettings(*saved, back);
    FUZZ_CHECK(again && *again == *saved, "a second save changed the block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSettingsBlock block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));

    const SettingsView view = DecodeSettings(block);
    FUZZ_CHECK(view.Angle >= 0 && view.Angle <= 83, "angle %d", view.Angle);
    FUZZ_CHECK(view.Speed >= 0 && view.Speed <= 65535, "speed");
    FUZZ_CHECK(view.Angle == 0 || BlockWord(block, 5) > 8192, "angle from a code of 8192 or less");
    CheckSave(block, view);

    // The block goes to the radar as "21 04" and its 34 bytes.
    const std::vector<uint8_t> wire = DecodeByteText(WriteCommandText(block));
    FUZZ_CHECK(wire.size() == 36 && wire[0] == 0x21 && wire[1] == 0x04 &&
                   std::equal(block.begin(), block.end(), wire.begin() + 2),
               "write command");

    // An operator's entry from the rest of the input.
    if (size >= block.size() + 14) {
        const uint8_t* e = data + block.size();
        SettingsView entry;
        entry.Direction = static_cast<TargetDirection>(e[0] % 3);
        entry.Position = (e[1] & 1) ? RoadPosition::Across : RoadPosition::Along;
        std::memcpy(&entry.Angle, e + 2, sizeof entry.Angle);
        std::memcpy(&entry.Speed, e + 6, sizeof entry.Speed);
        // Mostly entries near the edges of what has a code.
        if (!(e[0] & 0x80)) entry.Angle = entry.Angle % 100;
        if (!(e[0] & 0x40)) entry.Speed = entry.Speed % 70000;
        CheckSave(block, entry);
        if (entry.Angle >= -kMaxAngle && entry.Angle <= kMaxAngle)
            FUZZ_CHECK(DecodeAngle(EncodeAngle(entry.Angle)) == std::abs(entry.Angle), "angle %d", entry.Angle);
        else
            FUZZ_CHECK(EncodeAngle(entry.Angle) == 0, "angle %d has a code", entry.Angle);
    }
    return 0;
}
