#pragma once

// The socket factory: makes "Udp" and "Tcp" socket channels and holds what
// they share (local addresses, one receive buffer, the log).

#include <cstdint>
#include <vector>

#include "engine/transport/layers/auto_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

class tiSocket;

class tSocketsThread : public tAutoTransportFactory {
public:
    enum { kBufferSize = 65536 };  // a whole UDP datagram

    tSocketsThread(tiTaskManager* taskManager, const uint32_t* addresses, unsigned count, tLogPtr log,
                   bool logSending);

    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

    int SetupSocketHandling(tiSocket* socket, int events);
    int DetachSocket(tiSocket* socket);
    // Shared receive buffer; used only on the task manager's thread.
    char* GetBuffer() { return mBuffer; }
    unsigned BufferSize() const { return kBufferSize; }

    tiTaskManager* TaskManager() const { return mTaskManager; }
    const tLogPtr& Log() const { return mLog; }
    bool LogSending() const { return mLogSending; }
    const std::vector<uint32_t>& LocalAddresses() const { return mLocalAddresses; }

private:
    tiTaskManager* mTaskManager;
    char mBuffer[kBufferSize];
    tLogPtr mLog;
    std::vector<uint32_t> mLocalAddresses;
    bool mLogSending;
};

typedef kelvo::intrusive_ptr<tSocketsThread> tSocketsThreadPtr;

// Local addresses in host order; none (count 0) means every interface.
tSocketsThreadPtr CreateSocketsFactory(tiTaskManager* taskManager, const uint32_t* addresses, unsigned count,
                                       tLogPtr log, bool logSending);

}  // namespace Norvan
