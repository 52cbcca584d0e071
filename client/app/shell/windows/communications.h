#pragma once
// Base of the call, conference and chat objects shown as tabs of the
// communication window.

#include <QObject>
#include <QString>

class QShortcut;

class Communications : public QObject {
  Q_OBJECT

 public:
  enum Type { TypeConference = 0, TypeP2PCall = 1, TypeChat = 2 };

  explicit Communications(QObject* parent = nullptr) : QObject(parent) {}

  virtual Type type() = 0;
  virtual QString name() = 0;
  virtual QString getJid() = 0;
  virtual void close() = 0;
  virtual void shortcutActivated(QShortcut* shortcut) = 0;

 signals:
  void closed();
};
