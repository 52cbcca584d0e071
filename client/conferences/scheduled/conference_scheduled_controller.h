#pragma once
// The open scheduled-conference windows, at most one per conference jid
// (compared exactly): shown, refreshed and closed by jid.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>

#include "client/app/shell/windows/agent_window.h"

// What the controller needs of a scheduled-conference window.
class ScheduledWindowBase : public AgentWindow {
  Q_OBJECT

 public:
  explicit ScheduledWindowBase(QObject* parent = nullptr) : AgentWindow(parent) {}
  virtual void showActivate() = 0;
  // Hides the view; the window then emits wasHidden(jid).
  virtual void closeView() = 0;
  // Re-reads every text of the window.
  virtual void update() = 0;

 signals:
  void wasHidden(QString jid);
};

class ConferenceScheduledController : public QObject {
  Q_OBJECT

 public:
  using Factory = std::function<ScheduledWindowBase*(const QString& jid)>;

  static ConferenceScheduledController* instance();
  ~ConferenceScheduledController() override;

  // ConferenceScheduledWindow unless another maker is installed (tests).
  void setFactory(Factory factory) { factory_ = std::move(factory); }
  ScheduledWindowBase* window(const QString& jid) const { return windows_.value(jid); }
  int count() const { return windows_.size(); }

 public slots:
  void show(QString jid);
  void hide(QString jid);
  void update(QString jid);
  void closeAll();

 private:
  explicit ConferenceScheduledController(QObject* parent);

  static ConferenceScheduledController* _instance;
  QMap<QString, ScheduledWindowBase*> windows_;
  Factory factory_;
};
