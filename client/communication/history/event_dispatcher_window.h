#pragma once
// The event-log window (window type 16): collects the engine's events from
// the start and lists them by category.

#include <QDateTime>
#include <QPointer>

#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/scene/base_declarative_view.h"

class EventDispatcherModel;

class EventDispatcherWindow : public AgentWindow {
  Q_OBJECT

 public:
  EventDispatcherWindow();
  ~EventDispatcherWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return !view_.isNull(); }
  EventDispatcherModel* model() const { return model_; }

 private slots:
  void addCallEvent(QString name, QString body, QDateTime dateTime);
  void onLanguageChanged();

 private:
  EventDispatcherModel* model_;
  QPointer<BaseDeclarativeView> view_;
};
