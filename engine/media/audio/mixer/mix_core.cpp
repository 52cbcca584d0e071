#include "engine/media/audio/mixer/mix_core.h"

#include <math.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/mixer/soft_limit_mixer.h"
#include "engine/media/audio/resample/rate_converter.h"

namespace {

enum : uint64_t { kSilent = 0, kUnity = 1, kGain = 2, kRamp = 3, kFadeOut = 4 };
enum { kMaxLinks = 256, kRateSlots = 14, kMaxCarry = 32 };
constexpr float kUnityTolerance = 1.0f / 65536.0f;
constexpr uint64_t kResyncTicks = 400;

uint64_t SteadyState(uint64_t flags, float gain, float* target) {
  if (flags & kMixLinkMute) {
    *target = 0.0f;
    return kSilent;
  }
  if (!(flags & kMixLinkGain)) {
    *target = 1.0f;
    return kUnity;
  }
  if (fabsf(gain) < kUnityTolerance) {
    *target = 0.0f;
    return kSilent;
  }
  if (fabsf(gain - 1.0f) < kUnityTolerance) {
    *target = 1.0f;
    return kUnity;
  }
  *target = gain;
  return kGain;
}

uint32_t GainBits(float g) {
  uint32_t b;
  memcpy(&b, &g, 4);
  return b;
}

}  // namespace

struct tAudioMixCore::tLink {
  tLink *inPrev, *inNext, *outPrev, *outNext;
  tInputNode* in;
  tOutputNode* out;
  uint64_t state;
  uint64_t flags, value;
  float gain;
  float currentGain;
};

struct tAudioMixCore::tInputNode {
  tInputNode *prev, *next;
  tLink *linkHead, *linkTail;
  tiMixInput* input;
  tConversionNode* conversions;
  uint32_t linkCount;
  bool active;
  bool hasContext;
  uint64_t context;
  uint32_t rate;
  AudioQuantum* quantum;
};

struct tAudioMixCore::tOutputNode {
  tOutputNode *prev, *next;
  tLink *linkHead, *linkTail;
  tiMixOutput* output;
  uint32_t linkCount;
  bool active;
  uint32_t rate;
  tOutputNode* twin;
  uint32_t recordedCount;
  uint64_t recordedSignature;
  tLink** recordedLinks;
  AudioQuantum* mixed;
};

struct tConversionTask : tMixTask {
  explicit tConversionTask(tAudioMixCore::tConversionNode* n) : node(n) {}
  void AddRef() override { __atomic_add_fetch(&refs, 1, __ATOMIC_ACQ_REL); }
  void Release() override {
    if (__atomic_sub_fetch(&refs, 1, __ATOMIC_ACQ_REL) == 0) delete this;
  }
  int32_t GetRefCount() override { return __atomic_load_n(&refs, __ATOMIC_ACQUIRE); }
  void Run() override;
  tAudioMixCore::tConversionNode* node;
  int32_t refs = 1;
};

struct tAudioMixCore::tConversionNode {
  tConversionNode* next;
  uint64_t lastUsed;
  uint32_t outRate;
  tRateConverter converter;
  tAudioMixCore* core;
  bool fractional;
  uint32_t carryCount;
  float carry[kMaxCarry];
  tConversionTask* task;
  AudioQuantum* pending;
  const float* source;
  float* destination;
  uint32_t inCount, outCount;
  AudioQuantum* converted;
};

void tConversionTask::Run() {
  tAudioMixCore::tConversionNode* n = node;
  n->converter.ProcessFloat(n->source, n->destination, n->inCount);
  n->core->OnTaskDone();
}

void tAudioMixCore::OnTaskDone() {
  if (__atomic_sub_fetch(&m_pending, 1, __ATOMIC_ACQ_REL) == 0) Event_Set(m_conversionsDone);
}

