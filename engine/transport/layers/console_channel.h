#pragma once

// "Console": a tracing layer that passes every call and event through and
// writes a dated account of each, with the data, to the standard output
// and to a numbered trace file.

#include <cstdio>
#include <string>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/layers/console_render.h"
#include "engine/transport/layers/console_settings.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

class tConsoleTransportFactory : public tAutoTransportFactory {
public:
    tConsoleTransportFactory(tiTaskManager* taskManager, const tsTransportConsoleSettings& settings, tLogPtr log)
        : mTaskManager(taskManager), mSettings(settings), mLog(std::move(log)) {}
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

    const tsTransportConsoleSettings& Settings() const { return mSettings; }
    const tLogPtr& Log() const { return mLog; }
    // The data as the settings lay it out, credentials blanked.
    std::string PrepareData(const void* data, unsigned long length) const;
    // Data already blanked, as the settings lay it out.
    std::string Layout(const std::string& clean) const;

private:
    tiTaskManager* mTaskManager;
    tsTransportConsoleSettings mSettings;
    tLogPtr mLog;
};

class tConsoleTransportChannel : public tLayerChannel {
public:
    tConsoleTransportChannel(tiTaskManager* taskManager, tConsoleTransportFactory* factory, tTransportChannelPtr lower);
    ~tConsoleTransportChannel() override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool TryNextRoute() override;

    // Name of the open trace file, empty when none.
    std::string FileName();

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    void CreateConsole();
    // Writes one account; the first %s of the format is the local time.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write(const std::string& text);

    kelvo::intrusive_ptr<tConsoleTransportFactory> mFactory;
    tLogPtr mLog;
    teConnState mLastState = CS_CLOSED;
    bool mCloseRequested = false;
    kelvo::mutex mLock;
    // Each direction is one stream: a secret split between reads is found.
    kelvo::mutex mSendRedactorLock, mReadRedactorLock;
    tCredentialRedactor mSendRedactor, mReadRedactor;
    FILE* mFile = nullptr;
    std::string mFileName;
};

tTransportFactoryPtr CreateConsoleTransportFactory(tiTaskManager* taskManager,
                                                   const tsTransportConsoleSettings& settings, tLogPtr log);

}  // namespace Norvan
