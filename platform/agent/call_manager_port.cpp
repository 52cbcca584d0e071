#include "platform/agent/call_manager_port.h"
#include "platform/agent/json_file.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <thread>
#include <vector>

#include "components/call_manager/core/call_manager_api.h"

namespace {

using Factory = Tandemo::tiCallManager* (*)(Tandemo::tiCallEvents*, short, const char*);

// The factory's name as the C++ compiler exports it.
const char kFactory[] = "_ZN7Tandemo23CreateNorvanCallManagerEPNS_12tiCallEventsEsPKc";
// The agent serves one call at a time, as the client does.
const short kMaxCalls = 1;

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

class Events : public Tandemo::tiCallEvents {
 public:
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
  void OnCustomData(const char*, const char*, const void*, unsigned long) override {}
  void OnCustomDataAccepted(const char*) override {}
  void OnCallVideoState(unsigned, bool) override {}
  void OnPartyJoin(unsigned, unsigned) override {}
  void OnPartyLeave(unsigned, unsigned) override {}
  void OnMessageReceived(const char* sender, const char*, const char* message) override {
    to_->onMessageReceived(text(sender), text(message));
  }
  void OnRemoteWindowReceived(const char*) override {}
  void OnRemoteWindowClosed(const char*) override {}
  void OnSharingState(Tandemo::teShareState) override {}
  void OnParticipantAttribute(unsigned, unsigned, const char*, const char*) override {}
  void OnParticipantAttributes(unsigned, const char*) override {}
  void OnCallAudioState(unsigned, bool) override {}
  void OnFrameUpdate(unsigned, const Tandemo::tRect*) override {}
  void OnLayoutChanged(unsigned) override {}
  void OnEngineNotification(const Norvan::tMessage*) override {}
  void OnPartiesListReady(unsigned) override {}
  void OnAudioLevelChanged(bool, float) override {}
  void OnOptionChanged(unsigned, const char*, const char*, int) override {}
  void OnHoldResult(unsigned id, bool hold, int result) override { to_->onHoldResult(id, hold, result); }
  void OnMuteResult(unsigned id, bool mute, int result) override { to_->onMuteResult(id, mute, result); }
  void OnSelfStatus(const char* status, bool failed) override { to_->onSelfStatus(text(status), failed); }
  void OnLocalVideoState(const Tandemo::tRenderInfo*, int) override {}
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
  void OnSignInProblem(const char* text) override { to_->onSignInProblem(QString::fromUtf8(text)); }

 private:
  EngineEvents* to_;
};

void copy(char (&to)[128], const QString& from) { Tandemo::tClientInfo::CopyText(to, from.toUtf8().constData()); }

class CallManagerPort : public EnginePort {
 public:
  // What every request answers once the engine is stopped.
  static constexpr int kStopped = Tandemo::CM_FAIL;

