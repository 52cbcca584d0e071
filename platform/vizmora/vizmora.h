#pragma once

// The avatar library's C entry points, as this system calls them. The library
// is loaded at run time ("libvizmora.so"); nothing here links against it.
// Every call answers a signed 32-bit result, negative on failure.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* SV_CTX;
typedef void* SV_AVATAR;
typedef void* SV_IMAGE;

// One parameter: the library writes result (negative = refused).
typedef struct SV_PARAM {
  int32_t id;
  int32_t reserved;
  uint64_t value;  // number or pointer
  int32_t result;
  int32_t reserved2;
} SV_PARAM;

typedef struct SV_PARAM_LIST {
  uint32_t count;
  SV_PARAM* items;
} SV_PARAM_LIST;

// Parameter 8: the audio sample record; bits per sample at byte 8.
typedef struct SV_AUDIO_FORMAT {
  uint32_t reserved[2];
  uint32_t bitsPerSample;
  uint32_t reserved2[5];
} SV_AUDIO_FORMAT;

typedef void (*SV_LOG_FUNC)(int32_t level, const char* text, int32_t length, void* user);
// Parameter 43: receives the rendered picture during svProcessVideoData.
typedef void (*SV_RESULT_FUNC)(const void* bytes, int32_t length, void* user);

enum {
  SV_PARAM_BACKGROUND_COLOUR = 0,
  SV_PARAM_BACKGROUND_IMAGE = 1,
  SV_PARAM_AVATAR = 2,
  SV_PARAM_VALUE = 3,
  SV_PARAM_START_5 = 5,
  SV_PARAM_START_6 = 6,
  SV_PARAM_AUDIO_RATE = 7,
  SV_PARAM_AUDIO_FORMAT = 8,
  SV_PARAM_VIDEO_FORMAT = 10,
  SV_PARAM_WIDTH = 12,
  SV_PARAM_HEIGHT = 13,
  SV_PARAM_OUT_FORMAT = 25,
  SV_PARAM_OUT_WIDTH = 27,
  SV_PARAM_OUT_HEIGHT = 28,
  SV_PARAM_QUALITY = 37,
  SV_PARAM_DEBUG = 38,
  SV_PARAM_RESULT_FUNC = 43,
  SV_PARAM_RESULT_USER = 44,
  SV_PARAM_FAST = 53
};

// Video pixel formats of parameters 10 and 25.
enum { SV_FORMAT_OTHER = -1, SV_FORMAT_RGB24 = 0, SV_FORMAT_RGB32 = 1, SV_FORMAT_I420 = 2 };

typedef int32_t (*svSetLoggerFunction_t)(SV_LOG_FUNC callback, void* user, int32_t level);
typedef int32_t (*svInitLibrary_t)(void);
typedef int32_t (*svDoneLibrary_t)(void);
typedef int32_t (*svCreateCtx_t)(SV_CTX* context);
typedef int32_t (*svDestroyCtx_t)(SV_CTX context);
typedef int32_t (*svCreateAvatarCtx_t)(const void* bytes, size_t length, SV_AVATAR* avatar);
typedef int32_t (*svDestroyAvatarCtx_t)(SV_AVATAR avatar);
typedef int32_t (*svCreateImageCtx_t)(const void* bytes, size_t length, SV_IMAGE* image);
typedef int32_t (*svDestroyImageCtx_t)(SV_IMAGE image);
typedef int32_t (*svSetParameters_t)(SV_CTX context, SV_PARAM_LIST* list);
typedef int32_t (*svGetParameters_t)(SV_CTX context, SV_PARAM_LIST* list);
typedef int32_t (*svGetPreviewImage_t)(SV_AVATAR avatar, void** bytes, size_t* length);
typedef int32_t (*svFreePreviewImage_t)(void* bytes);
typedef int32_t (*svProcessAudioData_t)(SV_CTX context, const void* samples, size_t length, size_t* consumed);
typedef int32_t (*svProcessVideoData_t)(SV_CTX context, const void* pixels, size_t length, void* record);
typedef int32_t (*svGetVersion_t)(char* buffer, size_t length);

#ifdef __cplusplus
}  // extern "C"
#endif
