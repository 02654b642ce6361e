#include "camerawatch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/portpaths.h"

namespace platform {

namespace {

// Of the folder itself: its owner or mode changing (trust), its going away.
constexpr uint32_t kSelf = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Of its files, while it is trusted: a camera described anew, come or gone.
// A file is read once it is closed after writing, never half written.
constexpr uint32_t kFiles = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

TCameraWatch::TCameraWatch(TChanged changed, std::string folder, bool hardware)
    : fChanged(std::move(changed)), fFolder(std::move(folder)) {
    fStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const size_t slash = fFolder.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < fFolder.size()) {
        fParent = slash == 0 ? "/" : fFolder.substr(0, slash);
        fName = fFolder.substr(slash + 1);
        fInotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fInotify >= 0) Arm();
    }
    if (hardware && (fUdev = udev_new())) {
        // udev's own group: a device is told of after its rules have run.
        fMonitor = udev_monitor_new_from_netlink(fUdev, "udev");
        if (fMonitor && (udev_monitor_filter_add_match_subsystem_devtype(fMonitor, "video4linux", nullptr) < 0 ||
                         udev_monitor_enable_receiving(fMonitor) < 0 || udev_monitor_get_fd(fMonitor) < 0)) {
            udev_monitor_unref(fMonitor);
            fMonitor = nullptr;
        }
        fHardware = fMonitor != nullptr;
    }
    if (fStop >= 0) fThread = std::thread(&TCameraWatch::Run, this);
}

TCameraWatch::~TCameraWatch() {
    if (fThread.joinable()) {
        const uint64_t one = 1;
        (void)!write(fStop, &one, sizeof one);
        fThread.join();
    }
    if (fMonitor) udev_monitor_unref(fMonitor);
    if (fUdev) udev_unref(fUdev);
    if (fInotify >= 0) close(fInotify);
    if (fStop >= 0) close(fStop);
}

void TCameraWatch::WatchFolder() {
    fTrusted = IsTrustedFolder(fFolder);
    const int old = fFolderWatch.load();
    const int wd = inotify_add_watch(fInotify, fFolder.c_str(), kSelf | (fTrusted ? kFiles : 0));
    if (wd >= 0 && old >= 0 && wd != old) inotify_rm_watch(fInotify, old);
    fFolderWatch = wd;
}

// The folder when it is there, else its parent, waiting for it.
void TCameraWatch::Arm() {
    if (fFolderWatch.load() < 0) WatchFolder();
    if (fFolderWatch.load() < 0 && fParentWatch < 0) {
        fParentWatch = inotify_add_watch(fInotify, fParent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        WatchFolder();  // made between the two looks
    }
    if (fFolderWatch.load() >= 0 && fParentWatch >= 0) {
        inotify_rm_watch(fInotify, fParentWatch);
        fParentWatch = -1;
    }
}

// Takes every queued folder event; true when the cameras may have changed.
bool TCameraWatch::TakeFolderEvents() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    ssize_t n;
    while ((n = read(fInotify, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const int folder = fFolderWatch.load();
            if (e->mask & IN_Q_OVERFLOW) {
                changed = true;  // events were lost: anything may have happened
                fFolderWatch = -1;
                Arm();
            } else if (folder >= 0 && e->wd == folder) {
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // Gone: its cameras with it; watched for again from the parent.
                    if (!(e->mask & IN_IGNORED)) inotify_rm_watch(fInotify, folder);
                    fFolderWatch = -1;
                    changed = true;
                    Arm();
                } else if ((e->mask & IN_ATTRIB) && e->len == 0) {
                    const bool was = fTrusted;
                    WatchFolder();
                    if (fTrusted != was) changed = true;  // its cameras count, or no longer
                    if (fFolderWatch.load() < 0) Arm();
                } else if ((e->mask & kFiles) && fTrusted) {
                    changed = true;
                }
            } else if (fParentWatch >= 0 && e->wd == fParentWatch && e->len > 0 && fName == e->name) {
                Arm();
                if (fFolderWatch.load() >= 0 && fTrusted) changed = true;  // it may hold cameras already
            }
        }
    }
    return changed;
}

// Takes every queued udev event; any video4linux device coming, changing or
// going changes the list.
bool TCameraWatch::TakeDeviceEvents() {
    bool changed = false;
    while (udev_device* d = udev_monitor_receive_device(fMonitor)) {
        changed = true;
        udev_device_unref(d);
    }
    return changed;
}

void TCameraWatch::Run() {
    for (;;) {
        pollfd fds[3] = {{fStop, POLLIN, 0},
                         {fInotify, POLLIN, 0},
                         {fMonitor ? udev_monitor_get_fd(fMonitor) : -1, POLLIN, 0}};
        const int ready = poll(fds, 3, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[0].revents & POLLIN)) return;
        bool changed = false;
        if (fds[1].revents & POLLIN) changed |= TakeFolderEvents();
        if (fds[2].revents & POLLIN) changed |= TakeDeviceEvents();
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // A broken socket would wake every poll; without it only the
            // folder speaks.
            udev_monitor_unref(fMonitor);
            fMonitor = nullptr;
            fHardware = false;
        }
        if (changed && fChanged) fChanged();
        ++fPasses;  // after the call, so that a test that sees it sees the call
    }
}

}  // namespace platform
