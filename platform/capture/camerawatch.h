// Tells when the camera list may have changed, so that a camera that failed
// can be tried again as soon as it may be there: a video4linux device added,
// changed or removed (udev, once its rules have run, so its permissions are
// set), or a file written, moved in, moved out or removed in the virtual
// cameras folder (inotify). Network cameras say nothing when they come
// back; they are tried again on a timer by whoever uses this watch.
//
// The callback runs on the watch's own thread, never on the thread that made
// the watch: hand the news over to your own thread and return. Changes close
// together may give one call, and a call may come for a change that changes
// nothing (a file written again with the same text). No call runs once the
// destructor has returned; the callback must not destroy its watch.
//
// The virtual cameras folder counts only while it is trusted (owned by this
// user, writable by no one else): in a folder that others may write to,
// nothing wakes the watch, and the folder becoming trusted is a change. A
// missing folder is watched for from its parent and counts from the moment
// it appears; the watch never creates it. Qt-free; needs only libudev.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform {

class TCameraWatch {
public:
    using TChanged = std::function<void()>;

    // folder: the virtual cameras folder (VirtualCamerasFolder() for the
    // station); hardware: listen to udev for video4linux devices (tests
    // leave it off, so that no device of the machine is ever involved).
    TCameraWatch(TChanged changed, std::string folder, bool hardware = true);
    ~TCameraWatch();
    TCameraWatch(const TCameraWatch&) = delete;
    TCameraWatch& operator=(const TCameraWatch&) = delete;

    // Whether udev is listened to (false where it could not be reached).
    bool ListensToHardware() const { return fHardware.load(); }
    // Whether the folder itself, rather than its parent, is watched now.
    bool WatchesFolder() const { return fFolderWatch.load() >= 0; }
    // How many times the thread has taken what the system told it, whether
    // or not it was a change: a test waits for this to know that an event
    // was seen, and then counts the calls.
    uint64_t Passes() const { return fPasses.load(); }

private:
    void Run();
    void Arm();
    void WatchFolder();
    bool TakeFolderEvents();
    bool TakeDeviceEvents();

    const TChanged fChanged;
    const std::string fFolder;
    std::string fParent;
    std::string fName;
    int fStop = -1;
    int fInotify = -1;
    std::atomic<int> fFolderWatch{-1};
    int fParentWatch = -1;
    bool fTrusted = false;
    udev* fUdev = nullptr;
    udev_monitor* fMonitor = nullptr;
    std::atomic<bool> fHardware{false};
    std::atomic<uint64_t> fPasses{0};
    std::thread fThread;
};

}  // namespace platform
