#pragma once
// The engine port's one-to-one calls: placing, answering, ending, muting
// and their statistics.

#include <QString>

struct EngineCall {
  unsigned id = 0;
  QString peer;
  QString displayName;
  unsigned status = 0;  // 1 calling, 2 ringing, 3 talking, 4 held, 5 muted
  bool video = false;   // the call was offered with video
};

class EngineCallsEvents {
 public:
  virtual ~EngineCallsEvents() = default;
  virtual void onCallCreated(unsigned id) = 0;
  virtual void onCallIncoming(unsigned id) = 0;
  virtual void onIncomingCallCancelled(unsigned id) = 0;
  // status: the SIP status code that refused the call, 0 when none.
  virtual void onCallFailed(unsigned id, unsigned reason, int status = 0) = 0;
  virtual void onCallConnected(unsigned id) = 0;
  virtual void onCallEnded(unsigned id) = 0;
  // The outcome of mute() and of a hold, with the call manager's result code.
  virtual void onMuteResult(unsigned id, bool mute, int result) = 0;
  virtual void onHoldResult(unsigned id, bool hold, int result) = 0;
};

class EngineCallsPort {
 public:
  virtual ~EngineCallsPort() = default;
  virtual int call(const QString& peer, bool video) = 0;
  virtual int accept(unsigned id, bool video) = 0;
  virtual int close(unsigned id) = 0;
  // Stops (or resumes) sending the call's own sound and picture.
  virtual int mute(unsigned id, bool on) = 0;
  virtual bool callInfo(unsigned id, EngineCall& out) = 0;
  // The bit rate the call's voice stream sends, in bit/s.
  virtual int voiceBitrate(unsigned id, unsigned& bitsPerSecond) = 0;
};
