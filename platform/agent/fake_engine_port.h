#pragma once
// An EnginePort for tests: records every operation as one line of text,
// answers from tables the test fills, and hands out the agent's event sink
// so the test can raise engine events from any thread.

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <functional>

#include "platform/agent/engine_port.h"

class FakeEnginePort : public EnginePort {
 public:
  explicit FakeEnginePort(EngineEvents* events) : events_(events) {}

  EngineEvents* events() const { return events_; }
  QStringList operations() const;
  void clearOperations();
  EngineSignIn lastSignIn() const;

  // Answers: every operation returns `result` unless an entry for its name
  // ("login", "call", ...) says otherwise.
  void setResult(const QString& operation, int result);
  void setPeerStatus(const QString& peer, const QString& status);
  void setCall(const EngineCall& call);
  void setOptionValue(const QString& key, const QByteArray& value);
  void setBitrate(unsigned id, unsigned bitsPerSecond);
  // What the engine does before call() returns (a peer that answers at
  // once, its events raised on the engine's threads meanwhile).
  void whileCalling(std::function<void()> work);
  // An option the engine keeps at `value` whatever it is set to (a device
  // it could not open, a volume it rounds).
  void pinOptionValue(const QString& key, const QByteArray& value);
  // setOption(key) is taken, and the engine reports `result` for it later.
  void refuseOptionLater(const QString& key, int result);

  // Session (fake_engine_port.cpp).
  int login(const EngineSignIn& params, const QString& statusText) override;
  int logout() override;
  int setSelfStatus(const QString& status) override;
  // Options.
  int setOption(const QString& key, const QString& value) override;
  int getOption(const QString& key, QByteArray& value) override;
  // Devices and video: "preview <window>", "preview end", "remote <call>
  // <window>", "remote <call> end", "party <call> <party> <window>".
  int showLocalVideo(quint64 window) override;
  int showRemoteVideo(unsigned call, quint64 window) override;
  int participantRect(unsigned call, unsigned party, QRect& out) override;
  int showParticipant(unsigned call, unsigned party, quint64 window) override;
  void setParticipantRect(unsigned call, unsigned party, const QRect& rect);
  // Contacts.
  int peerStatus(const QString& peer, QString& status) override;
  int addContact(const QString& peer) override;
  int removeContact(const QString& peer) override;
  int answerSubscription(const QString& peer, bool allow) override;
  int setSubscriptionAnswering(bool byCaller) override;
  // Recorded; the answer is the test's to give (0 when "profile" is set to fail).
  unsigned requestProfile(const QString& peer) override;
  unsigned storeProfile(const EngineProfile& profile) override;
  // The number the last profile request or store was given.
  unsigned lastProfileRequest() const { return lastProfileRequest_; }
  // Calls.
  int call(const QString& peer, bool video) override;
  int accept(unsigned id, bool video) override;
  int close(unsigned id) override;
  int mute(unsigned id, bool on) override;
  bool callInfo(unsigned id, EngineCall& out) override;
  int voiceBitrate(unsigned id, unsigned& bitsPerSecond) override;
  // Chat.
  int sendText(const QString& peer, const QString& text) override;
  int sendChatState(const QString& peer, int state) override;
  // Sharing: "windows", "share <call> <window>", "stop sharing <call>",
  // "show window <peer> <window>", "hide window <peer>", "call option
  // <call> <key>=<value>"; the list the enumerator gives.
  int windowList(QList<EngineWindow>& out) override;
  int shareWindow(unsigned call, quint64 window) override;
  int stopSharing(unsigned call) override;
  int showRemoteWindow(const QString& peer, quint64 window) override;
  int hideRemoteWindow(const QString& peer) override;
  int setCallOption(unsigned call, const QString& key, const QString& value) override;
  void setWindowList(const QList<EngineWindow>& windows);

 private:
  int record(const QString& operation, const QString& line);

  EngineEvents* events_;
  mutable QMutex lock_;
  QStringList operations_;
  QHash<QString, int> results_;
  QHash<QString, QString> peers_;
  QHash<unsigned, EngineCall> calls_;
  std::function<void()> whileCalling_;
  QHash<QString, QByteArray> options_;
  QHash<QString, QByteArray> pinned_;
  QHash<QString, int> lateResults_;
  QHash<unsigned, unsigned> bitrates_;
  QHash<QPair<unsigned, unsigned>, QRect> partyRects_;
  QList<EngineWindow> windows_;
  EngineSignIn signIn_;
  unsigned lastProfileRequest_ = 0;
};
