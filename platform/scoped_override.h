// Process-wide settings that tests (and benchmarks) put in place of the
// system's: the clock, the program's folder, the device folders, the
// registry, the cameras, ... An override is an object: it sets its value
// when it is made and puts back the value it replaced when it goes out of
// scope, so no test can leave its setting behind for the next one.
#pragma once

#include <utility>

namespace platform {

// Exchange installs a value and returns the one it replaced.
template <typename T, T (*Exchange)(T)>
class TScopedOverride {
public:
    explicit TScopedOverride(T value) : fPrevious(Exchange(std::move(value))) {}
    ~TScopedOverride() { Exchange(std::move(fPrevious)); }
    TScopedOverride(const TScopedOverride&) = delete;
    TScopedOverride& operator=(const TScopedOverride&) = delete;

private:
    T fPrevious;
};

}  // namespace platform