  CallManagerPort(void* library, EngineEvents* events) : library_(library), events_(events) {}
  ~CallManagerPort() override {
    stop();
    if (library_) dlclose(library_);
  }
  // The call manager signs out on its own thread, then its threads end: no
  // event after this.
  // A signed-in engine signs out first, while its threads still run, so
  // the server gets the off-line presence and the closed stream; the wait is
  // bounded, as a quit must not hang on a server that stopped answering.
  void stop() override {
    if (!manager_) return;
    if (manager_->IsLoggedIn() && manager_->Logout("", Tandemo::elr_NORMAL) == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (manager_->IsLoggedIn() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    delete manager_;
    manager_ = nullptr;
  }

  bool create(Factory factory, const QString& logFile) {
    manager_ = factory(&events_, kMaxCalls, logFile.toUtf8().constData());
    return manager_ != nullptr;
  }

  int login(const EngineSignIn& p, const QString& statusText) override {
    if (!manager_) return kStopped;
    Tandemo::tSignParams params;
    params.signType = p.type == EngineSignIn::Sip ? Tandemo::est_SIP : Tandemo::est_XMPP;
    copy(params.user, p.user);
    copy(params.displayName, p.displayName);
    copy(params.password, p.password);
    copy(params.domain, p.domain);
    params.port = p.port;
    copy(params.client.client, QStringLiteral("Parlavo Desk"));
    copy(params.client.version, QStringLiteral("7.0.0"));
    copy(params.client.os, QStringLiteral("Linux"));
    params.useRegistrar = p.type == EngineSignIn::Sip;
    if (p.type == EngineSignIn::Sip && !p.route.isEmpty())
      manager_->SetOption("transport.route.sip", 0, p.route.toUtf8().constData());
    const int result = manager_->Login(params, statusText.toUtf8().constData());
    // The record held the password: it does not outlive the request.
    std::memset(params.password, 0, sizeof params.password);
    return result;
  }
  int logout() override { return manager_ ? manager_->Logout("", Tandemo::elr_NORMAL) : kStopped; }
  int call(const QString& peer, bool video) override {
    return manager_ ? manager_->Call(peer.toUtf8().constData(), video) : kStopped;
  }
  int accept(unsigned id) override { return manager_ ? manager_->Accept(id, false, false) : kStopped; }
  int close(unsigned id) override { return manager_ ? manager_->Close(id) : kStopped; }
  int mute(unsigned id, bool on) override { return manager_ ? manager_->Mute(id, on) : kStopped; }
  bool callInfo(unsigned id, EngineCall& out) override {
    if (!manager_) return false;
    Tandemo::tCallInfo info;
    if (!manager_->GetCallInfoById(id, info)) return false;
    out.id = info.id;
    out.peer = text(info.peerId);
    out.displayName = text(info.displayName);
    out.status = info.status;
    return true;
  }
  int setSelfStatus(const QString& status) override {
    return manager_ ? manager_->SetSelfStatus(status.toUtf8().constData()) : kStopped;
  }
  int peerStatus(const QString& peer, QString& status) override {
    if (!manager_) return kStopped;
    char buffer[512] = {};
    const int result = manager_->GetPeerStatus(peer.toUtf8().constData(), buffer, sizeof buffer);
    if (result == 0) status = text(buffer);
    return result;
  }
  int sendText(const QString& peer, const QString& message) override {
    if (!manager_) return kStopped;
    return manager_->SendTextMessage(peer.toUtf8().constData(), message.toUtf8().constData());
  }
  int voiceBitrate(unsigned id, unsigned& bitsPerSecond) override {
    if (!manager_) return kStopped;
    Tandemo::tOutgoingVoiceStatistics out;
    Tandemo::tIncomingVoiceStatistics in[4];
    unsigned long inCount = 4;
    Tandemo::tOutgoingVideoStatistics outVideo;
    Tandemo::tIncomingVideoStatistics inVideo[4];
    unsigned long inVideoCount = 4;
    const int result = manager_->QueryStatistics(id, &out, in, &inCount, &outVideo, inVideo, &inVideoCount);
    if (result == 0) bitsPerSecond = out.bitrate;
    return result;
  }
  int setOption(const QString& key, const QString& value) override {
    if (!manager_) return kStopped;
    return manager_->SetOption(key.toUtf8().constData(), 0, value.toUtf8().constData());
  }
  int addContact(const QString& peer) override {
    return manager_ ? manager_->AddContact(peer.toUtf8().constData()) : kStopped;
  }
  int removeContact(const QString& peer) override {
    return manager_ ? manager_->RemoveContact(peer.toUtf8().constData()) : kStopped;
  }
  int answerSubscription(const QString& peer, bool allow) override {
    return manager_ ? manager_->AnswerSubscription(peer.toUtf8().constData(), allow) : kStopped;
  }
  int setSubscriptionAnswering(bool byCaller) override {
    return manager_ ? manager_->SetSubscriptionAnswering(byCaller) : kStopped;
  }
  int getOption(const QString& key, QByteArray& value) override {
    if (!manager_) return kStopped;
    // Name lists can be long: grow until the value fits.
    for (unsigned long size = 1024; size <= (1u << 20); size *= 4) {
      std::vector<char> buffer(size, 0);
      const int result = manager_->GetOption(key.toUtf8().constData(), 0, buffer.data(), size);
      if (result == Tandemo::CM_TOO_LONG) continue;
      if (result != 0) return result;
      // A text ends with a zero byte, a name list with two; the buffer is
      // zero-filled, so both end at the first pair of zero bytes.
      size_t n = 0;
      while (n + 1 < size && !(buffer[n] == 0 && buffer[n + 1] == 0)) ++n;
      value = QByteArray(buffer.data(), int(n));
      return 0;
    }
    return Tandemo::CM_TOO_LONG;
  }

 private:
  void* library_;
  Events events_;
  Tandemo::tiCallManager* manager_ = nullptr;
};

}  // namespace

std::unique_ptr<EnginePort> openCallManagerPort(EngineEvents* events, const QStringList& folders,
                                                const QString& logFolder, QString* error) {
  QString tried;
  for (const QString& folder : folders) {
    for (const char* name : {"liblinkcore.so", "liblinkcore.so.7"}) {
      const QString path = QDir(folder).filePath(QString::fromLatin1(name));
      if (!QFileInfo::exists(path)) continue;
      // Never unloaded: engine threads (timers, device pumps) may outlive the
      // call manager, and code that vanished under them would crash.
      void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (!library) {
        tried += QString("%1: %2; ").arg(path, text(dlerror()));
        continue;
      }
      auto factory = reinterpret_cast<Factory>(dlsym(library, kFactory));
      if (!factory) {
        if (error) *error = path + ": no call-manager factory";
        dlclose(library);
        return nullptr;
      }
      auto port = std::make_unique<CallManagerPort>(library, events);
      makePrivateFolders(logFolder);
      if (!port->create(factory, logFolder + "/linkcore.log")) {
        if (error) *error = path + ": the call manager did not start";
        return nullptr;
      }
      return port;
    }
  }
  if (error) *error = tried.isEmpty() ? QStringLiteral("liblinkcore.so not found in ") + folders.join(", ") : tried;
  return nullptr;
}
