/*
 * Creates, shares, converts and frees the audio blocks that slots point to. A quantum is a record
 * block plus one separate block per sample view, all from a tiAllocator; the second view is made
 * on first request. Allocation into a slot first drops what the slot held, then hands it the new
 * quantum's single reference, and failure leaves the shared null quantum there. Reference counts
 * are plain integers, so sharing a quantum between threads needs outside locking.
 */
#include "engine/media/audio/convert/audio_quantum.h"

#include <math.h>
#include <string.h>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/convert/sample_kernels.h"

// Recognised by its address: reference counting and freeing skip it, so its count stays 1 however
// many slots hold it.
AudioQuantum AudioQuantum_Null = {1, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, {0, 0}};

namespace {

// Aligning the samples uses up to 15 of these bytes, so at least 33 remain after the last sample.
enum : size_t { kSlack = 48 };

template <typename T>
T* AlignedData(void* block) {
  uintptr_t p = reinterpret_cast<uintptr_t>(tiAllocator::BlockData(block));
  return reinterpret_cast<T*>((p + 15) & ~uintptr_t(15));
}

AudioQuantum* NewRecord(tiAllocator* allocator) {
  if (!allocator) return nullptr;
  void* block = allocator->Alloc(sizeof(AudioQuantum));
  if (!block) return nullptr;
  AudioQuantum* q = static_cast<AudioQuantum*>(tiAllocator::BlockData(block));
  memset(q, 0, sizeof(*q));
  q->refCount = 1;
  return q;
}

// Works from the record's address alone because the record sits unshifted at the start of its
// block's data; the aligned sample pointers do not, hence rawInt16 and rawFloat.
void FreeRecord(AudioQuantum* q) { tiAllocator::FreeBlock(tiAllocator::DataBlock(q)); }

// Needs q->count set beforehand, as it sizes the block; on failure q is unchanged.
bool AddInt16View(tiAllocator* allocator, AudioQuantum* q) {
  void* block = allocator->Alloc(q->count * 2 + kSlack);
  if (!block) return false;
  q->rawInt16 = block;
  q->int16Samples = AlignedData<int16_t>(block);
  return true;
}

bool AddFloatView(tiAllocator* allocator, AudioQuantum* q) {
  void* block = allocator->Alloc(q->count * 4 + kSlack);
  if (!block) return false;
  q->rawFloat = block;
  q->floatSamples = AlignedData<float>(block);
  return true;
}

// A new quantum with one view, or null; the record goes back when its
// samples cannot be had.
AudioQuantum* Make(tiAllocator* allocator, uint32_t rate, uint64_t count, uint64_t duration, bool asFloat) {
  if (!allocator || count == 0) return nullptr;
  AudioQuantum* q = NewRecord(allocator);
  if (!q) return nullptr;
  q->count = count;
  q->rate = rate;
  q->duration = duration;
  if (!(asFloat ? AddFloatView(allocator, q) : AddInt16View(allocator, q))) {
    FreeRecord(q);
    return nullptr;
  }
  return q;
}

// Passes on the reference that NewRecord set, so there is no AddRef here.
template <typename T>
T* Store(AudioQuantum** slot, AudioQuantum* q, T* data) {
  AudioQuantum_Clear(slot);
  if (!q) return nullptr;
  *slot = q;
  return data;
}

// Keeps the requested duration although the sample count is rounded up. The slot is cleared before
// the arguments are checked, so a refused request also loses the old audio.
AudioQuantum* ForDuration(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t duration,
                          bool asFloat) {
  AudioQuantum_Clear(slot);
  if (!ctx || rate == 0 || duration == 0) return nullptr;
  uint64_t count = AudioQuantum_SamplesForDuration(duration, rate);
  return Make(ctx->allocator, rate, count, duration, asFloat);
}

AudioQuantum* ForCount(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count, bool asFloat) {
  AudioQuantum_Clear(slot);
  if (!ctx || rate == 0 || count == 0) return nullptr;
  uint64_t rem;
  // The duration is rounded down to whole ticks, and the remainder is dropped.
  return Make(ctx->allocator, rate, count, AudioQuantum_DurationForSamples(count, rate, &rem), asFloat);
}

}  // namespace