// Fixed-size node pool growing by chunks; memory is kept until Clear.
template <typename T>
struct tAudioMixCore::tPool {
  explicit tPool(size_t perChunk) : perChunk(perChunk) {}
  ~tPool() { FreeChunks(); }
  struct tSlot {
    union {
      tSlot* nextFree;
      alignas(T) unsigned char storage[sizeof(T)];
    };
  };
  template <typename... Args>
  T* New(Args&&... args) {
    if (!freeList) {
      tSlot* chunk = static_cast<tSlot*>(calloc(perChunk + 1, sizeof(tSlot)));
      if (!chunk) return nullptr;
      chunk[0].nextFree = chunks;  // first slot links the chunks
      chunks = chunk;
      for (size_t i = 1; i <= perChunk; ++i) {
        chunk[i].nextFree = freeList;
        freeList = &chunk[i];
      }
    }
    tSlot* s = freeList;
    freeList = s->nextFree;
    return new (s->storage) T(static_cast<Args&&>(args)...);
  }
  void Delete(T* p) {
    p->~T();
    tSlot* s = reinterpret_cast<tSlot*>(p);
    s->nextFree = freeList;
    freeList = s;
  }
  void FreeChunks() {
    while (chunks) {
      tSlot* next = chunks[0].nextFree;
      free(chunks);
      chunks = next;
    }
    freeList = nullptr;
  }
  size_t perChunk;
  tSlot* chunks = nullptr;
  tSlot* freeList = nullptr;
};

tAudioMixCore::tAudioMixCore(tiMixWorker* worker, uint64_t duration)
    : m_links(new tPool<tLink>(8)),
      m_conversions(new tPool<tConversionNode>(4)),
      m_inputNodes(new tPool<tInputNode>(4)),
      m_outputNodes(new tPool<tOutputNode>(4)),
      m_duration(duration),
      m_accumulator(CreateSoftLimitMixer(32000.0f)),
      m_worker(worker),
      m_conversionsDone(Event_Create(1, 1)) {}

tAudioMixCore::~tAudioMixCore() {
  Clear();
  delete m_accumulator;
  if (m_conversionsDone) Event_Destroy(m_conversionsDone);
  delete m_links;
  delete m_conversions;
  delete m_inputNodes;
  delete m_outputNodes;
}

void tAudioMixCore::Clear() {
  while (m_inHead) {
    tInputNode* n = m_inHead;
    m_inHead = n->next;
    FreeConversions(n);
    AudioQuantum_Clear(&n->quantum);
    m_inputNodes->Delete(n);
  }
  while (m_outHead) {
    tOutputNode* n = m_outHead;
    m_outHead = n->next;
    AudioQuantum_Clear(&n->mixed);
    m_outputNodes->Delete(n);
  }
  m_inTail = nullptr;
  m_outTail = nullptr;
  m_inIndex.clear();
  m_outIndex.clear();
  m_links->FreeChunks();
  m_conversions->FreeChunks();
  m_inputNodes->FreeChunks();
  m_outputNodes->FreeChunks();
  m_inputCount = m_outputCount = 0;
}

tAudioMixCore::tInputNode* tAudioMixCore::FindInput(tiMixInput* input) const {
  auto it = m_inIndex.find(input);
  return it == m_inIndex.end() ? nullptr : it->second;
}

tAudioMixCore::tOutputNode* tAudioMixCore::FindOutput(tiMixOutput* output) const {
  auto it = m_outIndex.find(output);
  return it == m_outIndex.end() ? nullptr : it->second;
}

bool tAudioMixCore::InputLive(const tInputNode* n) { return n->active && n->rate != 0; }
bool tAudioMixCore::OutputLive(const tOutputNode* n) { return n->active && n->rate != 0; }

bool tAudioMixCore::AddInput(tiMixInput* input) {
  if (!input) return false;
  if (FindInput(input)) return true;
  tInputNode* n = m_inputNodes->New();
  if (!n) return false;
  memset(static_cast<void*>(n), 0, sizeof(*n));
  n->input = input;
  m_inIndex[input] = n;
  n->quantum = &AudioQuantum_Null;
  n->hasContext = input->GetContext(&n->context);
  n->prev = m_inTail;
  if (m_inTail) m_inTail->next = n;
  else m_inHead = n;
  m_inTail = n;
  ++m_inputCount;
  return true;
}

