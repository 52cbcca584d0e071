#pragma once
// The slot of one channel thread ("HX:<name>:E" or "HX:<name>:S"): its stop
// and wake events and handle.

#include "engine/base/system/system_layer.h"
#include "engine/media/core/channel/media_channel.h"

class tEngineChannel::tThreadSlot {
 public:
  tThreadSlot() : stop(Event_Create(1, 0)), wake(Event_Create(0, 0)) {}
  ~tThreadSlot() {
    Event_Destroy(stop);
    Event_Destroy(wake);
  }
  tEngineChannel* owner = nullptr;
  char letter = 0;
  Event_Handle stop;
  Event_Handle wake;  // auto-reset: work queued for the thread
  Thread_Handle handle{};
  bool running = false;
};
