/*
 * Wraps the controller and the sync layer behind one instance and decides which messages it
 * answers itself and which it forwards. Audio goes to the sync layer, while parameters, queries
 * and most messages go to the controller. The instance keeps its own mute flags, capture rate and
 * mode, because muting changes what the controller runs without changing what the caller is told.
 * Timing-related messages reset the sync layer before the controller hears of them. Results are
 * reported through the last-error value.
 */
#include "engine/media/audio/voice_processing/echo/zeq.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_controller.h"
#include "engine/media/audio/voice_processing/echo/zeq_sync.h"

using zeq::ZeqCtl;
using zeq::ZeqSync;

struct ZEQ_tInstance {
  ZEQ_tAllocator alloc;
  ZEQ_tLogSink log;
  int32_t captureRate;
  bool outputMuted;
  bool inputMuted;
  // The mode the caller believes is set. While the output is muted it differs from the
  // controller's, which has been switched to mode 5.
  int32_t savedMode;
  ZeqCtl* controller;
  ZeqSync* sync;
};

namespace {

constexpr int kLogLevel = 3;

void LogLine(ZEQ_tInstance* z, const char* format, ...) {
  if (!z->log.write || kLogLevel > z->log.level) return;
  char text[256] = "ZEQ: ";
  va_list args;
  va_start(args, format);
  // Writing starts at offset 5, over the terminator that follows the five-character prefix; longer
  // text is cut to fit and still terminated.
  vsnprintf(text + 5, sizeof(text) - 5, format, args);
  va_end(args);
  z->log.write(z->log.user, text);
}

// The text passes through "%s", so a percent sign in it is not taken as a format.
void SyncLog(void* context, const char* text) { LogLine(static_cast<ZEQ_tInstance*>(context), "%s", text); }

}  // namespace

