#pragma once

// A place in the audio flow where registered callbacks see every block,
// with speech detection at 8 kHz run once per block when any asks for it.
// Ids 1-5 belong to the audio thread, 6 and 7 to each voice channel.

#include <stdint.h>

#include "engine/base/system/lock_object.h"

class tSampleRateConverter;
class tSpeechDetector;

struct _HX_tAudioDataHookParams {
  int32_t hookId;
  uint64_t source;
  void* userData;
  int32_t flags;    // 2 from the caller; bit 4 once detection ran
  uint32_t rate;    // rate index
  int32_t format;   // 0 16-bit, else float in [-1, 1]
  uint32_t count;
  void* samples;
  uint32_t result;  // OR of the detector's results (with flags bit 4)
};

typedef void (*HX_tAudioDataHook)(_HX_tAudioDataHookParams* params);

enum : int32_t { kHookWantsSpeech = 4, kHookSpeechDone = 4 };

class tAudioHookPoint {
 public:
  tAudioHookPoint(void* owner, int32_t hookId);
  virtual bool Register(HX_tAudioDataHook callback, void* userData, int32_t flags);
  virtual bool Unregister(HX_tAudioDataHook callback, void* userData);
  virtual ~tAudioHookPoint();
  tAudioHookPoint(const tAudioHookPoint&) = delete;
  tAudioHookPoint& operator=(const tAudioHookPoint&) = delete;

  void Process(_HX_tAudioDataHookParams* record);
  // The cheap unlocked test the audio thread makes before Process.
  bool HasCallbacks() const { return __atomic_load_n(&m_head, __ATOMIC_ACQUIRE) != nullptr; }
  int32_t GetFlagUnion();
  void* GetOwner() const { return m_owner; }
  bool HasDetector();

 private:
  struct tEntry {
    tEntry *prev, *next;
    HX_tAudioDataHook callback;
    void* userData;
    int32_t flags;
  };
  void Detect(_HX_tAudioDataHookParams* record);
  void DropDetection();

  void* m_owner;
  int32_t m_id;
  tCriticalSection m_lock;
  tEntry* m_head = nullptr;
  tEntry* m_tail = nullptr;
  int32_t m_union = 0;
  uint32_t m_conversionRate = 0;
  tSampleRateConverter* m_converter = nullptr;
  tSpeechDetector* m_detector = nullptr;
};
