#include "engine/transport/socket/sockets_factory.h"

#include "engine/transport/socket/socket_channel.h"

namespace Norvan {

tSocketsThread::tSocketsThread(tiTaskManager* taskManager, const uint32_t* addresses, unsigned count,
                               tLogPtr log, bool logSending)
    : mTaskManager(taskManager), mBuffer(), mLog(std::move(log)), mLogSending(logSending) {
    if (addresses)
        for (unsigned i = 0; i < count; ++i) mLocalAddresses.push_back(addresses[i]);
    if (mLocalAddresses.empty()) mLocalAddresses.push_back(0);
}

tTransportChannelPtr tSocketsThread::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    (void)lower;
    if (SameProtocol(protocol, "Tcp")) return tTransportChannelPtr(new tSocket(this, false));
    if (SameProtocol(protocol, "Udp")) return tTransportChannelPtr(new tSocket(this, true));
    return nullptr;
}

int tSocketsThread::SetupSocketHandling(tiSocket* socket, int events) {
    return mTaskManager ? mTaskManager->SetupSocketHandling(socket, events) : eTaskInvalid;
}

int tSocketsThread::DetachSocket(tiSocket* socket) {
    return mTaskManager ? mTaskManager->DetachSocket(socket) : eTaskInvalid;
}

tSocketsThreadPtr CreateSocketsFactory(tiTaskManager* taskManager, const uint32_t* addresses, unsigned count,
                                       tLogPtr log, bool logSending) {
    return tSocketsThreadPtr(new tSocketsThread(taskManager, addresses, count, std::move(log), logSending));
}

}  // namespace Norvan
