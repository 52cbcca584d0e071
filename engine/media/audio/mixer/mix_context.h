#pragma once

#include <stdint.h>

class tiAllocator;
class tScratchStack;

// What the owner of a mixing core hands to every input and output for one
// window: its time, the allocator of the window's quanta and scratch memory.
struct tsMixContext {
  uint64_t time;  // ticks of 1/8000 s
  tiAllocator* allocator;
  tScratchStack* scratch;
  uint64_t reserved;
};
