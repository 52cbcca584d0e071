#pragma once

// Process-wide objects that the first user creates and the last destroys.
//
//   if (SharedInstance_AddRef(&users)) { create; SharedInstance_Unlock(&users); }
//   ...
//   if (SharedInstance_Release(&users)) { destroy; SharedInstance_Unlock(&users); }
//
// While one caller creates or destroys, every other AddRef/Release of any
// shared instance waits.

#include <stdint.h>

int SharedInstance_AddRef(volatile int32_t* counter);
int SharedInstance_Release(volatile int32_t* counter);
void SharedInstance_Unlock(volatile int32_t* counter);