bool tAudioMixCore::AddOutput(tiMixOutput* output) {
  if (!output) return false;
  if (FindOutput(output)) return true;
  tOutputNode* n = m_outputNodes->New();
  if (!n) return false;
  memset(static_cast<void*>(n), 0, sizeof(*n));
  n->output = output;
  m_outIndex[output] = n;
  n->mixed = &AudioQuantum_Null;
  n->prev = m_outTail;
  if (m_outTail) m_outTail->next = n;
  else m_outHead = n;
  m_outTail = n;
  ++m_outputCount;
  return true;
}

bool tAudioMixCore::RemoveInput(tiMixInput* input) {
  tInputNode* n = input ? FindInput(input) : nullptr;
  if (!n) return false;
  m_inIndex.erase(input);
  if (m_mixing) {
    n->input = nullptr;
    m_removalPending = true;
  } else {
    RemoveInputNode(n);
  }
  return true;
}

bool tAudioMixCore::RemoveOutput(tiMixOutput* output) {
  tOutputNode* n = output ? FindOutput(output) : nullptr;
  if (!n) return false;
  m_outIndex.erase(output);
  if (m_mixing) {
    n->output = nullptr;
    m_removalPending = true;
  } else {
    RemoveOutputNode(n);
  }
  return true;
}

void tAudioMixCore::FreeLink(tLink* l) {
  tInputNode* in = l->in;
  tOutputNode* out = l->out;
  (l->inPrev ? l->inPrev->inNext : in->linkHead) = l->inNext;
  (l->inNext ? l->inNext->inPrev : in->linkTail) = l->inPrev;
  (l->outPrev ? l->outPrev->outNext : out->linkHead) = l->outNext;
  (l->outNext ? l->outNext->outPrev : out->linkTail) = l->outPrev;
  --in->linkCount;
  --out->linkCount;
  m_links->Delete(l);
}

void tAudioMixCore::FreeConversions(tInputNode* n) {
  while (n->conversions) {
    tConversionNode* c = n->conversions;
    n->conversions = c->next;
    c->converter.Reset();
    AudioQuantum_Clear(&c->converted);
    AudioQuantum_Clear(&c->pending);
    if (c->task) c->task->Release();
    m_conversions->Delete(c);
  }
}

void tAudioMixCore::RemoveInputNode(tInputNode* n) {
  (n->prev ? n->prev->next : m_inHead) = n->next;
  (n->next ? n->next->prev : m_inTail) = n->prev;
  if (n->linkCount >= 2 && InputLive(n)) m_topologyChanged = true;
  while (n->linkHead) FreeLink(n->linkHead);
  FreeConversions(n);
  AudioQuantum_Clear(&n->quantum);
  m_inputNodes->Delete(n);
  --m_inputCount;
}

void tAudioMixCore::RemoveOutputNode(tOutputNode* n) {
  (n->prev ? n->prev->next : m_outHead) = n->next;
  (n->next ? n->next->prev : m_outTail) = n->prev;
  if (n->linkCount >= 2 && OutputLive(n)) m_topologyChanged = true;
  // Outputs that shared this one's mix look for a new twin.
  for (tOutputNode* o = m_outHead; o; o = o->next) {
    if (o->twin == n) {
      o->twin = nullptr;
      m_topologyChanged = true;
    }
  }
  while (n->linkHead) FreeLink(n->linkHead);
  AudioQuantum_Clear(&n->mixed);
  m_outputNodes->Delete(n);
  --m_outputCount;
}

tAudioMixCore::tLink* tAudioMixCore::FindLink(tInputNode* in, tOutputNode* out, tLink** insertBefore) const {
  if (!insertBefore && in->linkCount < out->linkCount) {
    for (tLink* l = in->linkHead; l; l = l->inNext)
      if (l->out == out) return l;
    return nullptr;
  }
  if (insertBefore) *insertBefore = nullptr;
  for (tLink* l = out->linkHead; l; l = l->outNext) {
    if (l->in == in) return l;
    if (insertBefore && !*insertBefore && reinterpret_cast<uintptr_t>(l->in) > reinterpret_cast<uintptr_t>(in))
      *insertBefore = l;
  }
  return nullptr;
}

