// The operating-system version query, in the shape of the version record
// the port list reads (a 148-byte record).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/scoped_override.h"

namespace platform {

constexpr uint32_t VER_PLATFORM_WIN32s = 0;
constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills the record; fails when its size field is not 148. Windows answers
// with its own version; Linux answers as the NT family with a major version
// above 4 (the kernel's version, at least 5). Both select the device-map
// listing of ports.
bool GetVersionExA(OSVERSIONINFOA* info);

// The answer tests give in place of the system's: a record to report, or a
// failing query.
struct TVersionAnswer {
    bool Fails = false;
    uint32_t PlatformId = 0, Major = 0, Minor = 0;
};
// Override (see scoped_override.h); nothing is the system's answer.
std::optional<TVersionAnswer> ExchangeVersionAnswer(std::optional<TVersionAnswer> answer);
class TTestVersion : public TScopedOverride<std::optional<TVersionAnswer>, &ExchangeVersionAnswer> {
public:
    TTestVersion(uint32_t platformId, uint32_t major, uint32_t minor)
        : TScopedOverride(TVersionAnswer{false, platformId, major, minor}) {}
    struct QueryFails {};
    explicit TTestVersion(QueryFails) : TScopedOverride(TVersionAnswer{true, 0, 0, 0}) {}
};

}  // namespace platform
