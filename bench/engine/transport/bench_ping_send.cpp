// Media sends through a "Ping" layer from a thread other than the
// transport's, two ways of making them safe against the transport thread's
// changes of the best port: the layer's own lock taken on the sending
// thread, or each packet handed over to the transport thread as a task.
// Both send the same 172-byte packet to the same counting lower channel,
// in rounds of the same count, a round timed until its last packet reached
// that channel; the ratio printed is the hand-over's rate against the lock's.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/base/log/memory_log.h"
#include "engine/transport/ice/ping_channel.h"
#include "engine/transport/layers/auto_channel.h"

namespace {

using namespace Norvan;

class CountingChannel : public tAutoTransportChannel {
public:
    explicit CountingChannel(tiTaskManager* tm) : tAutoTransportChannel(tm) {}
    tTransportChannelPtr Clone() override { return tTransportChannelPtr(new CountingChannel(mTaskManager)); }
    bool Bind(int) override { return true; }
    bool Connect(const tsSockAddress&) override { return true; }
    bool CheckConnection(const tsSockAddress&) override { return true; }
    bool Send(const tsSockAddress&, const void*, unsigned long length) override {
        bytes.fetch_add(length, std::memory_order_relaxed);
        return true;
    }
    bool Close() override { return true; }
    bool CloseConnection(const tsSockAddress&) override { return true; }
    bool TryNextRoute() override { return false; }
    void* GetTransportControl(int) override { return nullptr; }
    const tsSockAddress* GetAddress() override { return &local; }
    const char* GetProtocolName() override { return "Udp"; }

    std::atomic<uint64_t> bytes{0};
    tsSockAddress local{0x7F000001u, 4000};
};

struct Route {
    Route() : tm(CreateTaskManager("bench-transport", nullptr)) {
        tm->Start();
        tsPingableTransportSetting settings;
        factory = CreatePingableTransportFactory(tm, &settings, tMemoryLog::Create());
        lower = new CountingChannel(tm);
        channel = factory->CreateChannel("Ping", lower);
        ping = static_cast<tiPingableChannelControl*>(channel->GetTransportControl(kControlPing));
        tsSignMediaPort port;
        port.rtp = tsSockAddress(0x7F000001u, 6000);
        tsSignMediaPort::CopyText(port.protocol, "Udp");
        ping->AddRemotePort(port);
        // Something else asks the layer while media flows, as the media
        // engine's other threads do.
        asker = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) {
                benchmark::DoNotOptimize(ping->GetRtt());
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~Route() {
        stop = true;
        asker.join();
        channel->Close();
        tm->Stop();
        channel.reset();
        lower.reset();
        factory.reset();
        delete tm;
    }

    tiTaskManager* tm;
    tTransportFactoryPtr factory;
    kelvo::intrusive_ptr<CountingChannel> lower;
    tTransportChannelPtr channel;
    tiPingableChannelControl* ping = nullptr;
    std::atomic<bool> stop{false};
    std::thread asker;
};

constexpr int kRound = 256;

std::vector<char> Packet() {
    std::vector<char> p(172, 'm');
    p[0] = char(0x80);
    return p;
}

void BM_SendUnderLock(benchmark::State& state) {
    Route route;
    const std::vector<char> packet = Packet();
    for (auto _ : state)
        for (int k = 0; k < kRound; ++k)
            if (!route.channel->Send(tsSockAddress(), packet.data(), packet.size())) {
                state.SkipWithError("send refused");
                return;
            }
    if (route.lower->bytes.load() != uint64_t(state.iterations()) * kRound * packet.size())
        state.SkipWithError("bytes lost");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRound);
}
BENCHMARK(BM_SendUnderLock)->UseRealTime();

// The packet is copied into the task, as a hand-over must: the caller's
// buffer is gone once SendMedia returns.
class SendTask : public tiTask {
public:
    SendTask(tTransportChannelPtr channel, const std::vector<char>& packet, std::atomic<uint64_t>* done)
        : tiTask("SendTask"), mChannel(std::move(channel)), mPacket(packet), mDone(done) {}
    void OnTask() override {
        mChannel->Send(tsSockAddress(), mPacket.data(), mPacket.size());
        mDone->fetch_add(1, std::memory_order_release);
    }

private:
    tTransportChannelPtr mChannel;
    std::vector<char> mPacket;
    std::atomic<uint64_t>* mDone;
};

void BM_SendHandedOver(benchmark::State& state) {
    Route route;
    const std::vector<char> packet = Packet();
    std::atomic<uint64_t> done{0};
    uint64_t posted = 0;
    for (auto _ : state) {
        for (int k = 0; k < kRound; ++k) route.tm->AddTask(new SendTask(route.channel, packet, &done), 0, true);
        posted += kRound;
        // A send counts once the transport thread has made it; the queue
        // never holds more than one round.
        while (done.load(std::memory_order_acquire) < posted) std::this_thread::yield();
    }
    if (route.lower->bytes.load() != posted * packet.size()) state.SkipWithError("bytes lost");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRound);
}
BENCHMARK(BM_SendHandedOver)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
        double lock = rates["BM_SendUnderLock/real_time"], handOver = rates["BM_SendHandedOver/real_time"];
        if (lock > 0 && handOver > 0)
            std::printf("Ping layer send from a media thread: lock %.0f packets/s, hand-over %.0f packets/s, "
                        "hand-over / lock %.3f\n",
                        lock, handOver, handOver / lock);
        else
            std::printf("Ping layer send: no figure (a case failed)\n");
    });
}