void tAudioMixCore::ApplyParams(tLink* l, const tsMixLinkParams* p) {
  l->value = p->value;
  if (p->flags == l->flags && GainBits(p->gain) == GainBits(l->gain)) return;
  const float oldGain = l->gain;
  l->flags = p->flags;
  l->gain = p->gain;
  float target;
  const uint64_t steady = SteadyState(l->flags, l->gain, &target);
  if (l->state == steady && (steady != kGain || oldGain == l->gain)) return;
  if (InputLive(l->in) && OutputLive(l->out)) {
    if (l->state == kSilent) l->currentGain = 0.0f;
    else if (l->state == kUnity) l->currentGain = 1.0f;
    else if (l->state == kGain) l->currentGain = oldGain;
    l->state = kRamp;
    m_topologyChanged = true;
  } else {
    l->state = steady;
    l->currentGain = target;
  }
}

bool tAudioMixCore::SetLink(tiMixInput* input, tiMixOutput* output, const tsMixLinkParams* params) {
  if (!input || !output) return false;
  tInputNode* in = FindInput(input);
  tOutputNode* out = FindOutput(output);
  if (!in || !out) return false;
  tLink* before;
  tLink* l = FindLink(in, out, &before);
  const bool live = InputLive(in) && OutputLive(out);
  if (!l) {
    l = m_links->New();
    if (!l) return false;
    memset(static_cast<void*>(l), 0, sizeof(*l));
    l->in = in;
    l->out = out;
    l->gain = 1.0f;
    l->inPrev = in->linkTail;
    if (in->linkTail) in->linkTail->inNext = l;
    else in->linkHead = l;
    in->linkTail = l;
    l->outNext = before;
    l->outPrev = before ? before->outPrev : out->linkTail;
    (l->outPrev ? l->outPrev->outNext : out->linkHead) = l;
    (before ? before->outPrev : out->linkTail) = l;
    ++in->linkCount;
    ++out->linkCount;
    if (live) {
      l->state = kRamp;
      l->currentGain = 0.0f;
      m_topologyChanged = true;
    } else {
      l->state = kUnity;
      l->currentGain = 1.0f;
    }
  } else if (l->state == kFadeOut) {
    if (live) {
      float target;
      l->state = SteadyState(l->flags, l->gain, &target);
      l->currentGain = target;
      m_topologyChanged = true;
    } else {
      l->state = kUnity;
      l->currentGain = 1.0f;
    }
  }
  if (params) ApplyParams(l, params);
  return true;
}

bool tAudioMixCore::Unlink(tiMixInput* input, tiMixOutput* output, bool fade) {
  tInputNode* in = input ? FindInput(input) : nullptr;
  tOutputNode* out = output ? FindOutput(output) : nullptr;
  if (!in || !out) return false;
  tLink* l = FindLink(in, out, nullptr);
  if (!l) return false;
  if (fade && l->state != kSilent && InputLive(in) && OutputLive(out)) {
    if (l->state == kUnity) l->currentGain = 1.0f;
    else if (l->state == kGain) l->currentGain = l->gain;
    l->state = kFadeOut;
    m_topologyChanged = true;
  } else {
    FreeLink(l);
  }
  return true;
}

bool tAudioMixCore::GetLink(tiMixInput* input, tiMixOutput* output, tsMixLinkParams* params) {
  tInputNode* in = input ? FindInput(input) : nullptr;
  tOutputNode* out = output ? FindOutput(output) : nullptr;
  if (!in || !out) return false;
  tLink* l = FindLink(in, out, nullptr);
  if (!l || l->state == kFadeOut) return false;
  if (params) *params = {l->flags, l->value, l->gain};
  return true;
}

int tAudioMixCore::GetLinkState(tiMixInput* input, tiMixOutput* output) {
  tInputNode* in = input ? FindInput(input) : nullptr;
  tOutputNode* out = output ? FindOutput(output) : nullptr;
  tLink* l = in && out ? FindLink(in, out, nullptr) : nullptr;
  return l ? int(l->state) : -1;
}

