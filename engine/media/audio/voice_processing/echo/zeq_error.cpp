#include "engine/media/audio/voice_processing/echo/zeq_types.h"

// One error word per thread: cancellers on different threads never see each
// other's results, and a call's result is read on the thread that made it.
static thread_local int32_t gZeqLastError = ZEQ_ERR_NONE;

int32_t ZEQ_GetLastError(void) { return gZeqLastError; }
void ZEQ_SetLastError(int32_t error) { gZeqLastError = error; }
