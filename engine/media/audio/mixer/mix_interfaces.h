#pragma once

// What a mixing core's owner plugs into it: inputs that give one quantum per
// window, outputs that take the mix, and an optional worker for conversions.

#include <stdint.h>

#include "engine/media/audio/convert/audio_quantum.h"
#include "engine/media/audio/mixer/mix_context.h"

class tiMixInput {
 public:
  virtual ~tiMixInput() {}
  // Puts the next quantum of duration ticks (at the input's own rate) in slot.
  virtual bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) = 0;
  virtual uint64_t GetType() = 0;
  virtual bool IsActive() = 0;
  // An optional value handed to the outputs with every mix holding this input.
  virtual bool GetContext(uint64_t* value) = 0;
};

class tiMixOutput {
 public:
  virtual ~tiMixOutput() {}
  virtual void PutQuantum(const tsMixContext* ctx, AudioQuantum** slot) { Deliver(ctx, slot, nullptr, 0); }
  virtual uint64_t GetType() = 0;
  virtual bool IsActive() = 0;
  virtual uint32_t GetRate() = 0;  // rate index; 0 none
  virtual void Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t* contexts, uint32_t count) = 0;
};

class tMixTask {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual ~tMixTask() {}
  virtual void Execute() { Run(); }
  virtual void Run() = 0;
};

class tiMixWorker {
 public:
  // Runs task->Run() exactly once, on any thread, now or later.
  virtual void Post(tMixTask* task, int flags) = 0;

 protected:
  ~tiMixWorker() {}
};

enum : uint64_t { kMixLinkMute = 1, kMixLinkGain = 2 };

struct tsMixLinkParams {
  uint64_t flags;
  uint64_t value;
  float gain;
};