uint32_t tAudioMixCore::CountLiveLinks(tiMixOutput* output, tiMixInput* input, bool* fromInput) {
  *fromInput = false;
  tOutputNode* out = output ? FindOutput(output) : nullptr;
  if (!out) return 0;
  uint32_t count = 0;
  for (tLink* l = out->linkHead; l; l = l->outNext) {
    if (!l->in->input || l->state == kFadeOut) continue;
    ++count;
    if (l->in->input == input) *fromInput = true;
  }
  return count;
}

bool tAudioMixCore::SetMinMixInputs(uint32_t n) {
  if (n != 1 && n != 2) return false;
  m_minMixLinks = uint8_t(n);
  return true;
}

// An end that stopped being live: links of removed ends and fading links go,
// ramps settle.
void tAudioMixCore::CleanUpLinks(tLink* head, bool ofInput) {
  for (tLink* l = head; l;) {
    tLink* next = ofInput ? l->inNext : l->outNext;
    if (!l->in->input || !l->out->output || l->state == kFadeOut) {
      FreeLink(l);
    } else if (l->state == kRamp) {
      float target;
      l->state = SteadyState(l->flags, l->gain, &target);
      l->currentGain = target;
    }
    l = next;
  }
}

void tAudioMixCore::DropWindowState() {
  for (tInputNode* n = m_inHead; n; n = n->next) {
    AudioQuantum_Clear(&n->quantum);
    FreeConversions(n);
  }
  for (tOutputNode* n = m_outHead; n; n = n->next) AudioQuantum_Clear(&n->mixed);
}

void tAudioMixCore::PurgeRemoved() {
  for (tInputNode* n = m_inHead; n;) {
    tInputNode* next = n->next;
    if (!n->input) RemoveInputNode(n);
    n = next;
  }
  for (tOutputNode* n = m_outHead; n;) {
    tOutputNode* next = n->next;
    if (!n->output) RemoveOutputNode(n);
    n = next;
  }
}

bool tAudioMixCore::PushQuantum(const tsMixContext* ctx) {
  const uint64_t t = ctx->time;
  if (m_resyncPending || t - m_windowEnd >= kResyncTicks) {
    m_windowStart = m_windowEnd = t;
    DropWindowState();
    m_resyncPending = false;
    return true;
  }
  if (t - m_windowEnd < m_duration) return false;
  tsMixContext copy = *ctx;
  m_context = &copy;
  do {
    m_windowStart = m_windowEnd;
    m_windowEnd += m_duration;
    copy.time = m_windowEnd;
    m_mixing = true;
    m_removalPending = false;
    InputStep();
    OutputStep();
    m_mixing = false;
    if (m_removalPending) PurgeRemoved();
  } while (t - m_windowEnd >= m_duration);
  m_context = nullptr;
  return true;
}

void tAudioMixCore::InputStep() {
  for (tInputNode* n = m_inHead; n; n = n->next) {
    AudioQuantum_Clear(&n->quantum);
    const bool active = n->input ? n->input->IsActive() : false;
    if (active != n->active) {
      n->active = active;
      m_topologyChanged = true;
      if (!active) CleanUpLinks(n->linkHead, true);
    }
    if (!active) continue;
    uint32_t rate = 0;
    if (n->input->GetQuantum(m_context, m_duration, &n->quantum)) rate = n->quantum->rate;
    if (rate != n->rate) {
      n->rate = rate;
      FreeConversions(n);
      m_topologyChanged = true;
      if (rate == 0) CleanUpLinks(n->linkHead, true);
    }
  }
}

