// SHA-256 (FIPS 180-4) of bytes and of files, as lower-case hexadecimal.
// The journal keeps it for every stored photo; tavrin-report recomputes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TSha256 {
public:
    TSha256();
    void Update(const void* data, size_t size);
    // The digest of everything given so far; the object is spent afterwards.
    std::array<uint8_t, 32> Final();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> fState;
    std::array<uint8_t, 64> fBuffer{};
    size_t fBuffered = 0;
    uint64_t fLength = 0;  // bytes
};

std::string HexDigest(const std::array<uint8_t, 32>& digest);
std::string Sha256Hex(const void* data, size_t size);
std::string Sha256Hex(const std::string& bytes);
// The digest of the file's bytes, or nothing with *error set (the system's
// words) when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path, std::string* error = nullptr);
