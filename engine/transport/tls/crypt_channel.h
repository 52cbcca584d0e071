#pragma once

// "Crypt": every outgoing buffer passes through the application's send
// callback and every incoming one through its receive callback.

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/crypt_settings.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Crypts {

enum { kMaxPacket = 1272 };

class tCryptChannel : public tLayerChannel {
public:
    tCryptChannel(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log,
                  const tsCustomCryptSettings& settings);

    tTransportChannelPtr Clone() override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;

    tLogPtr mLog;
    tsCustomCryptSettings mSettings;
};

class tCryptFactory : public tAutoTransportFactory {
public:
    tCryptFactory(tiTaskManager* taskManager, const tsCustomCryptSettings& settings, tLogPtr log)
        : mLog(std::move(log)), mSettings(settings), mTaskManager(taskManager) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

private:
    tLogPtr mLog;
    tsCustomCryptSettings mSettings;
    tiTaskManager* mTaskManager;
};

}  // namespace Crypts

tTransportFactoryPtr CreateCryptTransportFactory(tiTaskManager* taskManager, const tsCustomCryptSettings& settings,
                                                 tLogPtr log);

}  // namespace Norvan
