/*
 * Carries requests down from Qt-typed callers to the C-style call manager, and its callbacks back
 * up to an EngineEvents sink. CallManagerPort makes the requests; its member Events converts each
 * callback's arguments and forwards them. Text crosses in both directions as UTF-8. Each of the
 * two classes has its own manager pointer, atomic in the adapter because callbacks can arrive on
 * the engine's threads. The option and sharing requests test the port's pointer first and answer
 * kStopped while it is null.
 */
#pragma once
// The call manager behind the engine port: the class and its event
// adapter, shared by the port's files (one per area).

#include <QString>

#include <atomic>
#include <cstring>

#include "components/call_manager/chat/chat_states.h"
#include "components/call_manager/chat/profiles.h"
#include "components/call_manager/core/call_manager_api.h"
#include "platform/agent/engine_port.h"

namespace call_manager_port {

using Factory = Tandemo::tiCallManager* (*)(Tandemo::tiCallEvents*, short, const char*);

// Maps a null pointer to a null QString, so the callbacks below can pass optional engine strings
// straight through. A non-null pointer must end in NUL, as no length comes with it.
inline QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Implements three callback interfaces in one object. A callback with an empty body is one the
// port does not pass on. Strings, byte blocks and structures are copied into Qt values before
// forwarding, so the sink receives no pointer into engine memory.
class Events : public Tandemo::tiCallEvents,
               public Tandemo::tiChatStateEvents,
               public Tandemo::tiProfileEvents {
 public:
  // The sink is kept as a bare pointer, neither owned nor tested in the callbacks: it must be
  // non-null and outlive this adapter.
  explicit Events(EngineEvents* to) : to_(to) {}

  void OnLoggedIn() override { to_->onLoggedIn(); }
  void OnLoggedOut(Tandemo::teLoggedOutReason reason) override { to_->onLoggedOut(int(reason)); }
  void OnCallCreated(unsigned id) override { to_->onCallCreated(id); }
  void OnCallIncoming(unsigned id) override { to_->onCallIncoming(id); }
  void OnIncomingCallCancelled(unsigned id) override { to_->onIncomingCallCancelled(id); }
  void OnCallFailed(unsigned id, unsigned reason, int status) override {
    to_->onCallFailed(id, reason, status);
  }
  void OnCallConnected(unsigned id) override { to_->onCallConnected(id); }
  void OnCallEnded(unsigned id) override { to_->onCallEnded(id); }
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    // The payload is copied by its length, so it may contain zero bytes. A null payload drops the
    // whole event, peer and name included, while a non-null one of length 0 still arrives as an
    // empty array.
    if (data) to_->onCustomData(text(peer), text(name), QByteArray(static_cast<const char*>(data), int(length)));
  }
  void OnCustomDataAccepted(const char*) override {}
  void OnCallVideoState(unsigned, bool) override {}
  void OnPartyJoin(unsigned id, unsigned party) override { to_->onPartyJoin(id, party); }
  // The lookup runs inside the callback, before forwarding. When it fails the address is empty,
  // but the leave itself is still told.
  void OnPartyLeave(unsigned id, unsigned party) override { to_->onPartyLeave(id, partyJid(id, party)); }
  // A contact's message; a chat room's comes by OnRoomMessage.
  void OnMessageReceived(const char* sender, const char*, const char* message) override {
    to_->onMessageReceived(text(sender), text(message));
  }
  void OnRoomMessage(const char* room, const char* sender, const char* stamp,
                     const char* message) override {
    to_->onRoomMessage(text(room), text(sender), text(stamp), text(message));
  }
  // A list of two texts, each ended by NUL: the sender, the sharing kind.
  void OnRemoteWindowReceived(const char* list) override {
    if (!list) return;
    // For the bytes "ann", NUL, "screen", NUL, strlen gives 3, so the kind starts at offset 4.
    // Both NULs must be present, since nothing here carries the list's length.
    const char* kind = list + std::strlen(list) + 1;
    to_->onRemoteWindowReceived(text(list), text(kind));
  }
  void OnRemoteWindowClosed(const char* peer) override { to_->onRemoteWindowClosed(text(peer)); }
  void OnSharingState(Tandemo::teShareState state) override { to_->onSharingState(int(state)); }
  void OnParticipantAttribute(unsigned, unsigned, const char*, const char*) override {}
  void OnParticipantAttributes(unsigned id, const char* summary) override {
    // The summary goes on as raw bytes, undecoded; a null one raises no event.
    if (summary) to_->onPartyAttributes(id, QByteArray(summary));
  }
  void OnCallAudioState(unsigned, bool) override {}
  void OnFrameUpdate(unsigned, const Tandemo::tRect*) override {}
  void OnLayoutChanged(unsigned) override {}
  void OnEngineNotification(const Norvan::tMessage*) override {}
  void OnPartiesListReady(unsigned id) override { to_->onPartiesListReady(id); }
  // The sink takes the two arguments in the opposite order. A bool and a float convert into each
  // other silently, so a mix-up here would still compile.
  void OnAudioLevelChanged(bool clipped, float level) override { to_->onAudioLevel(level, clipped); }
  void OnOptionChanged(unsigned, const char* key, const char*, int result) override {
    to_->onOptionChanged(text(key), result);
  }
  void OnHoldResult(unsigned id, bool hold, int result) override { to_->onHoldResult(id, hold, result); }
  void OnMuteResult(unsigned id, bool mute, int result) override { to_->onMuteResult(id, mute, result); }
  void OnSelfStatus(const char* status, bool failed) override { to_->onSelfStatus(text(status), failed); }
  // Success raises nothing from ShowLocalVideo; the renderer reports 0 once it runs.
  void OnLocalVideoState(const Tandemo::tRenderInfo*, int result) override {
    if (result != 0)
      to_->onLocalVideoFailed(result);
    else
      to_->onLocalVideoStarted();
  }
  void OnRemoteVideoState(unsigned, const Tandemo::tRenderInfo*, int) override {}
  void OnTextMessageResult(const char* peer, const char* message, int result) override {
    to_->onTextMessageResult(text(peer), text(message), result);
  }
  void OnDtmfResult(unsigned, const char*, int) override {}
  void OnPreviewSizeChanged(unsigned, unsigned) override {}
  void OnVisibleParticipants(const Tandemo::tVisibleParticipant*, unsigned long) override {}
  // The same message as OnMessageReceived, which already passed it on.
  void OnMessageReceivedEx(const char*, const char*, const char*, const char*) override {}
  void OnAcceptResult(unsigned, bool, bool, int) override {}
  void OnSubscription(const char* peer, const char* type) override { to_->onSubscription(text(peer), text(type)); }
  void OnRosterItem(const char* peer, const char* subscription, bool asking) override {
    to_->onRosterItem(text(peer), text(subscription), asking);
  }
  void OnRosterReceived() override { to_->onRosterReceived(); }
  // The parameter hides the helper text() inside this body, hence the direct call of fromUtf8.
  void OnSignInProblem(const char* text) override { to_->onSignInProblem(QString::fromUtf8(text)); }
  void OnChatState(const char* peer, int state) override { to_->onChatState(text(peer), state); }
  void OnProfile(unsigned request, const char* peer, const Tandemo::tProfileCard* card) override {
    // A missing card is still reported, with a null profile, so that whoever made this request
    // learns that it has ended.
    if (!card) {
      to_->onProfile(request, text(peer), nullptr);
      return;
    }
    // The profile lives on this stack frame and the sink gets its address: it is valid only during
    // the onProfile call, and a sink that needs it later must copy it.
    EngineProfile profile;
    for (unsigned long i = 0; card->fields && i < card->count; ++i)
      profile.fields.insert(text(card->fields[i].path), text(card->fields[i].value));
    // The photo needs both a pointer and a size; otherwise it stays empty, while the type is
    // passed on regardless.
    if (card->photo && card->photoSize)
      profile.photo = QByteArray(static_cast<const char*>(card->photo), int(card->photoSize));
    profile.photoType = text(card->photoType);
    to_->onProfile(request, text(peer), &profile);
  }
  void OnProfileStored(unsigned request, bool ok) override { to_->onProfileStored(request, ok); }

