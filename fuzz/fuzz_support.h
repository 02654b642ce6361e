// Shared by the fuzzers: a check that stops the run with a message, so that
// a broken property shows as a finding, and a private scratch folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#define FUZZ_CHECK(cond, ...)                                              \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::fprintf(stderr, "broken: %s (%s:%d): ", #cond, __FILE__, __LINE__); \
            std::fprintf(stderr, __VA_ARGS__);                             \
            std::fputc('\n', stderr);                                      \
            std::abort();                                                  \
        }                                                                  \
    } while (0)

namespace fuzzsupport {

// A folder of the fuzzer's own, mode 0700, removed when the process ends.
class ScratchFolder {
public:
    ScratchFolder() {
        char t[] = "/tmp/radarfuzzXXXXXX";
        if (!mkdtemp(t)) std::abort();
        path = t;
        chmod(path.c_str(), 0700);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Empties the folder, keeping it.
    void Clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
            std::error_code each;
            std::filesystem::remove_all(entry.path(), each);
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

}  // namespace fuzzsupport
