// Running the Qt event loop from a bench, as the programs run it, for a
// while or until something has happened.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace bench {

// Runs the events until pred() holds or the seconds are over; returns pred().
template <typename Pred>
bool PumpUntil(Pred pred, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        QThread::usleep(200);
    }
    return pred();
}

inline void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
}

}  // namespace bench
