/*
 * Opens a pseudo-terminal pair, keeps a raw non-blocking slave descriptor of its own and moves
 * bytes through the non-blocking master. Make builds the pair, Vanish closes it and Reopen runs
 * both in turn. Once a descriptor is -1, the reads, InputWaiting and Backlog return nothing, false
 * or 0, and Write fails on any bytes left.
 */
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace radarsim {

PseudoTerminal::PseudoTerminal() { Make(); }

void PseudoTerminal::Reopen() {
    Vanish();
    Make();
}

void PseudoTerminal::Make() {
    fMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A failure in any of the three steps does the same things before it throws: it closes a
    // master that did open and leaves fMaster at -1.
    if (fMaster < 0 || grantpt(fMaster) != 0 || unlockpt(fMaster) != 0) {
        if (fMaster >= 0) close(fMaster);
        fMaster = -1;
        throw std::runtime_error("no pseudo-terminal available");
    }
    char name[128] = {};
    if (ptsname_r(fMaster, name, sizeof name) != 0) {
        close(fMaster);
        fMaster = -1;
        throw std::runtime_error("no pseudo-terminal name");
    }
    fSlavePath = name;
    fSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fSlave >= 0) {
        // Raw from the start: a cooked line would echo and edit what the
        // radar sends before the programs set it up themselves.
        termios t{};
        tcgetattr(fSlave, &t);
        cfmakeraw(&t);
        tcsetattr(fSlave, TCSANOW, &t);
    }
    // Without O_NONBLOCK, ReadAvailable's loop would wait on an empty driver instead of ending on
    // the EAGAIN read.
    fcntl(fMaster, F_SETFL, fcntl(fMaster, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { Vanish(); }

void PseudoTerminal::Vanish() {
    if (fSlave >= 0) close(fSlave);
    if (fMaster >= 0) close(fMaster);
    fSlave = fMaster = -1;
}

bool PseudoTerminal::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (fMaster < 0) return false;
        const ssize_t n = ::write(fMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full driver buffer or an interrupted write waits up to one second for room, then
            // retries from the byte reached. Without room in that second it returns false,
            // possibly with part of the bytes already sent.
            pollfd p{fMaster, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

size_t PseudoTerminal::Backlog() const {
    int n = 0;
    if (fSlave < 0 || ioctl(fSlave, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

std::vector<uint8_t> PseudoTerminal::ReadAvailable() {
    std::vector<uint8_t> out;
    if (fMaster < 0) return out;
    uint8_t chunk[512];
    for (;;) {
        const ssize_t n = ::read(fMaster, chunk, sizeof chunk);
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

std::vector<uint8_t> PseudoTerminal::ReadSome(int timeoutMs) {
    if (fMaster < 0) return {};
    pollfd p{fMaster, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    return ReadAvailable();
}

std::vector<uint8_t> PseudoTerminal::ReadCount(size_t count, int timeoutMs) {
    std::vector<uint8_t> out;
    // Each pass waits up to timeoutMs afresh, so the call may run longer than timeoutMs while
    // bytes keep trickling in. It may also return more than count bytes, since ReadSome takes all
    // that is there.
    while (out.size() < count) {
        std::vector<uint8_t> more = ReadSome(timeoutMs);
        if (more.empty()) break;
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

bool PseudoTerminal::InputWaiting() const {
    if (fMaster < 0) return false;
    pollfd p{fMaster, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace radarsim
