#pragma once
// The engine port's text messages.

#include <QDateTime>
#include <QString>

class EngineChatEvents {
 public:
  virtual ~EngineChatEvents() = default;
  virtual void onMessageReceived(const QString& from, const QString& text) = 0;
  virtual void onTextMessageResult(const QString& peer, const QString& text, int result) = 0;
  // A contact's chat state (XEP-0085: 1 active, 2 composing, 3 paused,
  // 4 inactive, 5 gone), from its bare address.
  virtual void onChatState(const QString&, int) {}
  // A message of the chat room the user is in: the writer's real bare
  // address as the room gives it, the delay stamp of a message from the
  // room's history (else empty).
  virtual void onRoomMessage(const QString&, const QString&, const QString&, const QString&) {}
};

class EngineChatPort {
 public:
  virtual ~EngineChatPort() = default;
  virtual int sendText(const QString& peer, const QString& text) = 0;
  // The user's chat state towards peer, numbered as onChatState's.
  virtual int sendChatState(const QString& peer, int state) = 0;
  // Chat rooms: entered asking for the recent history when `history`.
  virtual int enterRoom(const QString&, bool) { return 1; }
  // Entered again, asking for every text written since `since`.
  virtual int enterRoomSince(const QString&, const QDateTime&) { return 1; }
  virtual int leaveRoom(const QString&) { return 1; }
  virtual int sendRoomText(const QString&, const QString&) { return 1; }
};
