/*
 * Hands each decoded DTMF event to the callback, copying the function and its user pointer
 * together under the lock.
 */
#pragma once
// The listener that passes the decoder's DTMF events to the application's
// callback.

#include <cstdint>

#include "engine/base/system/lock_object.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/voice/dtmf/dtmf_receiver.h"

class tEngineChannel::tDtmfListener : public tiDtmfEventSink {
 public:
  void OnDtmf(RTP_Handle source, int digit, int state) override {
    tChannelDtmfFn fn;
    void* user;
    {
      tAutoLock hold(lock);
      fn = callback;
      user = this->user;
    }
    // Called with the lock released, so a slow callback does not hold up a thread changing the
    // fields.
    if (fn) fn(user, reinterpret_cast<uint64_t>(source), EventCharacter(digit), state);
  }
  static uint16_t EventCharacter(int event) {
    // Event 11 gives '#', 16 gives 'F'.
    static const char kChars[] = "0123456789*#ABCDF";
    if (event >= 0 && event <= 16) return static_cast<uint16_t>(kChars[event]);
    if (event == 256) return 'P';
    return 0xffff;
  }
  tCriticalSection lock;
  tChannelDtmfFn callback = nullptr;
  void* user = nullptr;
};
