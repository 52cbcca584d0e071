#pragma once

// Mixing core: inputs, outputs and gain links between them on a time axis
// of whole quanta. Each window pulls one quantum from every input, converts
// it to the rates the outputs want (once per rate), mixes with ramps for
// changing links and a soft limiter, and delivers to every output. Outputs
// that hear the same inputs at the same gains share one mix.
//
// No lock inside: the owner serialises every call. Inputs and outputs are
// called from PushQuantum and may remove themselves there.

#include <stddef.h>
#include <stdint.h>

#include <unordered_map>

#include "engine/base/system/system_layer.h"
#include "engine/media/audio/mixer/mix_interfaces.h"

class tSoftLimitMixer;

class tAudioMixCore {
 public:
  struct tLink;
  struct tInputNode;
  struct tOutputNode;
  struct tConversionNode;

  // duration: ticks per quantum (80 for 10 ms). worker may be null: then
  // conversions run in place.
  tAudioMixCore(tiMixWorker* worker, uint64_t duration);
  ~tAudioMixCore();
  tAudioMixCore(const tAudioMixCore&) = delete;
  tAudioMixCore& operator=(const tAudioMixCore&) = delete;

  void Clear();
  bool AddInput(tiMixInput* input);
  bool AddOutput(tiMixOutput* output);
  bool RemoveInput(tiMixInput* input);
  bool RemoveOutput(tiMixOutput* output);
  bool SetLink(tiMixInput* input, tiMixOutput* output, const tsMixLinkParams* params);
  bool Unlink(tiMixInput* input, tiMixOutput* output, bool fade);
  bool GetLink(tiMixInput* input, tiMixOutput* output, tsMixLinkParams* params);
  bool PushQuantum(const tsMixContext* ctx);
  bool SetMinMixInputs(uint32_t n);

  uint64_t GetWindowStart() const { return m_windowStart; }
  uint64_t GetWindowEnd() const { return m_windowEnd; }
  uint32_t GetInputCount() const { return m_inputCount; }
  uint32_t GetOutputCount() const { return m_outputCount; }
  uint64_t GetDuration() const { return m_duration; }
  // Link state as the next window will mix it (0 silent .. 4 fading out), -1 none.
  int GetLinkState(tiMixInput* input, tiMixOutput* output);
  // Links into output that are not fading out; *fromInput tells whether one
  // of them comes from input.
  uint32_t CountLiveLinks(tiMixOutput* output, tiMixInput* input, bool* fromInput);

 private:
  template <typename T>
  struct tPool;

  tInputNode* FindInput(tiMixInput* input) const;
  tOutputNode* FindOutput(tiMixOutput* output) const;
  tLink* FindLink(tInputNode* in, tOutputNode* out, tLink** insertBefore) const;
  static bool InputLive(const tInputNode* n);
  static bool OutputLive(const tOutputNode* n);
  void ApplyParams(tLink* link, const tsMixLinkParams* p);
  void FreeLink(tLink* link);
  void RemoveInputNode(tInputNode* n);
  void RemoveOutputNode(tOutputNode* n);
  void FreeConversions(tInputNode* n);
  void CleanUpLinks(tLink* head, bool ofInput);
  void InputStep();
  void OutputStep();
  bool MixOutput(tOutputNode* out, bool parallel);
  bool ConvertInput(tInputNode* in, uint32_t rate, AudioQuantum** dst, bool parallel);
  bool Convert(tConversionNode* node, tInputNode* in, AudioQuantum** dst, bool parallel);
  void MixLink(tLink* link, const float* src, float* dst, size_t n, bool* ramped);
  void PurgeRemoved();
  void DropWindowState();
  friend struct tConversionTask;
  void OnTaskDone();

  tPool<tLink>* m_links;
  tPool<tConversionNode>* m_conversions;
  tPool<tInputNode>* m_inputNodes;
  tPool<tOutputNode>* m_outputNodes;
  uint64_t m_duration;
  uint64_t m_windowStart = 0, m_windowEnd = 0;
  uint32_t m_inputCount = 0, m_outputCount = 0;
  // Node of each input and output still registered, for lookups that do
  // not walk the lists.
  std::unordered_map<const tiMixInput*, tInputNode*> m_inIndex;
  std::unordered_map<const tiMixOutput*, tOutputNode*> m_outIndex;
  tInputNode* m_inHead = nullptr;
  tInputNode* m_inTail = nullptr;
  tOutputNode* m_outHead = nullptr;
  tOutputNode* m_outTail = nullptr;
  tSoftLimitMixer* m_accumulator;
  bool m_resyncPending = true;
  bool m_topologyChanged = true;
  tsMixContext* m_context = nullptr;
  float* m_accBuffer = nullptr;
  float* m_scratchBuffer = nullptr;
  AudioQuantum** m_silence = nullptr;  // per rate index
  tLink** m_linkArray = nullptr;
  uint64_t* m_contextArray = nullptr;
  struct tShareBucket {
    uint32_t count;
    tOutputNode** nodes;
  };
  tShareBucket* m_sharing = nullptr;
  bool m_mixing = false;
  bool m_removalPending = false;
  bool m_topologyChangedInWindow = false;
  uint8_t m_minMixLinks = 2;
  uint32_t m_activeOutputs = 0;
  tiMixWorker* m_worker;
  Event_Handle m_conversionsDone;
  volatile int32_t m_pending = 0;
};
