#pragma once
// The slot of one channel thread ("HX:<name>:E" or "HX:<name>:S"): its stop
// event and handle.

#include "engine/base/system/system_layer.h"
#include "engine/media/core/channel/media_channel.h"

class tEngineChannel::tThreadSlot {
 public:
  tThreadSlot() : stop(Event_Create(1, 0)) {}
  ~tThreadSlot() { Event_Destroy(stop); }
  tEngineChannel* owner = nullptr;
  char letter = 0;
  Event_Handle stop;
  Thread_Handle handle{};
  bool running = false;
};
