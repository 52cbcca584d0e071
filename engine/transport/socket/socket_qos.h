#pragma once

// Traffic marking of a socket: SO_PRIORITY from the DSCP class and the DSCP
// in the upper six bits of the TOS byte.

#include <memory>

#include "engine/transport/transport_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

class tSockOptsImpl {
public:
    virtual ~tSockOptsImpl() = default;
    // Failures are logged; the answer is true regardless.
    virtual bool InitSocket(int descriptor, const tsSockAddress& peer, teSocketTrafficType type,
                            const tLogPtr& log);
    virtual bool DeinitSocket(int descriptor) {
        (void)descriptor;
        return true;
    }
};

namespace tSocketQoS {
std::unique_ptr<tSockOptsImpl> CreateHandler();
// DSCP 0..63 to a socket priority 0..7.
int PriorityOf(teSocketTrafficType type);
}  // namespace tSocketQoS

}  // namespace Norvan
