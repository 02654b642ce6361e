// The console's dialogue with the zuvrel radar: identification, the 8-byte
// configuration record, speed requests and the configuration write.
//
// Every exchange holds the console's exchange lock from queuing its command
// to the end of its wait, so the window and the measurement thread never
// interleave on the link. Every wait empties the receive window on a match.
//
// A reply is only ever taken by the exchange whose command it answers: each
// exchange discards what the window holds before it queues its command, and
// a reply that came too late for its own wait is waited for and dropped by
// the next exchange (the identification, which opens the dialogue on a port
// just opened, owes nothing from before).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "seriallink/serialport.h"

constexpr int32_t kZuvrelTryLimit = 50;

// Four unsigned little-endian words: leading word, unused, flags, range word.
using TConfigRecord = std::array<uint8_t, 8>;
using TWriteFrame = std::array<uint8_t, 10>;

// Configuration flags: each setting's second choice sets its bit.
constexpr uint16_t kFlagMph = 0x0001;
constexpr uint16_t kFlagMoving = 0x0002;
constexpr uint16_t kFlagSameDirection = 0x0004;
constexpr uint16_t kFlagTarget1Strongest = 0x0100;
constexpr uint16_t kFlagTarget2Strongest = 0x0200;
constexpr uint16_t kConfigFlagsMask = 0x0307;

// A range word of 0 has no decibel value; it decodes below the console's
// lowest position of -60 dB.
constexpr int32_t kRangeWordZeroDb = -100;

struct SpeedReading {
    uint8_t Count = 0;   // 0, 1 or 2 targets
    uint8_t Speed1 = 0;  // valid for a count of 1 or 2
    uint8_t Speed2 = 0;  // valid for a count of 2
};

struct SpeedReply {
    bool Exchanged = false;   // a reply came
    bool HasReading = false;  // its target count was 0, 1 or 2
    SpeedReading Reading;
    // The request's place among all speed requests, in the order they held
    // the link: a larger number is a newer reading.
    uint64_t Sequence = 0;
};

// The one lock of the console's exchanges.
std::mutex& ExchangeLock();

bool IdentifyRadar(TSerialLink& link);
std::optional<TConfigRecord> ReadConfiguration(TSerialLink& link);
SpeedReply ReadSpeeds(TSerialLink& link);
// True when any byte came back.
bool WriteConfiguration(TSerialLink& link, uint16_t flags, uint16_t rangeWord);

uint16_t ConfigFlags(const TConfigRecord& record);  // bits 0, 1, 2, 8, 9 only
uint16_t RangeWord(const TConfigRecord& record);
TWriteFrame BuildWriteFrame(uint16_t flags, uint16_t rangeWord);

int32_t DecodeRange(uint16_t word);
uint16_t EncodeRange(int32_t decibels);
