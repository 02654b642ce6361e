// Bounded waiting for things other threads do: a number of looks with a
// short pause between them, never a wall-clock assertion.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

template <typename Pred>
bool WaitUntil(Pred pred, int looks = 500, int pauseMs = 10) {
    for (int i = 0; i < looks; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return pred();
}

}  // namespace testsupport
