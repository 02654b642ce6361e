// A disk that is full beyond a size, for this process: the system takes a
// write up to `bytes` of a file's length and refuses the rest ("File too
// large"), as a full disk takes part of a write and then nothing. The limit
// and the signal it would raise are as before once it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &fBefore);
        fSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = fBefore;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &fBefore);
        std::signal(SIGXFSZ, fSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit fBefore{};
    void (*fSignal)(int) = SIG_DFL;
};

}  // namespace testsupport
