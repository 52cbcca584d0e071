// Engine-wide HX functions.

#include <srtp2/srtp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/hx_frame.h"
#include "engine/transport/dtls/dtls_keys.h"

namespace {

// The SRTP library is the process's: made ready once, left up for the
// RTP layer and any other engine of the process.
bool SrtpReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = srtp_init() == srtp_err_status_ok; });
  return ready;
}

void ExitProcessEngine() {
  hx::tContextScope scope(&hx::Process());
  HX_Exit();
}

}  // namespace

// The recording converter (the media recording library, linked with this one).
int BrtpConverter_Execute(const _HX_tBRTPConverterParams* params);

extern "C" {

HX_RESULT HX_Init(void) {
  hx::tContext& ctx = hx::Current();
  tAutoLock init(ctx.initLock);
  tAutoLock hold(ctx.lock);
  if (ctx.engine) return HX_OK;
  // The TLS library in use locks for itself: nothing to install.
  if (!ctx.srtpReady) {
    if (!SrtpReady()) return HX_E_SRTP_INIT;
    ctx.srtpReady = true;
  }
  VoiceVideoEngine* engine = new (std::nothrow) VoiceVideoEngine(&ctx);
  if (!engine) return HX_E_OUT_OF_MEMORY;
  HX_RESULT code = engine->Open(VoiceVideoEngine::kOpenVoice | VoiceVideoEngine::kOpenVideo);
  if (code != HX_OK) {
    delete engine;
    return code;
  }
  ctx.engine = engine;
  // The process's engine is closed at exit even when the application does
  // not call HX_Exit: its threads must not outlive the statics they use.
  static std::once_flag once;
  if (&ctx == &hx::Process()) std::call_once(once, [] { atexit(ExitProcessEngine); });
  return HX_OK;
}

HX_RESULT HX_Exit(void) {
  hx::tContext& ctx = hx::Current();
  tAutoLock init(ctx.initLock);
  VoiceVideoEngine* engine;
  {
    // Taken out under the engine lock, destroyed after it: closing waits for
    // the engine's threads, and a notification handler on "HX:NC" may be
    // waiting for the lock in an HX call (it then finds no engine).
    tAutoLock hold(ctx.lock);
    engine = ctx.engine;
    ctx.engine = nullptr;
  }
  if (!engine) return HX_OK;
  delete engine;
  tAutoLock hold(ctx.lock);
  ctx.srtpReady = false;
  return HX_OK;
}

HX_RESULT HX_GetVersion(char* buffer, uint32_t size) {
  HX_ENGINE();
  HX_REQUIRE(buffer);
  return engine->GetVersion(buffer, size);
}

HX_RESULT HX_GetLogLevel(uint32_t* level) {
  HX_REQUIRE(level);
  *level = hx::Current().logLevel.load();
  return HX_OK;
}

HX_RESULT HX_SetLogLevel(uint32_t level) {
  hx::tContext& ctx = hx::Current();
  ctx.logLevel.store(level);
  tAutoLock hold(ctx.lock);
  if (ctx.engine) ctx.engine->SetLogLevel(level);
  return HX_OK;
}

HX_RESULT HX_GetLogPath(char* buffer, uint32_t size) {
  HX_REQUIRE(buffer);
  char path[tLogObjects::kMaxPath];
  if (!tLogObjects::GetPath(path, sizeof path)) return HX_E_FAIL;
  size_t n = strlen(path);
  if (n + 1 >= size) return HX_E_FAIL;
  memcpy(buffer, path, n + 1);
  return HX_OK;
}

HX_RESULT HX_SetLogPath(const char* path) {
  if (!tLogObjects::SetPath(path)) return HX_E_FAIL;
  hx::tContext& ctx = hx::Current();
  tAutoLock hold(ctx.lock);
  if (ctx.engine) ctx.engine->SetLogPath(path);
  return HX_OK;
}

HX_RESULT HX_GetSampleTrace(uint8_t* on) {
  HX_ENGINE();
  HX_REQUIRE(on);
  *on = engine->GetSampleTrace();
  return HX_OK;
}

HX_RESULT HX_SetSampleTrace(uint8_t on) {
  HX_ENGINE();
  return engine->SetSampleTrace(on != 0);
}

HX_RESULT HX_SetNotificationHandler(HX_NotificationHandler handler, void* user) {
  HX_ENGINE();
  engine->GetNotifications()->SetHandler(handler, user);
  return HX_OK;
}

HX_RESULT HX_MakePrivateKey(char* buffer, int32_t size, uint32_t* length) {
  HX_REQUIRE(buffer && length);
  if (size < 0) return HX_E_BAD_ARGUMENT;
  return Norvan::Dtls_MakePrivateKey(buffer, uint32_t(size), length) ? HX_OK : HX_E_FAIL;
}

HX_RESULT HX_MakeCertificate(const char* key, int32_t keyLength, int32_t digest, char* buffer, int32_t size,
                             uint32_t* length) {
  HX_REQUIRE(key && buffer && length);
  if (size < 0 || keyLength < 0) return HX_E_BAD_ARGUMENT;
  return Norvan::Dtls_MakeCertificate(digest, key, uint32_t(keyLength), buffer, uint32_t(size), length) ? HX_OK : HX_E_FAIL;
}

HX_RESULT HX_BRTPConverter_Run(_HX_tBRTPConverterParams* params) {
  HX_REQUIRE(params);
  return HX_RESULT(BrtpConverter_Execute(params));
}

HX_RESULT HX_CV_GetParams(void*) { return HX_E_NOT_AVAILABLE; }
HX_RESULT HX_CV_SetParams(void*) { return HX_E_NOT_AVAILABLE; }

}  // extern "C"
