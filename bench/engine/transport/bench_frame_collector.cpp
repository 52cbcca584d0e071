// Throughput of cutting a TCP byte stream back into media datagrams: frames
// of a typical RTP size arriving in segment-sized reads.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/transport/layers/frame_collector.h"

namespace {

std::string Stream(size_t frames, size_t payload) {
    std::string s;
    unsigned total = unsigned(payload + 4);
    for (size_t i = 0; i < frames; ++i) {
        s += char(total & 255);
        s += char((total >> 8) & 255);
        s += char(total >> 16);
        s += char(0);
        s.append(payload, char('a' + i % 26));
    }
    return s;
}

void BM_CollectFrames(benchmark::State& state) {
    const size_t payload = size_t(state.range(0));
    const size_t read = size_t(state.range(1));
    const std::string stream = Stream(1000, payload);
    for (auto _ : state) {
        Norvan::tDataCollector collector;
        size_t frames = 0, bytes = 0;
        for (size_t at = 0; at < stream.size(); at += read) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(stream.data()) + at;
            unsigned left = unsigned(std::min(read, stream.size() - at));
            while (left) {
                unsigned used = collector.Collect(p, left);
                if (!used) break;
                ++frames;
                bytes += collector.PayloadSize();
                p += used;
                left -= used;
            }
        }
        benchmark::DoNotOptimize(bytes);
        if (frames != 1000) state.SkipWithError("frames lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_CollectFrames)->Args({160, 1460})->Args({1200, 1460})->Args({1200, 65536})->Args({9000, 1460});

}  // namespace
