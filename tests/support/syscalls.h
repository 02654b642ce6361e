// How many read and write system calls a thread has made, as the kernel
// counts them (/proc/self/task/TID/io): a check that a loop stays out of the
// kernel, without timing it.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

inline int ThisThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

struct IoCalls {
    uint64_t reads = 0;
    uint64_t writes = 0;
};

// The counts of thread tid of this process (the caller's own read of the
// file is counted for the caller).
inline IoCalls ThreadIoCalls(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/io");
    IoCalls calls;
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "syscr:") calls.reads = value;
        if (key == "syscw:") calls.writes = value;
    }
    return calls;
}

}  // namespace testsupport
