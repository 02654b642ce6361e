#include "portwatch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "portpaths.h"

namespace platform {

namespace {

// What is watched of the folder itself: while it is trusted, what comes into
// it; always, changes of its owner or mode and its going away.
constexpr uint32_t kFolderSelf = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kFolderEntries = IN_CREATE | IN_MOVED_TO;

}  // namespace

TPortWatch::TPortWatch(std::string folder, int periodMs, bool hardware)
    : fFolder(std::move(folder)), fPeriodMs(periodMs < 1 ? 1 : periodMs) {
    fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const size_t slash = fFolder.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < fFolder.size()) {
        fParent = slash == 0 ? "/" : fFolder.substr(0, slash);
        fName = fFolder.substr(slash + 1);
        fInotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fInotify >= 0) Arm();
    }
    if (hardware) {
        // udev's own multicast group: events come after the rules have run.
        // Anyone may listen to it; where no udev daemon runs, nothing comes.
        fUdev = udev_new();
        if (fUdev) fUdevMonitor = udev_monitor_new_from_netlink(fUdev, "udev");
        if (fUdevMonitor && (udev_monitor_filter_add_match_subsystem_devtype(fUdevMonitor, "tty", nullptr) < 0 ||
                             udev_monitor_enable_receiving(fUdevMonitor) < 0 ||
                             udev_monitor_get_fd(fUdevMonitor) < 0)) {
            udev_monitor_unref(fUdevMonitor);
            fUdevMonitor = nullptr;
        }
    }
}

TPortWatch::~TPortWatch() {
    if (fUdevMonitor) udev_monitor_unref(fUdevMonitor);
    if (fUdev) udev_unref(fUdev);
    if (fInotify >= 0) close(fInotify);
    if (fWake >= 0) close(fWake);
}

void TPortWatch::WatchFolder() {
    fTrusted = IsTrustedFolder(fFolder);
    const int wd = inotify_add_watch(fInotify, fFolder.c_str(), kFolderSelf | (fTrusted ? kFolderEntries : 0));
    if (wd >= 0 && fFolderWatch >= 0 && wd != fFolderWatch) inotify_rm_watch(fInotify, fFolderWatch);
    fFolderWatch = wd;
}

// Watches the folder when it is there, else its parent for it to appear.
void TPortWatch::Arm() {
    if (fFolderWatch < 0) WatchFolder();
    if (fFolderWatch < 0 && fParentWatch < 0) {
        fParentWatch = inotify_add_watch(fInotify, fParent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        WatchFolder();  // it may have come between the two looks
    }
    if (fFolderWatch >= 0 && fParentWatch >= 0) {
        inotify_rm_watch(fInotify, fParentWatch);
        fParentWatch = -1;
    }
}

// Takes every queued folder event; true when a port may have appeared.
bool TPortWatch::ReadFolderEvents() {
    alignas(inotify_event) char buffer[4096];
    bool appeared = false;
    for (;;) {
        const ssize_t n = read(fInotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const bool named = e->len > 0;
            if (e->mask & IN_Q_OVERFLOW) {
                appeared = true;  // events were dropped: anything may have come
                fFolderWatch = -1;
                Arm();
                continue;
            }
            if (fFolderWatch >= 0 && e->wd == fFolderWatch) {
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    if (!(e->mask & IN_IGNORED)) inotify_rm_watch(fInotify, fFolderWatch);
                    fFolderWatch = -1;
                    Arm();
                    // Made again meanwhile: the new folder may hold links already.
                    if (fFolderWatch >= 0 && fTrusted) appeared = true;
                } else if ((e->mask & IN_ATTRIB) && !named) {
                    const bool was = fTrusted;
                    WatchFolder();
                    if (fTrusted && !was) appeared = true;  // its links count from now on
                    if (fFolderWatch < 0) Arm();
                } else if ((e->mask & kFolderEntries) && fTrusted) {
                    appeared = true;
                }
            } else if (fParentWatch >= 0 && e->wd == fParentWatch && named && fName == e->name) {
                Arm();
                if (fFolderWatch >= 0 && fTrusted) appeared = true;  // it may hold links already
            }
        }
    }
    return appeared;
}

// Takes every queued udev event; true when a tty device came or changed.
bool TPortWatch::ReadUdevEvents() {
    bool appeared = false;
    while (udev_device* d = udev_monitor_receive_device(fUdevMonitor)) {
        const char* action = udev_device_get_action(d);
        if (!action || std::strcmp(action, "remove") != 0) appeared = true;
        udev_device_unref(d);
    }
    return appeared;
}

TPortWake TPortWatch::Wait() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(fPeriodMs);
    for (;;) {
        if (fStopped.load()) return TPortWake::Stopped;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return TPortWake::Period;
        pollfd fds[3] = {{fWake, POLLIN, 0},
                         {fInotify, POLLIN, 0},
                         {fUdevMonitor ? udev_monitor_get_fd(fUdevMonitor) : -1, POLLIN, 0}};
        const int ready = poll(fds, 3, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return TPortWake::Period;
        bool woken = false, appeared = false;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            woken = read(fWake, &count, sizeof count) == sizeof count;
        }
        if (fds[1].revents & POLLIN) appeared |= ReadFolderEvents();
        if (fds[2].revents & POLLIN) appeared |= ReadUdevEvents();
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // A broken socket would wake every poll: the period stands in.
            udev_monitor_unref(fUdevMonitor);
            fUdevMonitor = nullptr;
        }
        if (fStopped.load()) return TPortWake::Stopped;
        if (appeared) return TPortWake::Appeared;
        if (woken) return TPortWake::Woken;
    }
}

void TPortWatch::Wake() {
    const uint64_t one = 1;
    if (fWake >= 0) (void)!write(fWake, &one, sizeof one);
}

void TPortWatch::Stop() {
    fStopped.store(true);
    Wake();
}

}  // namespace platform
