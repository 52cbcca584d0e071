#pragma once
// The engine port's text messages.

#include <QString>

class EngineChatEvents {
 public:
  virtual ~EngineChatEvents() = default;
  virtual void onMessageReceived(const QString& from, const QString& text) = 0;
  virtual void onTextMessageResult(const QString& peer, const QString& text, int result) = 0;
};

class EngineChatPort {
 public:
  virtual ~EngineChatPort() = default;
  virtual int sendText(const QString& peer, const QString& text) = 0;
};
