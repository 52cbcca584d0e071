// Outgoing packet queue in steady traffic (buffers reused) against a queue
// that allocates a buffer for every packet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/manager/media_packets_queue.h"

using namespace Norvan;

namespace {

constexpr int kBurst = 16;  // packets queued before each delivery run

struct tSink : tiMediaPacketSink {
    size_t bytes = 0;
    int OnQueuedMediaPacket(const tMediaPacket& p) override {
        bytes += p.length;
        return 0;
    }
};

void BM_PacketsQueue(benchmark::State& state) {
    tSink sink;
    tMediaPacketsQueue queue(&sink, nullptr, 1000, 512);
    std::vector<char> packet(1200, 1);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            queue.PushPacket(0, nullptr, 0, packet.data(), static_cast<unsigned>(160 + (i * 67) % 1000));
        queue.OnTask();
    }
    benchmark::DoNotOptimize(sink.bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBurst);
}
BENCHMARK(BM_PacketsQueue);

// Baseline: the same locking, one new buffer per packet.
void BM_AllocatingBaseline(benchmark::State& state) {
    tSink sink;
    std::mutex lock;
    std::deque<tMediaPacket*> pending;
    std::vector<char> packet(1200, 1);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            unsigned n = static_cast<unsigned>(160 + (i * 67) % 1000);
            auto* p = new tMediaPacket;
            p->buffer = new char[n];
            p->length = p->capacity = n;
            std::memcpy(p->buffer, packet.data(), n);
            std::lock_guard<std::mutex> hold(lock);
            pending.push_back(p);
        }
        for (;;) {
            tMediaPacket* p;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (pending.empty()) break;
                p = pending.front();
                pending.pop_front();
            }
            sink.OnQueuedMediaPacket(*p);
            delete[] p->buffer;
            delete p;
        }
    }
    benchmark::DoNotOptimize(sink.bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBurst);
}
BENCHMARK(BM_AllocatingBaseline);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
        const double ours = rates["BM_PacketsQueue"], base = rates["BM_AllocatingBaseline"];
        if (ours > 0 && base > 0)
            std::printf("outgoing packet queue: %.0f packets/s ours, %.0f packets/s allocating baseline, ratio %.3f\n",
                        ours, base, ours / base);
    });
}