 private:
  // The adapter offers no setter for manager_; friendship lets the port reach it directly.
  friend class CallManagerPort;
  // The party's address while the engine still holds it (asked on the
  // thread that tells of the leave).
  QString partyJid(unsigned call, unsigned party) const {
    // The atomic is read once into a local, so the null test and the call use the same pointer
    // even if the member changes in between.
    Tandemo::tPartyInfo info;
    Tandemo::tiCallManager* manager = manager_;
    if (!manager || manager->GetParticipant(call, party, &info) != 0) return {};
    return text(info.jid);
  }
  EngineEvents* to_;
  std::atomic<Tandemo::tiCallManager*> manager_{nullptr};
};

// Most requests return an int code, and data comes back through reference parameters. As kStopped
// equals CM_FAIL, a caller cannot tell a stopped engine from a general failure by the code alone.
class CallManagerPort : public EnginePort {
 public:
  // What every request answers once the engine is stopped.
  static constexpr int kStopped = Tandemo::CM_FAIL;

  CallManagerPort(void* library, EngineEvents* events) : library_(library), events_(events) {}
  ~CallManagerPort() override;
  // The call manager signs out on its own thread, then its threads end: no
  // event after this.
  // A signed-in engine signs out first, while its threads still run, so
  // the server gets the off-line presence and the closed stream; the wait is
  // bounded, as a quit must not hang on a server that stopped answering.
  void stop() override;
  bool create(Factory factory, const QString& logFile);
  using ChatStatesEntry = Tandemo::tiChatStates* (*)(Tandemo::tiCallManager*);
  void attachChatStates(ChatStatesEntry entry);
  using ProfilesEntry = Tandemo::tiProfiles* (*)(Tandemo::tiCallManager*);
  void attachProfiles(ProfilesEntry entry);

