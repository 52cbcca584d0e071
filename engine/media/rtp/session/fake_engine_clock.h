#pragma once

// An engine clock for tests: virtual milliseconds that move only when the
// test sets `ms`, or, built with kTickCount, the system's tick count.

#include <stdint.h>

#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/session/rtp_session.h"

class tFakeEngineClock : public tiEngineClock {
public:
    enum tSource { kTickCount };

    explicit tFakeEngineClock(uint32_t startMs = 1000) : ms(startMs) {}
    explicit tFakeEngineClock(tSource) : ms(0), tick_(true) {}

    uint32_t NowMs() override { return tick_ ? Time_GetTickCount() : ms; }

    uint32_t ms;

private:
    bool tick_ = false;
};