void tAudioMixCore::OutputStep() {
  tScratchStack* stack = m_context->scratch;
  if (!stack) return;
  stack->PushFrame();
  const size_t floats = size_t(m_duration) * 32;
  uint8_t* block = static_cast<uint8_t*>(stack->Alloc(size_t(m_duration) * 256 + 96, 2));
  const size_t arrayBytes = size_t(m_inputCount ? m_inputCount : 1) * 16;
  void* links = stack->Alloc(arrayBytes, 3);
  AudioQuantum** silence = static_cast<AudioQuantum**>(stack->Alloc(sizeof(AudioQuantum*) * kRateSlots, 3));
  tShareBucket* sharing = static_cast<tShareBucket*>(stack->Alloc(sizeof(tShareBucket) * kRateSlots, 3));
  tOutputNode** shareNodes =
      static_cast<tOutputNode**>(stack->Alloc(sizeof(tOutputNode*) * kRateSlots * (m_outputCount + 1), 3));
  if (block && links && silence && sharing && shareNodes) {
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
    m_scratchBuffer = reinterpret_cast<float*>(aligned);
    m_accBuffer = m_scratchBuffer + floats;
    m_linkArray = static_cast<tLink**>(links);
    m_contextArray = reinterpret_cast<uint64_t*>(m_linkArray + (m_inputCount ? m_inputCount : 1));
    for (int i = 0; i < kRateSlots; ++i) {
      silence[i] = nullptr;
      sharing[i].count = 0;
      sharing[i].nodes = shareNodes + size_t(i) * (m_outputCount + 1);
    }
    m_silence = silence;
    m_sharing = sharing;
    m_topologyChangedInWindow = m_topologyChanged;
    m_topologyChanged = false;
    const bool parallel = m_worker && m_activeOutputs >= 4;
    uint32_t active = 0;
    for (tOutputNode* n = m_outHead; n; n = n->next) {
      AudioQuantum_Clear(&n->mixed);
      const bool isActive = n->output ? n->output->IsActive() : false;
      if (isActive != n->active) {
        n->active = isActive;
        m_topologyChanged = true;
        if (!isActive) CleanUpLinks(n->linkHead, false);
      }
      if (!isActive) continue;
      ++active;
      const uint32_t rate = n->output->GetRate();
      if (rate != n->rate) {
        n->rate = rate;
        m_topologyChanged = true;
        if (rate == 0) CleanUpLinks(n->linkHead, false);
      }
      if (rate == 0 || rate >= kRateSlots) continue;
      bool anyFading = false;
      for (tLink* l = n->linkHead; l; l = l->outNext) anyFading |= l->state == kFadeOut;
      MixOutput(n, parallel);
      if (anyFading) {
        for (tLink* l = n->linkHead; l;) {
          tLink* next = l->outNext;
          if (l->state == kFadeOut) FreeLink(l);
          l = next;
        }
      }
    }
    m_activeOutputs = active;
    // Always wait: a worker that brought the count to 0 may not have set the
    // event yet, and must be done with it before the window ends.
    Event_Wait(m_conversionsDone, EVENT_INFINITE);
    for (tOutputNode* n = m_outHead; n; n = n->next) n->recordedLinks = nullptr;
  }
  m_accBuffer = m_scratchBuffer = nullptr;
  m_silence = nullptr;
  m_linkArray = nullptr;
  m_contextArray = nullptr;
  m_sharing = nullptr;
  stack->PopFrame();
}

void tAudioMixCore::MixLink(tLink* l, const float* src, float* dst, size_t n, bool* ramped) {
  switch (l->state) {
    case kGain:
      Samples_Scale(src, dst, n, l->gain);
      break;
    case kFadeOut:
      Samples_Ramp(src, dst, n, l->currentGain, 0.0f);
      *ramped = true;
      break;
    case kRamp: {
      float target;
      uint64_t steady = SteadyState(l->flags, l->gain, &target);
      Samples_Ramp(src, dst, n, l->currentGain, target);
      l->state = steady;
      l->currentGain = target;
      *ramped = true;
      break;
    }
    default:
      memcpy(dst, src, n * sizeof(float));
      break;
  }
}