  int login(const EngineSignIn& p, const QString& statusText) override;
  int logout() override;
  int setSelfStatus(const QString& status) override;

  // Passes 0 where setCallOption() passes a call's id to the same SetOption.
  int setOption(const QString& key, const QString& value) override;
  // Tries buffers of 1024, 4096 and so on up to 1048576 bytes, six at most, then answers
  // CM_TOO_LONG. A list of "a" and "b" comes back as three bytes, the NUL between the names kept.
  // On failure the value is left untouched.
  int getOption(const QString& key, QByteArray& value) override;
  // Devices (call_manager_port_devices.cpp).
  int showLocalVideo(quint64 window) override;
  int showRemoteVideo(unsigned call, quint64 window) override;
  int participantRect(unsigned call, unsigned party, QRect& out) override;
  int showParticipant(unsigned call, unsigned party, quint64 window) override;
  // Sharing (call_manager_port_sharing.cpp).
  int windowList(QList<EngineWindow>& out) override;
  int shareWindow(unsigned call, quint64 window) override;
  int stopSharing(unsigned call) override;
  int showRemoteWindow(const QString& peer, quint64 window) override;
  int hideRemoteWindow(const QString& peer) override;
  int setCallOption(unsigned call, const QString& key, const QString& value) override;

  int peerStatus(const QString& peer, QString& status) override;
  int addContact(const QString& peer) override;
  int removeContact(const QString& peer) override;
  int answerSubscription(const QString& peer, bool allow) override;
  int setSubscriptionAnswering(bool byCaller) override;
  unsigned requestProfile(const QString& peer) override;
  unsigned storeProfile(const EngineProfile& profile) override;

  int call(const QString& peer, bool video) override;
  int accept(unsigned id, bool video) override;
  int close(unsigned id) override;
  int mute(unsigned id, bool on) override;
  bool callInfo(unsigned id, EngineCall& out) override;
  int voiceBitrate(unsigned id, unsigned& bitsPerSecond) override;

  int sendText(const QString& peer, const QString& message) override;
  int sendChatState(const QString& peer, int state) override;
  int enterRoom(const QString& room, bool history) override;
  int enterRoomSince(const QString& room, const QDateTime& since) override;
  int leaveRoom(const QString& room) override;
  int sendRoomText(const QString& room, const QString& text) override;

  int sendData(const QString& peer, const QString& name, const QByteArray& data) override;
  QList<unsigned> parties(unsigned call) override;
  bool party(unsigned call, unsigned party, EngineParty& out) override;
  int sendPartyAttributes(unsigned call, const QByteArray& json) override;

 private:
  // The handle dlsym() searches in windowList(); when it is null, that request answers kStopped.
  void* library_;
  Events events_;
  // Null means there is no engine to ask, and it is what the requests test before they forward.
  Tandemo::tiCallManager* manager_ = nullptr;
  // The manager's chat states, when the engine exports them.
  Tandemo::tiChatStates* chatStates_ = nullptr;
  Tandemo::tiProfiles* profiles_ = nullptr;
};

}  // namespace call_manager_port