void AudioQuantum_AddRef(AudioQuantum* q) {
  if (q && q != &AudioQuantum_Null) ++q->refCount;
}

void AudioQuantum_Release(AudioQuantum* q) {
  if (!q || q == &AudioQuantum_Null) return;
  if (--q->refCount == 0) AudioQuantum_Free(q);
}

void AudioQuantum_Assign(AudioQuantum** slot, AudioQuantum* value) {
  if (!value) value = &AudioQuantum_Null;
  // The new reference comes first: if the slot already holds value as its last reference,
  // releasing first would free it.
  AudioQuantum_AddRef(value);
  AudioQuantum* old = *slot;
  *slot = value;
  AudioQuantum_Release(old);
}

void AudioQuantum_Clear(AudioQuantum** slot) {
  AudioQuantum* old = *slot;
  *slot = &AudioQuantum_Null;
  AudioQuantum_Release(old);
}

int16_t* AudioQuantum_Alloc(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t duration) {
  AudioQuantum* q = ForDuration(slot, ctx, rate, duration, false);
  return Store(slot, q, q ? q->int16Samples : nullptr);
}

float* AudioQuantum_AllocFloat(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t duration) {
  AudioQuantum* q = ForDuration(slot, ctx, rate, duration, true);
  return Store(slot, q, q ? q->floatSamples : nullptr);
}

int16_t* AudioQuantum_AllocSamples(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count) {
  AudioQuantum* q = ForCount(slot, ctx, rate, count, false);
  return Store(slot, q, q ? q->int16Samples : nullptr);
}

float* AudioQuantum_AllocFloatSamples(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count) {
  AudioQuantum* q = ForCount(slot, ctx, rate, count, true);
  return Store(slot, q, q ? q->floatSamples : nullptr);
}

// The slot is cleared before the copy, so source must not lie in the quantum it holds unless
// another reference keeps that alive. A null source gives silence.
int16_t* AudioQuantum_AllocSamplesCopy(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate, uint64_t count,
                                       const int16_t* source) {
  int16_t* data = AudioQuantum_AllocSamples(slot, ctx, rate, count);
  if (data) {
    if (source) memcpy(data, source, count * 2);
    else memset(data, 0, count * 2);
  }
  return data;
}

float* AudioQuantum_AllocFloatSamplesCopy(AudioQuantum** slot, const tsMixContext* ctx, uint32_t rate,
                                          uint64_t count, const float* source) {
  float* data = AudioQuantum_AllocFloatSamples(slot, ctx, rate, count);
  if (data) {
    if (source) memcpy(data, source, count * 4);
    else memset(data, 0, count * 4);
  }
  return data;
}

// Returns an owned reference instead of filling a slot. Rate and duration stay 0, so the caller
// sets them if they matter.
AudioQuantum* AudioQuantum_AllocBare(tiAllocator* allocator, uint64_t count) {
  AudioQuantum* q = Make(allocator, 0, count, 0, false);
  return q ? q : &AudioQuantum_Null;
}

AudioQuantum* AudioQuantum_AllocBareFloat(tiAllocator* allocator, uint64_t count) {
  AudioQuantum* q = Make(allocator, 0, count, 0, true);
  return q ? q : &AudioQuantum_Null;
}

AudioQuantum* AudioQuantum_CreateEmpty(tiAllocator* allocator) {
  AudioQuantum* q = NewRecord(allocator);
  return q ? q : &AudioQuantum_Null;
}

// Adds the float view to the quantum itself, so every holder gets it. The conversion runs once:
// later writes to the 16-bit view do not reach an existing float view. GetInt16Data mirrors this.
float* AudioQuantum_GetFloatData(AudioQuantum** slot, const tsMixContext* ctx) {
  AudioQuantum* q = *slot;
  if (q->floatSamples) return q->floatSamples;
  if (q->count == 0 || !q->int16Samples || !ctx || !ctx->allocator) return nullptr;
  if (!AddFloatView(ctx->allocator, q)) return nullptr;
  Samples_Int16ToFloat(q->int16Samples, q->floatSamples, q->count);
  return q->floatSamples;
}