// Builds the instance in layers and unwinds them in reverse on failure. The zero fill matters:
// without a log sink, write stays null, which LogLine tests.
ZEQ_tInstance* ZEQ_Create(const ZEQ_tCreateParams* params) {
  if (!params || !params->allocator || !params->allocator->alloc || !params->allocator->free) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  void* mem = params->allocator->alloc(sizeof(ZEQ_tInstance), 0);
  if (!mem) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  memset(mem, 0, sizeof(ZEQ_tInstance));
  ZEQ_tInstance* z = static_cast<ZEQ_tInstance*>(mem);
  z->alloc = *params->allocator;
  if (params->logSink) z->log = *params->logSink;
  z->controller = zeq::ZeqCtl_Create(params);
  if (!z->controller) {
    // The error is read before the caller's free function runs and set again afterwards, so the
    // controller's reason is the one reported.
    const int32_t err = ZEQ_GetLastError();
    z->alloc.free(z);
    ZEQ_SetLastError(err);
    return nullptr;
  }
  z->sync = ZeqSync_Create(z->controller);
  if (!z->sync) {
    zeq::ZeqCtl_Destroy(z->controller);
    z->alloc.free(z);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  const ZEQ_tPcmTrace* t = params->pcmTrace;
  ZeqSync_SetTrace(z->sync, {t ? t->flags : 0, t ? t->user : nullptr, t ? t->write : nullptr, z, SyncLog});
  z->captureRate = params->format->captureRate;
  z->savedMode = params->format->mode;
  ZeqSync_Reset(z->sync, z->captureRate, 1);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return z;
}

void ZEQ_Destroy(ZEQ_tInstance* z) {
  if (!z) return;
  // The sync layer was created on the controller, so it goes first. The allocator is copied out
  // because it lives inside the block being freed.
  ZeqSync_Destroy(z->sync);
  zeq::ZeqCtl_Destroy(z->controller);
  const ZEQ_tAllocator a = z->alloc;
  a.free(z);
}

void ZEQ_ProcessCapture(ZEQ_tInstance* z, int16_t* samples, int32_t count, int32_t delayMs, int32_t skew) {
  // A muted input leaves the samples as they came.
  if (!z || z->inputMuted) return;
  ZeqSync_Process(z->sync, samples, count, delayMs, skew);
}

int32_t ZEQ_GetCaptureDelay(ZEQ_tInstance* z) {
  if (!z || z->inputMuted) return 0;
  return z->sync->OutputLead() + ZeqCtl_CaptureDelay(z->controller);
}

void ZEQ_PushPlayback(ZEQ_tInstance* z, const int16_t* samples, int32_t count) {
  if (!z) return;
  // Playback is still passed on while the input is muted; the flag tells the sync layer so.
  ZeqSync_PushPlayback(z->sync, samples, count, z->inputMuted);
}

// A case that breaks goes on to the controller at the end; one that returns is finished here.
// Cases with a null argument that break are still forwarded.
void ZEQ_SendMessage(ZEQ_tInstance* z, int32_t message, void* arg) {
  if (!z) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  ZeqCtl* c = z->controller;
  switch (message) {
    case ZEQ_MSG_RE_SYNCH:
      LogLine(z, "ZEQ_MSG_RE_SYNCH");
      ZeqSync_Reset(z->sync, z->captureRate, 0);
      break;
    case ZEQ_MSG_RESTART:
      LogLine(z, "ZEQ_MSG_RESTART");
      // Restarts at the rate the sync layer is running at, whereas RE_SYNCH uses the stored
      // capture rate.
      ZeqSync_Reset(z->sync, z->sync->Rate(), 0);
      break;
    case ZEQ_MSG_MODE_GET:
      if (z->outputMuted) {
        if (arg) *static_cast<int32_t*>(arg) = z->savedMode;
        ZEQ_SetLastError(ZEQ_ERR_NONE);
        return;
      }
      break;
    case ZEQ_MSG_MODE_SET:
      if (!arg) break;
      z->savedMode = static_cast<ZEQ_tModeSet*>(arg)->mode;
      // While the output is muted a new mode is remembered and applied at unmute. Mode 4 is the
      // exception and goes through at once.
      if (z->outputMuted && z->savedMode != 4) {
        LogLine(z, "ZEQ_MSG_MODE_SET: intercepting new mode %i", z->savedMode);
        ZEQ_SetLastError(ZEQ_ERR_NONE);
        return;
      }
      break;
    case ZEQ_MSG_MIC_SAMPLING_RATE_SET:
      if (!arg) break;
      z->captureRate = *static_cast<int32_t*>(arg);
      LogLine(z, "ZEQ_MSG_MIC_SAMPLING_RATE_SET: %i", z->captureRate);
      ZeqSync_Reset(z->sync, z->captureRate, 0);
      break;
    case ZEQ_MSG_PCM_TRACING_SET:
      if (arg) ZeqSync_SetTraceFlags(z->sync, *static_cast<int32_t*>(arg));
      break;
    case ZEQ_MSG_INPUT_DEVICE_MUTED: {
      const bool muted = arg && *static_cast<uint8_t*>(arg) != 0;
      // Acting on changes alone makes repeated messages harmless. A null argument counts as not
      // muted.
      if (muted != z->inputMuted) {
        LogLine(z, "ZEQ_MSG_INPUT_DEVICE_MUTED: %i (was %i)", int(muted), int(z->inputMuted));
        z->inputMuted = muted;
        ZeqSync_Reset(z->sync, z->captureRate, 0);
        ZeqCtl_Dispatch(c, ZEQ_MSG_RESTART, nullptr);
      }
      ZEQ_SetLastError(ZEQ_ERR_NONE);
      return;
    }
    case ZEQ_MSG_OUTPUT_DEVICE_MUTED: {
      const bool muted = arg && *static_cast<uint8_t*>(arg) != 0;
      // Without this test a second mute message would read back mode 5 and save it over the
      // caller's mode.
      if (muted != z->outputMuted) {
        LogLine(z, "ZEQ_MSG_OUTPUT_DEVICE_MUTED: %i (was %i)", int(muted), int(z->outputMuted));
        if (muted) {
          int32_t mode = 0;
          // The mode has to be fetched before mode 5 replaces it. Both requests go straight to the
          // controller, past the interception of MODE_SET above.
          ZeqCtl_Dispatch(c, ZEQ_MSG_MODE_GET, &mode);
          z->savedMode = mode;
          ZEQ_tModeSet set = {5, nullptr};
          ZeqCtl_Dispatch(c, ZEQ_MSG_MODE_SET, &set);
        } else {
          ZEQ_tModeSet set = {z->savedMode, nullptr};
          ZeqCtl_Dispatch(c, ZEQ_MSG_MODE_SET, &set);
        }
        z->outputMuted = muted;
        ZeqSync_Reset(z->sync, z->captureRate, 0);
        ZeqCtl_Dispatch(c, ZEQ_MSG_RESTART, nullptr);
      }
      ZEQ_SetLastError(ZEQ_ERR_NONE);
      return;
    }
    case ZEQ_MSG_SETDELAY: {
      const int32_t delay = arg ? *static_cast<int32_t*>(arg) : 0;
      LogLine(z, "ZEQ_MSG_SETDELAY: %d", delay);
      // The sync layer receives just the kind of reset, 2 for a nonzero delay and 1 for zero; the
      // amount itself is not passed.
      ZeqSync_Reset(z->sync, z->captureRate, delay != 0 ? 2 : 1);
      ZeqCtl_Dispatch(c, ZEQ_MSG_RESTART, nullptr);
      return;
    }
    default:
      // Numbers 22 to 24 have their own cases, so anything else outside 0 to 21 ends here without
      // an error.
      if (message < 0 || message > 21) {
        ZEQ_SetLastError(ZEQ_ERR_NONE);
        return;
      }
      break;
  }
  ZeqCtl_Dispatch(c, message, arg);
}

void ZEQ_Query(ZEQ_tInstance* z, int32_t query, void* out) {
  if (!z || !out || query < 0 || query > 7) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  ZeqCtl_Query(z->controller, query, out);
}

void ZEQ_GetPlaybackLevels(ZEQ_tInstance* z, float* speech, float* noise) {
  if (!z || !speech || !noise) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  ZeqCtl_PlaybackLevels(z->controller, speech, noise);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
}

void ZEQ_GetParams(ZEQ_tInstance* z, int32_t module, void* record, int32_t size, int32_t modeIndex) {
  if (!z) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  // Other modules are ignored and the last error stays as it was.
  if (module != ZEQ_MODULE_AEC && module != ZEQ_MODULE_AGC) return;
  ZeqCtl_GetParams(z->controller, module, record, size, modeIndex);
}

void ZEQ_SetParams(ZEQ_tInstance* z, int32_t module, const void* record, int32_t size, int32_t modeIndex) {
  if (!z) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  if (module != ZEQ_MODULE_AEC && module != ZEQ_MODULE_AGC) return;
  ZeqCtl_SetParams(z->controller, module, record, size, modeIndex);
}
