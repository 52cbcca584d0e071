/*
 * Passes the agent's call requests to the engine's manager and returns its result codes as they
 * come; once stop() has cleared manager_, they answer kStopped, or false for callInfo, without
 * touching the engine.
 */
#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::call(const QString& peer, bool video) {
  return manager_ ? manager_->Call(peer.toUtf8().constData(), video) : kStopped;
}

int CallManagerPort::accept(unsigned id, bool video) {
  return manager_ ? manager_->Accept(id, video, false) : kStopped;
}
int CallManagerPort::close(unsigned id) { return manager_ ? manager_->Close(id) : kStopped; }
int CallManagerPort::mute(unsigned id, bool on) { return manager_ ? manager_->Mute(id, on) : kStopped; }

bool CallManagerPort::callInfo(unsigned id, EngineCall& out) {
  if (!manager_) return false;
  Tandemo::tCallInfo info;
  // This call answers true for success, where the integer ones answer 0; on false, out keeps its
  // old values.
  if (!manager_->GetCallInfoById(id, info)) return false;
  out.id = info.id;
  out.peer = text(info.peerId);
  out.displayName = text(info.displayName);
  out.status = info.status;
  out.video = info.video;
  return true;
}

int CallManagerPort::voiceBitrate(unsigned id, unsigned& bitsPerSecond) {
  if (!manager_) return kStopped;
  Tandemo::tOutgoingVoiceStatistics out;
  Tandemo::tIncomingVoiceStatistics in[4];
  // Goes in as the room in the array above, so the two sizes must stay equal.
  unsigned long inCount = 4;
  Tandemo::tOutgoingVideoStatistics outVideo;
  Tandemo::tIncomingVideoStatistics inVideo[4];
  unsigned long inVideoCount = 4;
  const int result = manager_->QueryStatistics(id, &out, in, &inCount, &outVideo, inVideo, &inVideoCount);
  // Just the outgoing voice rate is handed on; after a failure bitsPerSecond is left as it was.
  if (result == 0) bitsPerSecond = out.bitrate;
  return result;
}

}  // namespace call_manager_port
