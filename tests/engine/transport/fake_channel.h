#pragma once

// A lower channel for layer tests: records what the layer sends and lets
// the test raise reads and state reports as if they came from below.

#include <mutex>
#include <string>
#include <vector>

#include "engine/transport/layers/auto_channel.h"

namespace transport_test {

using namespace Norvan;

class FakeChannel : public tAutoTransportChannel {
public:
    explicit FakeChannel(tiTaskManager* tm = nullptr) : tAutoTransportChannel(tm) {}

    tTransportChannelPtr Clone() override {
        auto* copy = new FakeChannel(mTaskManager);
        copy->protocol = protocol;
        return tTransportChannelPtr(copy);
    }
    bool Bind(int) override { return ++binds, true; }
    bool Connect(const tsSockAddress& to) override {
        connectedTo = to;
        return true;
    }
    bool CheckConnection(const tsSockAddress&) override { return true; }
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override {
        if (refuseSends) return false;
        std::lock_guard<std::mutex> lock(sendLock.lock);  // layers may send from several threads
        sent.emplace_back(static_cast<const char*>(data), length);
        sentTo.push_back(to);
        return true;
    }
    bool Close() override { return ++closes, true; }
    bool CloseConnection(const tsSockAddress& to) override {
        closedConnections.push_back(to);
        return true;
    }
    bool TryNextRoute() override { return false; }
    void* GetTransportControl(int) override { return nullptr; }
    const tsSockAddress* GetAddress() override { return &local; }
    const char* GetProtocolName() override { return protocol; }

    void Receive(const tsSockAddress& from, const std::string& bytes) { ReadNotify(&from, bytes.data(), bytes.size()); }
    void Report(const tsSockAddress* address, teConnState state, bool asynchronous = false) {
        ConnectNotify(address, state, asynchronous);
    }

    // A copy of the channel gets a lock of its own.
    struct tSendLock {
        tSendLock() = default;
        tSendLock(const tSendLock&) {}
        tSendLock& operator=(const tSendLock&) { return *this; }
        std::mutex lock;
    } sendLock;
    std::vector<std::string> sent;
    std::vector<tsSockAddress> sentTo;
    std::vector<tsSockAddress> closedConnections;
    tsSockAddress connectedTo;
    tsSockAddress local{0x0A000001u, 4000};
    bool refuseSends = false;
    const char* protocol = "Tcp";
    int binds = 0, closes = 0;
};

}  // namespace transport_test
