// Feeds arbitrary messages, as if from the relay server, to a relay channel
// that is bound and ready: each input byte run, prefixed by its length, is
// one datagram. Whatever comes, the channel answers its operations.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/task_manager.h"
#include "engine/transport/relay/udp_relay_channel.h"
#include "tests/engine/transport/fake_channel.h"

namespace {

class Sink : public Norvan::tiTransportClient {
public:
    void OnTransportRead(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, const void*,
                         unsigned long length) override {
        bytes += length;
    }
    void OnTransportConnect(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, Norvan::teConnState) override {}
    size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Norvan;
    static tiTaskManager* manager = CreateTaskManager("fuzz-relay", nullptr);  // never started
    const tsSockAddress server(0x7F000001u, 3479);
    tTransportFactoryPtr factory = CreateUdpRelayFactory(manager, server, nullptr);
    kelvo::intrusive_ptr<transport_test::FakeChannel> lower(new transport_test::FakeChannel(manager));
    lower->protocol = "Udp";
    tTransportChannelPtr channel = factory->CreateChannel("UdpRelay", lower);
    Sink sink;
    channel->SetClient(&sink);
    channel->Bind(0);
    lower->Report(&server, CS_CONNECTED);
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at) n = size - at;
        lower->Receive(server, std::string(reinterpret_cast<const char*>(data + at), n));
        at += n;
        channel->Send(tsSockAddress(0x0A000001u, 5004), "x", 1);
        (void)channel->GetAddress();
    }
    channel->CheckConnection(tsSockAddress(0x0A000002u, 9));
    channel->Close();
    lower->Report(nullptr, CS_CLOSED);
    channel->SetClient(nullptr);
    // Reports posted to the idle manager hold the channels; drop them.
    manager->RemoveTasksByOwner(channel.get());
    manager->RemoveTasksByOwner(lower.get());
    return 0;
}
