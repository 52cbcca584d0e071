#pragma once

// Waits until a condition holds, polling; false on time-out.

#include <chrono>
#include <thread>

namespace mmtest {

template <class F>
bool WaitFor(F f, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace mmtest
