#pragma once

// An elapsed-time counter for tests: it reads `ms`, which only the test moves.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/elapsed_timer.h"

class tFakeElapsedTimer : public tElapsedTimer {
public:
    explicit tFakeElapsedTimer(uint32_t startMs = 1000) : ms(startMs) {}
    uint32_t GetElapsedMs() override { return ms.load(); }

    std::atomic<uint32_t> ms;
};
