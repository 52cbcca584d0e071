/*
 * Gives a test both ends of a mix and the context it runs in, so that it can set what goes in and
 * inspect what comes out. The context from tMixEnv reaches the fake input, which allocates a
 * quantum with it and fills in the samples. Mixed quanta arrive at the fake output, which holds on
 * to each one until it is destroyed. Those quanta come from the environment's allocator, so the
 * environment should be declared before the outputs.
 */
#pragma once

// Inputs and outputs for mixing-core tests: inputs give constant or tone
// quanta at a chosen rate; outputs keep what they were delivered.

#include <math.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/audio/mixer/mix_core.h"

namespace mix_test {

class tFakeInput : public tiMixInput {
 public:
  tFakeInput(uint32_t rate, float level) : rate(rate), level(level) {}
  bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) override {
    ++calls;
    // Rate 0 stands for an input with nothing to give; the call is still counted.
    if (rate == 0) return false;
    float* f = AudioQuantum_AllocFloat(slot, ctx, rate, duration);
    if (!f) return false;
    // The position runs on from quantum to quantum, so a tone made by fill has no jump at the
    // borders.
    for (uint64_t i = 0; i < (*slot)->count; ++i) f[i] = fill ? fill(position++) : level;
    return true;
  }
  uint64_t GetType() override { return 1; }
  bool IsActive() override { return active; }
  bool GetContext(uint64_t* value) override {
    *value = context;
    // A context of 0 means there is none.
    return context != 0;
  }
  uint32_t rate;
  float level;
  bool active = true;
  uint64_t context = 0;
  int calls = 0;
  uint64_t position = 0;
  std::function<float(uint64_t)> fill;
};

class tFakeOutput : public tiMixOutput {
 public:
  explicit tFakeOutput(uint32_t rate) : rate(rate) {}
  ~tFakeOutput() override {
    for (AudioQuantum*& q : got) AudioQuantum_Clear(&q);
  }
  uint64_t GetType() override { return 2; }
  bool IsActive() override { return active; }
  uint32_t GetRate() override { return rate; }
  void Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t* contexts, uint32_t count) override {
    // Starts from the null quantum, so that the assignment has nothing older to let go.
    AudioQuantum* q = &AudioQuantum_Null;
    AudioQuantum_Assign(&q, *slot);
    got.push_back(q);
    lastContexts.assign(contexts, contexts + count);
    times.push_back(ctx->time);
    // Runs last, so the callback already finds this delivery recorded.
    if (onDeliver) onDeliver();
  }
  // Float samples of delivery i (converted from 16-bit when needed).
  std::vector<float> Samples(size_t i) const {
    // 16-bit samples are divided by 32767, so 32767 reads as 1.0.
    const AudioQuantum* q = got[i];
    std::vector<float> out(q->count);
    for (uint64_t k = 0; k < q->count; ++k)
      out[k] = q->floatSamples ? q->floatSamples[k] : q->int16Samples[k] / 32767.0f;
    return out;
  }
  uint32_t rate;
  bool active = true;
  std::vector<AudioQuantum*> got;
  std::vector<uint64_t> times;
  std::vector<uint64_t> lastContexts;
  std::function<void()> onDeliver;
};

// The stack is released through Destroy, not delete.
struct tStackDeleter {
  void operator()(tScratchStack* s) const { s->Destroy(); }
};

// A context with a real allocator and scratch stack.
struct tMixEnv {
  tSizeClassAllocator allocator{nullptr, 65536};
  std::unique_ptr<tScratchStack, tStackDeleter> stack{CreateScratchStack(65536, 0)};
  tsMixContext Context(uint64_t time) { return tsMixContext{time, &allocator, stack.get(), 0}; }
};

}  // namespace mix_test
