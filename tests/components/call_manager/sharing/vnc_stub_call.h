#pragma once

// What the stand-in VNC library records of the calls to its entry points.

#include "platform/tessary/vnc_interfaces.h"

extern "C" {
struct StubCall {
    unsigned calls;
    uint32_t version;
    void* taskManager;
    void* notify;
    void* log;
    Norvan::tsVncConnectParams connect;
    Norvan::tsVncClientOptions options;
    void* parent;
};
}
