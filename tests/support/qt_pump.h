// Letting the main thread's event loop run while waiting for a condition,
// in bounded looks.
#pragma once

#include <QCoreApplication>
#include <QThread>

namespace testsupport {

template <typename Pred>
bool PumpUntil(Pred pred, int looks = 400, int pauseMs = 5) {
    for (int i = 0; i < looks; ++i) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    QCoreApplication::processEvents();
    return pred();
}

inline void Pump(int looks, int pauseMs = 5) {
    PumpUntil([] { return false; }, looks, pauseMs);
}

}  // namespace testsupport
