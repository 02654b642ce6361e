// Tells when serial ports may have appeared, so that a search for a radar
// lists the ports again only then: a device of the tty subsystem added or
// changed (udev, once its rules have run, so its permissions are set), a link
// created or moved into the virtual ports folder (inotify), or, as the
// fallback where neither speaks (no udev daemon, a folder that cannot be
// watched), a slow period. While nothing happens the waiting thread sleeps
// in poll() and costs nothing.
//
// The virtual ports folder counts only while it is trusted (owned by this
// user, writable by no one else): in a folder that others may write to,
// nothing created wakes the waiter. A missing folder is watched for from its
// parent and counts from the moment it appears; the watch never creates it.
#pragma once

#include <atomic>
#include <string>

struct udev;
struct udev_monitor;

namespace platform {

enum class TPortWake {
    Appeared,  // a port may have appeared
    Period,    // the fallback period passed with nothing seen
    Woken,     // Wake() was called
    Stopped,   // Stop() was called; every later Wait returns this at once
};

class TPortWatch {
public:
    static constexpr int kDefaultPeriodMs = 5000;

    // folder: the virtual ports folder; periodMs: the longest single wait
    // (at least 1); hardware: listen to udev for devices of the tty subsystem.
    explicit TPortWatch(std::string folder, int periodMs = kDefaultPeriodMs, bool hardware = true);
    ~TPortWatch();
    TPortWatch(const TPortWatch&) = delete;
    TPortWatch& operator=(const TPortWatch&) = delete;

    // Blocks until a port may have appeared, Wake or Stop was called, or
    // periodMs passed since the call. One thread waits at a time.
    TPortWake Wait();
    // Ends the Wait in progress, or the next one, with Woken. Any thread.
    void Wake();
    // Ends the Wait in progress and every later one with Stopped. Any thread.
    void Stop();

    // Whether udev is listened to (false where it could not be reached).
    bool ListensToHardware() const { return fUdevMonitor != nullptr; }
    // Whether the folder itself, rather than its parent, is watched now.
    bool WatchesFolder() const { return fFolderWatch >= 0; }

private:
    void Arm();
    void WatchFolder();
    bool ReadFolderEvents();
    bool ReadUdevEvents();

    const std::string fFolder;
    std::string fParent;
    std::string fName;
    const int fPeriodMs;
    int fWake = -1;
    int fInotify = -1;
    int fFolderWatch = -1;
    int fParentWatch = -1;
    bool fTrusted = false;
    udev* fUdev = nullptr;
    udev_monitor* fUdevMonitor = nullptr;
    std::atomic<bool> fStopped{false};
};

}  // namespace platform