bool tAudioMixCore::MixOutput(tOutputNode* out, bool parallel) {
  uint32_t count = 0, contexts = 0;
  uint64_t signature = 0;
  for (tLink* l = out->linkHead; l && count < kMaxLinks; l = l->outNext) {
    if (l->state == kSilent || !InputLive(l->in) || !l->in->input) continue;
    m_linkArray[count++] = l;
    signature ^= uint64_t(reinterpret_cast<uintptr_t>(l->in));
    if (l->state == kGain) signature ^= GainBits(l->gain);
    if (l->in->hasContext) m_contextArray[contexts++] = l->in->context;
  }
  const uint32_t rate = out->rate;
  bool ok = true;
  if (count < m_minMixLinks) {
    if (count == 0) {
      if (m_silence[rate]) {
        AudioQuantum_Assign(&out->mixed, m_silence[rate]);
      } else {
        int16_t* z = AudioQuantum_Alloc(&out->mixed, m_context, rate, m_duration);
        if (z) {
          memset(z, 0, out->mixed->count * sizeof(int16_t));
          m_silence[rate] = out->mixed;
        } else {
          ok = false;
        }
      }
    } else {
      tLink* l = m_linkArray[0];
      ok = ConvertInput(l->in, rate, &out->mixed, parallel);
      if (ok && l->state != kUnity) {
        AudioQuantum* conv = out->mixed;
        AudioQuantum_AddRef(conv);
        AudioQuantum* holder = conv;
        const float* src = AudioQuantum_GetFloatData(&holder, m_context);
        float* dst = src ? AudioQuantum_AllocFloat(&out->mixed, m_context, rate, m_duration) : nullptr;
        if (dst) {
          size_t n = out->mixed->count < conv->count ? out->mixed->count : conv->count;
          bool ramped = false;
          MixLink(l, src, dst, n, &ramped);
          if (n < out->mixed->count) memset(dst + n, 0, (out->mixed->count - n) * sizeof(float));
        } else {
          AudioQuantum_Clear(&out->mixed);
          ok = false;
        }
        AudioQuantum_Release(holder);
      }
    }
  } else {
    if (m_topologyChanged || m_topologyChangedInWindow) {
      out->twin = nullptr;
      tShareBucket& bucket = m_sharing[rate];
      for (uint32_t b = 0; b < bucket.count && !out->twin; ++b) {
        tOutputNode* o = bucket.nodes[b];
        if (o->recordedCount != count || o->recordedSignature != signature || !o->recordedLinks) continue;
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i) {
          tLink* a = o->recordedLinks[i];
          tLink* c = m_linkArray[i];
          same = a->in == c->in && a->state == c->state &&
                 (c->state == kUnity || (c->state == kGain && GainBits(a->gain) == GainBits(c->gain)));
        }
        if (same) out->twin = o;
      }
    }
    if (out->twin) {
      AudioQuantum_Assign(&out->mixed, out->twin->mixed);
    } else {
      float* dst = AudioQuantum_AllocFloat(&out->mixed, m_context, rate, m_duration);
      if (!dst) {
        ok = false;
      } else {
        const size_t n = out->mixed->count;
        m_accumulator->Clear(m_accBuffer, n);
        bool ramped = false;
        AudioQuantum* tmp = &AudioQuantum_Null;
        for (uint32_t i = 0; i < count; ++i) {
          tLink* l = m_linkArray[i];
          if (!ConvertInput(l->in, rate, &tmp, parallel)) continue;
          const float* src = AudioQuantum_GetFloatData(&tmp, m_context);
          if (!src) continue;
          size_t m = tmp->count < n ? tmp->count : n;
          if (l->state == kUnity) {
            m_accumulator->AddFloat(m_accBuffer, src, m);
          } else {
            MixLink(l, src, m_scratchBuffer, m, &ramped);
            m_accumulator->AddFloat(m_accBuffer, m_scratchBuffer, m);
          }
        }
        m_accumulator->ToFloat(dst, m_accBuffer, n);
        AudioQuantum_Clear(&tmp);
        if (!ramped) {
          tLink** copy = static_cast<tLink**>(m_context->scratch->Alloc(sizeof(tLink*) * count, 3));
          if (copy) {
            memcpy(copy, m_linkArray, sizeof(tLink*) * count);
            out->recordedLinks = copy;
            out->recordedCount = count;
            out->recordedSignature = signature;
            tShareBucket& bucket = m_sharing[rate];
            if (bucket.count <= m_outputCount) bucket.nodes[bucket.count++] = out;
          }
        }
      }
    }
  }
  if (ok && out->output) out->output->Deliver(m_context, &out->mixed, m_contextArray, contexts);
  return ok;
}

