#pragma once

// The transport object behind CreateNorvanTransport.

#include <vector>

#include "engine/transport/layers/console_settings.h"
#include "engine/transport/ice/ping_control.h"
#include "engine/transport/ref_counted.h"
#include "engine/transport/transport.h"
#include "engine/transport/route/transport_log.h"
#include "engine/transport/route/transport_params.h"
#include "engine/transport/tunnel/tunnel_settings.h"

namespace Norvan {

class tiStunAllocator;

class tTransport : public tRefCounted<tiTransport> {
public:
    tTransport(tiTaskManager* taskManager, tLogPtr log, tiTransportNotify* notify);
    ~tTransport() override;

    bool SetParam(const char* key, const char* value) override;
    bool GetParam(const char* key, char* buffer, unsigned long size) override;
    tTransportChannelPtr CreateChannel(const char* route) override;
    bool AddCustomFactory(tTransportFactoryPtr factory) override;
    tTransportManagerPtr CreateTransportManager() override;
    tiTaskManager* GetTaskManager() override { return mTaskManager; }
    void SetTunnelBufferSizeOption(int size) override;
    int GetTunnelBufferSizeOption() override;
    void SetCryptCallbacks(const tsCustomCryptSettings& settings) override;

    // Registers the factories; false when already started.
    bool Start();
    bool IsStarted();

private:
    void AddFactory(tTransportFactoryPtr factory);
    void AddStunServersLocked();
    void AddProxyFactoriesLocked();
    const tsTransportHttpTunnelSettings* TunnelSettings();

    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    tiTransportNotify* mNotify;
    bool mStarted = false;
    tTransportParams mParams;
    tsTransportConsoleSettings mConsoleSettings;
    tsPingableTransportSetting mPingSettings;
    tsCustomCryptSettings mCrypt;
    tsTransportHttpTunnelSettings mTunnelSettings;
    std::vector<tTransportFactoryPtr> mFactories;
    tiStunAllocator* mStunAllocator = nullptr;
    kelvo::mutex mLock;
};

}  // namespace Norvan
