/*
 * Stands in for real media channels without opening a port: a channel stores what it is told in
 * public fields and answers with fixed or preset results. The factory keeps a counted reference to
 * the channels it makes, so a test can still inspect one after the code under test has released
 * it. To play a report, the test calls the stored owner itself. The fields have no lock, so the
 * test must keep calls and reads from overlapping.
 */
#pragma once

// Media channels and their factory for tests: they record
// what the call asks and let the test play the channel's reports.

#include <atomic>
#include <string>
#include <vector>

#include "engine/transport/media/media_channel.h"

namespace Norvan {

class FakeMediaChannel : public tiMediaChannel {
public:
    explicit FakeMediaChannel(teSignMediaType type) : type(type) {}
    teSignMediaType type;
    tiMediaChannelOwner* owner = nullptr;
    bool createResult = true;
    std::vector<tsSignMediaPort> remote;
    std::vector<std::string> sent;
    int qosRtp = -1, qosRtcp = -1;
    bool frozen = false;

    void SetOwner(tiMediaChannelOwner* o) override { owner = o; }
    void EnableQoS(teSocketTrafficType rtp, teSocketTrafficType rtcp) override {
        qosRtp = rtp;
        qosRtcp = rtcp;
    }
    bool CreateNewPort() override { return createResult; }
    bool AcceptRemotePort(const tsSignMediaPort& port) override {
        remote.push_back(port);
        return true;
    }
    bool SendMedia(const char* data, unsigned long length, bool) override {
        sent.emplace_back(data, length);
        return true;
    }
    void Freeze(bool f) override { frozen = f; }
    uint32_t GetRtt() override { return 42; }
    tTransportChannelPtr GetTransportChannel() override { return tTransportChannelPtr(); }
    void AddRef() override { ++refs; }
    void Release() override {
        // The count starts at 0 and the first counted pointer raises it to 1, so a channel must be
        // created with new and held by such a pointer.
        if (--refs == 0) delete this;
    }
    std::atomic<int> refs{0};
};

class FakeMediaTransportFactory : public tiMediaTransportFactory {
public:
    // Two ways to fail: failCreate yields a null channel and adds nothing to made, while failPort
    // yields a channel whose CreateNewPort returns false. failPort is copied when the channel is
    // made, so changing it later affects just later channels.
    bool failCreate = false;
    bool failPort = false;
    struct tsMade {
        kelvo::intrusive_ptr<FakeMediaChannel> channel;
        unsigned short port;
        bool separateRtcp, ice;
    };
    std::vector<tsMade> made;

    tMediaChannelPtr CreateMediaChannel(tiTaskManager*, teSignMediaType type, unsigned short port, bool a,
                                        bool b) override {
        if (failCreate) return tMediaChannelPtr();
        kelvo::intrusive_ptr<FakeMediaChannel> c(new FakeMediaChannel(type));
        c->createResult = !failPort;
        made.push_back({c, port, a, b});
        return tMediaChannelPtr(c.get());
    }
    // The latest channel made for the media kind, or null.
    FakeMediaChannel* Latest(teSignMediaType type) {
        // Searches from the newest, so after a second audio channel is made the first is no longer
        // found here, though it is still in made.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (it->channel->type == type) return it->channel.get();
        return nullptr;
    }
    void AddRef() override { ++refs; }
    // Counts without deleting, so the factory belongs to the test and may be a local variable that
    // outlives its users.
    void Release() override { --refs; }
    int refs = 0;
};

}  // namespace Norvan