bool tAudioMixCore::ConvertInput(tInputNode* in, uint32_t rate, AudioQuantum** dst, bool parallel) {
  if (in->rate == rate) {
    AudioQuantum_Assign(dst, in->quantum);
    return true;
  }
  tConversionNode* node = in->conversions;
  while (node && node->outRate != rate) node = node->next;
  if (node) {
    if (node->lastUsed == m_windowEnd) {
      AudioQuantum_Assign(dst, node->converted);
      return true;
    }
    if (node->lastUsed != m_windowStart) {
      node->converter.Reset();
      if (node->fractional) {
        float zero = 0.0f;
        if (in->rate < rate) node->carryCount = node->converter.ProcessFloat(&zero, node->carry, 1);
        else {
          node->carry[0] = 0.0f;
          node->carryCount = 1;
        }
      }
    }
  } else {
    node = m_conversions->New();
    if (!node) return false;
    node->next = nullptr;
    node->lastUsed = 0;
    node->outRate = rate;
    node->core = this;
    node->carryCount = 0;
    node->task = nullptr;
    node->pending = &AudioQuantum_Null;
    node->converted = &AudioQuantum_Null;
    node->source = nullptr;
    node->destination = nullptr;
    node->inCount = node->outCount = 0;
    if (!node->converter.SetRates(in->rate, rate)) {
      m_conversions->Delete(node);
      return false;
    }
    const uint64_t a = SampleRate_FromIndex(in->rate), b = SampleRate_FromIndex(rate);
    node->fractional = (m_duration * a) % 80000 != 0 || (m_duration * b) % 80000 != 0;
    node->task = new (std::nothrow) tConversionTask(node);
    node->next = in->conversions;
    in->conversions = node;
  }
  if (!Convert(node, in, dst, parallel)) return false;
  AudioQuantum_Assign(&node->converted, *dst);
  node->lastUsed = m_windowEnd;
  return true;
}

bool tAudioMixCore::Convert(tConversionNode* node, tInputNode* in, AudioQuantum** dst, bool parallel) {
  const float* src = AudioQuantum_GetFloatData(&in->quantum, m_context);
  if (!src) return false;
  const uint32_t nIn = uint32_t(in->quantum->count);
  uint64_t rem;
  uint32_t nOut = uint32_t(AudioQuantum_ConvertCount(nIn, in->rate, node->outRate, &rem));
  if (node->fractional && node->carryCount > 0) ++nOut;
  float* out = AudioQuantum_AllocFloatSamples(dst, m_context, node->outRate, nOut);
  if (!out) return false;
  if (node->fractional) {
    uint32_t k = node->carryCount < nOut ? node->carryCount : nOut;
    memcpy(out, node->carry, k * sizeof(float));
    node->carryCount = 0;
    uint32_t p = node->converter.ProcessFloat(src, m_scratchBuffer, nIn);
    uint32_t take = p < nOut - k ? p : nOut - k;
    memcpy(out + k, m_scratchBuffer, take * sizeof(float));
    if (k + take < nOut) memset(out + k + take, 0, (nOut - k - take) * sizeof(float));
    if (k + p > nOut) {
      uint32_t extra = k + p - nOut;
      if (extra > kMaxCarry) extra = kMaxCarry;
      memcpy(node->carry, m_scratchBuffer + p - extra, extra * sizeof(float));
      node->carryCount = extra;
    }
    return true;
  }
  if (parallel && node->task) {
    AudioQuantum* fresh = *dst;
    *dst = node->pending;
    node->pending = fresh;
    node->source = src;
    node->destination = fresh->floatSamples;
    node->inCount = nIn;
    node->outCount = nOut;
    if (__atomic_add_fetch(&m_pending, 1, __ATOMIC_ACQ_REL) == 1) Event_Reset(m_conversionsDone);
    m_worker->Post(node->task, 0);
    return true;
  }
  node->converter.ProcessFloat(src, out, nIn);
  return true;
}
