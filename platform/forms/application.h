// The application object: a QApplication whose event delivery shows an
// error that escapes an event handler as a modal note, and goes on.
//
// A program may also end on the signals that a logout, `systemctl stop` or
// Ctrl-C send (SIGTERM, SIGHUP, SIGINT) the way it ends when the operator
// closes its main window: the signal handler only writes to a pipe, and the
// main thread, between two events, closes the main window (whose close
// handler stops the program's threads) and leaves the message loop with
// status 0. Work in progress on the main thread, such as a photo being
// written, finishes first; a modal note that is up no longer waits. A main
// window that refuses the close to finish work of its own first (photos
// still on their way to the disk) is closed again by itself once that is
// done, and the loop is left then; a signal meanwhile is one more close,
// which the window may take to hurry.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <signal.h>

class QSocketNotifier;

namespace platform {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // From now on SIGTERM, SIGINT and SIGHUP end the program as closing its
    // main window does, also while it is still starting up.
    void EndOnSignals();
    // Gives the signals back their earlier handling.
    void RestoreSignals();

    // Shows the main window and runs the message loop until the program
    // ends; returns its status. When an ending signal came before (during
    // the start-up), the window is closed unseen and the status is 0.
    int Run(QWidget* mainWindow);

private:
    void SignalArrived();

    QPointer<QWidget> fMainWindow;
    QSocketNotifier* fNotifier = nullptr;
    bool fEndRequested = false;
    bool fClosePutOff = false;  // a signal's close that the main window refused
    struct sigaction fEarlier[3] = {};
};

}  // namespace platform
