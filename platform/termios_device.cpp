// Serial devices over POSIX termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "portpaths.h"
#include "serialdevice.h"

namespace platform {

namespace {

// A write waits for the driver to take its bytes. When the driver takes none
// for this long (a peer that never reads, flow held off) the write returns
// with what it passed on, so that the caller's loop stays responsive; the rest
// is simply sent again later.
constexpr int kStalledWriteMs = 1000;

struct BaudEntry {
    DWORD rate;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},   {9600, B9600},
                                {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
                                {230400, B230400}, {460800, B460800}};

// The exclusive claims this process holds. A terminal keeps TIOCEXCL after
// our descriptor closes as long as anyone else has it open (the far side of a
// pseudo-terminal keeps a line up for the whole session), and then nobody but
// root could open the port again. So every claim is given up explicitly: when
// the device closes, and for devices still open when the process exits (the
// programs keep their radar's port open until then).
struct Claims {
    std::mutex lock;
    std::set<int> fds;
};

Claims& HeldClaims() {
    static Claims* claims = new Claims;  // outlives every device, used at exit
    return *claims;
}

void GiveUp(int fd) {
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
}

void GiveUpAllAtExit() {
    Claims& c = HeldClaims();
    std::lock_guard<std::mutex> g(c.lock);
    for (int fd : c.fds) GiveUp(fd);
    c.fds.clear();
}

// Locks the device and keeps further opens out; false when another holder
// has the lock. TIOCEXCL keeps out everyone but root; the lock holds against
// every program that locks the same way (and against our own second open).
bool Claim(int fd) {
    static const bool atExit = std::atexit(GiveUpAllAtExit) == 0;
    (void)atExit;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    Claims& c = HeldClaims();
    std::lock_guard<std::mutex> g(c.lock);
    ioctl(fd, TIOCEXCL);
    c.fds.insert(fd);
    return true;
}

void Release(int fd) {
    Claims& c = HeldClaims();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.fds.erase(fd) == 1) GiveUp(fd);
}

// The serial link reads one byte every millisecond whether or not anything
// came. To keep an idle line from costing a system call per pass, a watcher
// thread sleeps in poll() and raises a flag when input is there; a read with
// the flag down returns at once without asking the kernel. The flag drops
// again when a read finds the driver's queue empty, which wakes the watcher.
//
// The same watcher sees the line hang up (an adapter unplugged, the far side
// of a pseudo-terminal closed; the kernel removes a device node only after
// hanging its line up, and a hung-up line has nothing left to read). The
// device is lost from then on: reads and writes fail at once without a
// system call, and the watcher has ended. A read or write that finds the
// device gone says the same.
class TermiosDevice final : public SerialDevice {
public:
    explicit TermiosDevice(int fd) : fFd(fd), fWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fWake >= 0) {
            fWatcher = std::thread([this] { Watch(); });
        } else {
            fReadable = true;  // no watcher: every read asks the kernel
        }
    }
    ~TermiosDevice() override {
        if (fWatcher.joinable()) {
            {
                std::lock_guard<std::mutex> g(fLock);
                fStop = true;
            }
            fChanged.notify_all();
            const uint64_t one = 1;
            (void)!write(fWake, &one, sizeof one);
            fWatcher.join();
        }
        if (fWake >= 0) close(fWake);
        Release(fFd);
        close(fFd);
    }

    bool GetState(DCB& dcb) override {
        termios t{};
        if (tcgetattr(fFd, &t) != 0) return false;
        DCB d;
        d.BaudRate = 0;
        const speed_t code = cfgetospeed(&t);
        for (const auto& b : kBauds)
            if (b.code == code) d.BaudRate = b.rate;
        switch (t.c_cflag & CSIZE) {
        case CS5: d.ByteSize = 5; break;
        case CS6: d.ByteSize = 6; break;
        case CS7: d.ByteSize = 7; break;
        default: d.ByteSize = 8; break;
        }
        d.Parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY) : NOPARITY;
        d.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
        d.Flags = dcbflag::fBinary;
        if (t.c_cflag & PARENB) d.Flags |= dcbflag::fParity;
        if (t.c_cflag & CRTSCTS) d.Flags |= dcbflag::fOutxCtsFlow;
        if (t.c_iflag & IXON) d.Flags |= dcbflag::fOutX;
        if (t.c_iflag & IXOFF) d.Flags |= dcbflag::fInX;
        int lines = 0;
        if (ioctl(fFd, TIOCMGET, &lines) == 0) {
            if (lines & TIOCM_DTR) d.Flags |= DTR_CONTROL_ENABLE << dcbflag::fDtrControlShift;
            if (lines & TIOCM_RTS) d.Flags |= RTS_CONTROL_ENABLE << dcbflag::fRtsControlShift;
        }
        d.XonChar = static_cast<char>(t.c_cc[VSTART]);
        d.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
        d.EofChar = static_cast<char>(t.c_cc[VEOF]);
        dcb = d;
        return true;
    }

    bool SetState(const DCB& dcb) override {
        termios t{};
        if (tcgetattr(fFd, &t) != 0) return false;
        speed_t code = 0;
        bool known = false;
        for (const auto& b : kBauds)
            if (b.rate == dcb.BaudRate) code = b.code, known = true;
        if (!known) return false;
        // Raw: every byte value passes unchanged, no echo, no line editing.
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        switch (dcb.ByteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
        }
        if (dcb.Parity == ODDPARITY) t.c_cflag |= PARENB | PARODD;
        if (dcb.Parity == EVENPARITY) t.c_cflag |= PARENB;
        if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
        if (dcb.Flags & dcbflag::fOutxCtsFlow) t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (dcb.Flags & dcbflag::fOutX) t.c_iflag |= IXON;
        if (dcb.Flags & dcbflag::fInX) t.c_iflag |= IXOFF;
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
        if (tcsetattr(fFd, TCSANOW, &t) != 0) return false;
        // Modem lines: a pseudo-terminal has none and refuses these calls,
        // which is not an error for a line that needs no handshake.
        const DWORD dtr = (dcb.Flags >> dcbflag::fDtrControlShift) & 3u;
        const DWORD rts = (dcb.Flags >> dcbflag::fRtsControlShift) & 3u;
        int dtrBit = TIOCM_DTR, rtsBit = TIOCM_RTS;
        ioctl(fFd, dtr == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtrBit);
        ioctl(fFd, rts == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rtsBit);
        return true;
    }

    bool SetTimeouts(const COMMTIMEOUTS& timeouts) override {
        fTimeouts = timeouts;
        return true;
    }

    bool Purge(DWORD flags) override {
        const bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT);
        const bool tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
        if (!rx && !tx) return true;
        return tcflush(fFd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) == 0;
    }

    bool Read(void* buffer, DWORD toRead, DWORD& read) override {
        read = 0;
        if (fLost.load(std::memory_order_acquire)) return false;
        if (toRead == 0) return true;
        // Anything but "return at once" waits up to the total constant.
        const bool immediate = fTimeouts.ReadIntervalTimeout == MAXDWORD &&
                               fTimeouts.ReadTotalTimeoutConstant == 0 &&
                               fTimeouts.ReadTotalTimeoutMultiplier == 0;
        if (!immediate) {
            pollfd p{fFd, POLLIN, 0};
            const int wait = fTimeouts.ReadTotalTimeoutConstant == 0
                                 ? -1
                                 : static_cast<int>(fTimeouts.ReadTotalTimeoutConstant);
            const int ready = poll(&p, 1, wait);
            if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Gone();
            if (ready <= 0) return false;
        }
        if (immediate && !fReadable.load(std::memory_order_acquire)) return true;
        const ssize_t n = ::read(fFd, buffer, toRead);
        if (n > 0) {
            read = static_cast<DWORD>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) return true;
        if (n < 0 && errno != EAGAIN) return IsGone(errno) ? Gone() : false;
        // Nothing there: a raw line without a minimum count reads 0 when its
        // queue is empty. Without a watcher every read asks the kernel.
        if (!immediate || fWake < 0) return true;
        {
            std::lock_guard<std::mutex> g(fLock);
            fReadable = false;
        }
        fChanged.notify_all();
        return true;
    }

    bool Write(const void* buffer, DWORD toWrite, DWORD& written) override {
        written = 0;
        if (fLost.load(std::memory_order_acquire)) return false;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        while (written < toWrite) {
            const ssize_t n = ::write(fFd, bytes + written, toWrite - written);
            if (n > 0) {
                written += static_cast<DWORD>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return IsGone(errno) ? Gone() : false;
            pollfd p{fFd, POLLOUT, 0};
            const int ready = poll(&p, 1, kStalledWriteMs);
            if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Gone() || written > 0;
            if (ready <= 0) return written > 0;
        }
        return true;
    }

    bool Lost() const override { return fLost.load(std::memory_order_acquire); }

    bool Queued(DWORD& in, DWORD& out) override {
        int waitingIn = 0, waitingOut = 0;
        if (ioctl(fFd, FIONREAD, &waitingIn) != 0 || ioctl(fFd, TIOCOUTQ, &waitingOut) != 0) return false;
        in = static_cast<DWORD>(waitingIn);
        out = static_cast<DWORD>(waitingOut);
        return true;
    }

private:
    // Errors of a device that is gone: hung up, unplugged, its driver removed.
    static bool IsGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

    // Marks the device lost; false, the result of the call that found it so.
    bool Gone() {
        fLost.store(true, std::memory_order_release);
        return false;
    }

    void Watch() {
        pollfd fds[2] = {{fFd, POLLIN, 0}, {fWake, POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & POLLIN)) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                Gone();  // for good: nothing more to watch
                return;
            }
            std::unique_lock<std::mutex> g(fLock);
            fReadable = true;
            fChanged.wait(g, [this] { return !fReadable || fStop; });
            if (fStop) return;
        }
    }

    int fFd;
    int fWake;
    COMMTIMEOUTS fTimeouts{};
    std::mutex fLock;
    std::condition_variable fChanged;
    std::atomic<bool> fReadable{false};
    std::atomic<bool> fLost{false};
    bool fStop = false;
    std::thread fWatcher;
};

}  // namespace

std::unique_ptr<SerialDevice> OpenTermiosDevice(const std::string& path) {
    if (path.empty()) return nullptr;
    // Look before opening: only character devices, and never the console.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || IsConsoleDevice(st.st_rdev)) return nullptr;
    // O_NONBLOCK keeps the open from waiting for carrier on a modem line;
    // the descriptor stays non-blocking and the reads and writes wait where
    // their meaning asks for it.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev || !isatty(fd)) {
        close(fd);
        return nullptr;
    }
    if (!Claim(fd)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<TermiosDevice>(fd);
}

}  // namespace platform
