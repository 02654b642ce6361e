#include "application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <exception>
#include <system_error>

#include "widgets.h"

namespace platform {

namespace {

constexpr int kEndingSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler's only way to the main thread. It lives as
// long as the process, so a handler running on any thread never writes to
// a descriptor that was closed or reused meanwhile.
int gSignalPipe[2] = {-1, -1};

void OnEndingSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const ssize_t written = write(gSignalPipe[1], &byte, 1);  // a full pipe has said it already
    (void)written;
    errno = saved;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication::~TApplication() { RestoreSignals(); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        const bool handled = QApplication::notify(receiver, event);
        // An ending asked for by a signal, which the main window put off
        // until its own work was done: it has closed now.
        if (fClosePutOff && receiver == fMainWindow && event->type() == QEvent::Close && event->isAccepted()) {
            fClosePutOff = false;
            exit(0);
        }
        return handled;
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    } catch (...) {
        ShowMessage("Unexpected error");
    }
    return false;
}

void TApplication::EndOnSignals() {
    if (fNotifier) return;
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    fNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, [this] { SignalArrived(); });
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the other threads' calls go on undisturbed
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &fEarlier[i]);
}

void TApplication::RestoreSignals() {
    if (!fNotifier) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &fEarlier[i], nullptr);
    delete fNotifier;
    fNotifier = nullptr;
    char bytes[64];
    while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

void TApplication::SignalArrived() {
    // One byte a signal: two that came before the pipe was read are two
    // requests, as two closes are (the second cuts a stop short).
    char bytes[64];
    ssize_t got;
    size_t arrived = 0;
    while ((got = read(gSignalPipe[0], bytes, sizeof bytes)) > 0) arrived += static_cast<size_t>(got);
    fEndRequested = true;
    // As the operator's close: the window's close handler stops what runs.
    // A window that puts the close off closes itself later (see notify).
    if (fMainWindow && !fMainWindow->close()) {
        fClosePutOff = true;
        if (arrived >= 2) fMainWindow->close();
        return;
    }
    // Leaves every message loop, a modal note's included, and keeps later
    // notes from waiting. Before the main loop runs, Run sees the request.
    exit(0);
}

int TApplication::Run(QWidget* mainWindow) {
    fMainWindow = mainWindow;
    if (fEndRequested) {
        // Ended during the start-up: the window closes without being shown;
        // the loop runs once for what was handed over meanwhile.
        mainWindow->close();
        QMetaObject::invokeMethod(this, [] { exit(0); }, Qt::QueuedConnection);
    } else {
        mainWindow->show();
    }
    const int status = exec();
    fMainWindow = nullptr;
    fEndRequested = false;
    fClosePutOff = false;
    return status;
}

}  // namespace platform
