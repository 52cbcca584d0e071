#pragma once

// Reference-counted mono audio blocks of one rate and duration, with a
// 16-bit view, a float view or both. Rates are indices (1..13), durations
// ticks of 1/8000 s. A slot (AudioQuantum*) is never null: it holds a
// quantum or &AudioQuantum_Null.

#include <stddef.h>
#include <stdint.h>

#include "engine/media/audio/mixer/mix_context.h"

class tiAllocator;

struct AudioQuantum {
  uint64_t refCount;
  void* rawInt16;  // allocator blocks of the views
  void* rawFloat;
  uint64_t count;
  int16_t* int16Samples;
  float* floatSamples;
  uint32_t rate;
  uint64_t duration;
  uint64_t reserved[2];
};

extern AudioQuantum AudioQuantum_Null;

// Slot handling: copying adds a reference, overwriting drops one.
void AudioQuantum_AddRef(AudioQuantum* quantum);
void AudioQuantum_Release(AudioQuantum* quantum);
void AudioQuantum_Assign(AudioQuantum** slot, AudioQuantum* value);  // shares value
void AudioQuantum_Clear(AudioQuantum** slot);

int16_t* AudioQuantum_Alloc(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t duration);
float* AudioQuantum_AllocFloat(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t duration);
int16_t* AudioQuantum_AllocSamples(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count);
float* AudioQuantum_AllocFloatSamples(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count);
int16_t* AudioQuantum_AllocSamplesCopy(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count,
                                       const int16_t* source);
float* AudioQuantum_AllocFloatSamplesCopy(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate,
                                          uint64_t count, const float* source);
AudioQuantum* AudioQuantum_AllocBare(tiAllocator* allocator, uint64_t count);
AudioQuantum* AudioQuantum_AllocBareFloat(tiAllocator* allocator, uint64_t count);
AudioQuantum* AudioQuantum_CreateEmpty(tiAllocator* allocator);

float* AudioQuantum_GetFloatData(AudioQuantum** slot, const tsMixContext* ctx);
int16_t* AudioQuantum_GetInt16Data(AudioQuantum** slot, const tsMixContext* ctx);
bool AudioQuantum_MakeWritable(AudioQuantum** slot, const tsMixContext* ctx);
AudioQuantum* AudioQuantum_Clone(tiAllocator* allocator, const AudioQuantum* quantum);
void AudioQuantum_Free(AudioQuantum* quantum);

uint64_t AudioQuantum_SamplesForDuration(uint64_t duration, uint32_t rate);
uint64_t AudioQuantum_DurationForSamples(uint64_t count, uint32_t rate, uint64_t* remainder);
uint64_t AudioQuantum_ConvertCount(uint64_t count, uint32_t inRate, uint32_t outRate, uint64_t* remainder);
