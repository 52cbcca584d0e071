/*
 * Empty bodies stand here for the callbacks of tiCallEvents, so an event that a derived class does
 * not override ends without its arguments being read or kept. The class holds no state and expects
 * no order of calls. A derived class gets an event by overriding its method with exactly the same
 * parameters.
 */
#pragma once

// A call manager event sink that ignores every event: the conference
// service and its focus override only the events they act on.

#include "components/call_manager/core/call_manager_api.h"

namespace Tandemo {

// The override on each method makes the build fail here when a signature in tiCallEvents changes.
// A pure virtual method added there needs an empty body here too, or the derived classes stay
// abstract until they supply one.
class tQuietCallEvents : public tiCallEvents {
 public:
  void OnLoggedIn() override {}
  void OnLoggedOut(teLoggedOutReason) override {}
  void OnCallCreated(unsigned) override {}
  void OnCallIncoming(unsigned) override {}
  void OnIncomingCallCancelled(unsigned) override {}
  void OnCallFailed(unsigned, unsigned, int) override {}
  void OnCallConnected(unsigned) override {}
  void OnCallEnded(unsigned) override {}
  void OnCustomData(const char*, const char*, const void*, unsigned long) override {}
  void OnCustomDataAccepted(const char*) override {}
  void OnCallVideoState(unsigned, bool) override {}
  void OnPartyJoin(unsigned, unsigned) override {}
  void OnPartyLeave(unsigned, unsigned) override {}
  void OnMessageReceived(const char*, const char*, const char*) override {}
  void OnRemoteWindowReceived(const char*) override {}
  void OnRemoteWindowClosed(const char*) override {}
  void OnSharingState(teShareState) override {}
  void OnParticipantAttribute(unsigned, unsigned, const char*, const char*) override {}
  void OnParticipantAttributes(unsigned, const char*) override {}
  void OnCallAudioState(unsigned, bool) override {}
  void OnFrameUpdate(unsigned, const tRect*) override {}
  void OnLayoutChanged(unsigned) override {}
  void OnEngineNotification(const Norvan::tMessage*) override {}
  void OnPartiesListReady(unsigned) override {}
  void OnAudioLevelChanged(bool, float) override {}
  void OnOptionChanged(unsigned, const char*, const char*, int) override {}
  void OnHoldResult(unsigned, bool, int) override {}
  void OnMuteResult(unsigned, bool, int) override {}
  void OnSelfStatus(const char*, bool) override {}
  void OnLocalVideoState(const tRenderInfo*, int) override {}
  void OnRemoteVideoState(unsigned, const tRenderInfo*, int) override {}
  void OnTextMessageResult(const char*, const char*, int) override {}
  void OnDtmfResult(unsigned, const char*, int) override {}
  void OnPreviewSizeChanged(unsigned, unsigned) override {}
  void OnVisibleParticipants(const tVisibleParticipant*, unsigned long) override {}
  // Separate from OnMessageReceived, which takes three strings: a class that overrides one of the
  // two still ignores the calls made to the other.
  void OnMessageReceivedEx(const char*, const char*, const char*, const char*) override {}
  void OnAcceptResult(unsigned, bool, bool, int) override {}
};

}  // namespace Tandemo
