// Waiting on a sink of numbered events: one with Events(), all it has seen
// so far, and WaitEvents(count, ms), which waits until it holds count.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace test_support {

// Whether `event` is among those `sink` has seen within `ms`.
template <class Sink>
bool WaitForEvent(Sink& sink, int32_t event, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::vector<int32_t> seen = sink.Events();
        if (std::find(seen.begin(), seen.end(), event) != seen.end()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        sink.WaitEvents(seen.size() + 1, 100);
    }
}

}  // namespace test_support