int16_t* AudioQuantum_GetInt16Data(AudioQuantum** slot, const tsMixContext* ctx) {
  AudioQuantum* q = *slot;
  if (q->int16Samples) return q->int16Samples;
  if (q->count == 0 || !q->floatSamples || !ctx || !ctx->allocator) return nullptr;
  if (!AddInt16View(ctx->allocator, q)) return nullptr;
  Samples_FloatToInt16(q->floatSamples, q->int16Samples, q->count);
  return q->int16Samples;
}

// To be called before changing samples that may be shared. With two or more references the slot
// gets its own copy and the others keep the old quantum; if the copy fails, the slot ends up with
// the null quantum and the result is false.
bool AudioQuantum_MakeWritable(AudioQuantum** slot, const tsMixContext* ctx) {
  AudioQuantum* q = *slot;
  if (q == &AudioQuantum_Null) return false;
  if (q->refCount < 2) return true;
  AudioQuantum* copy = AudioQuantum_Clone(ctx ? ctx->allocator : nullptr, q);
  *slot = copy;
  AudioQuantum_Release(q);
  return copy != &AudioQuantum_Null;
}

AudioQuantum* AudioQuantum_Clone(tiAllocator* allocator, const AudioQuantum* src) {
  AudioQuantum* q = NewRecord(allocator);
  if (!q) return &AudioQuantum_Null;
  q->count = src->count;
  q->rate = src->rate;
  q->duration = src->duration;
  q->reserved[0] = src->reserved[0];
  q->reserved[1] = src->reserved[1];
  if (src->int16Samples) {
    if (!AddInt16View(allocator, q)) {
      // Frees the whole quantum, not just the record, as in the float branch below, where the
      // 16-bit view may already exist.
      AudioQuantum_Free(q);
      return &AudioQuantum_Null;
    }
    memcpy(q->int16Samples, src->int16Samples, q->count * 2);
  }
  if (src->floatSamples) {
    if (!AddFloatView(allocator, q)) {
      AudioQuantum_Free(q);
      return &AudioQuantum_Null;
    }
    memcpy(q->floatSamples, src->floatSamples, q->count * 4);
  }
  return q;
}

// Ignores the reference count, so it is meant for a sole owner; shared quanta go through
// AudioQuantum_Release.
void AudioQuantum_Free(AudioQuantum* q) {
  if (!q || q == &AudioQuantum_Null) return;
  q->count = 0;
  q->int16Samples = nullptr;
  q->floatSamples = nullptr;
  tiAllocator::FreeBlock(q->rawInt16);
  tiAllocator::FreeBlock(q->rawFloat);
  q->rawInt16 = q->rawFloat = nullptr;
  FreeRecord(q);
}

uint64_t AudioQuantum_SamplesForDuration(uint64_t duration, uint32_t rate) {
  // Ticks are 1/8000 s and the divisor is 80000, so the looked-up rate counts tenths of a hertz.
  // At 441000, 160 ticks give 882 samples, and 1 tick gives 5.51, rounded up to 6 so that the
  // block covers the whole duration.
  return static_cast<uint64_t>(ceil(static_cast<double>(duration) * SampleRate_FromIndex(rate) / 80000.0));
}

uint64_t AudioQuantum_DurationForSamples(uint64_t count, uint32_t rate, uint64_t* remainder) {
  uint64_t r = SampleRate_FromIndex(rate);
  if (r == 0) {
    if (remainder) *remainder = count;
    return 0;
  }
  // The remainder is in 1/r of a tick. At r = 441000, 6 samples make 480000 / 441000: 1 tick,
  // remainder 39000.
  if (remainder) *remainder = count * 80000 % r;
  return count * 80000 / r;
}

uint64_t AudioQuantum_ConvertCount(uint64_t count, uint32_t inRate, uint32_t outRate, uint64_t* remainder) {
  uint64_t a = SampleRate_FromIndex(inRate), b = SampleRate_FromIndex(outRate);
  if (a == 0) {
    if (remainder) *remainder = 0;
    return 0;
  }
  if (remainder) *remainder = count * b % a;
  // Rounds down. 100 samples from 480000 to 441000 give 91, with remainder 420000 in units of 1/a
  // of an output sample, which a caller can carry forward.
  return count * b / a;
}
