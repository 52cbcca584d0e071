#pragma once

// The socket side of a socket channel, reached through its 'SOCK' control.
// It begins with what the task manager polls.

#include "engine/base/task_manager.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tiSocket : public tiPolledSocket {
public:
    // Marks the socket as carrying real-time signalling (nothing on Linux).
    virtual void MakeVOIPService() = 0;
    // DSCP for the next bind or connect.
    virtual void SetTrafficType(teSocketTrafficType type) = 0;
    virtual const tsSockAddress* GetAddress() = 0;
    virtual bool SetSocketReuseAddr(int flag) = 0;
    // The resulting size (0 when closed or unknown). With a peer, a
    // listening TCP socket acts on that peer's connection.
    virtual unsigned IncreaseReceiveBufferTo(unsigned size, const tsSockAddress* peer) = 0;
    virtual unsigned IncreaseSendBufferTo(unsigned size, const tsSockAddress* peer) = 0;
    // Bytes still queued for sending.
    virtual unsigned GetSendBufferSize(const tsSockAddress* peer) = 0;
    // Drops the queued output.
    virtual void FlushSendBuffer(const tsSockAddress* peer) = 0;
    virtual bool InitQos(int descriptor, const tsSockAddress& peer) = 0;
};

}  // namespace Norvan
