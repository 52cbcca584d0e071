#include "client/communication/history/event_dispatcher_window.h"

#include <QQmlContext>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/communication/history/event_dispatcher_model.h"

EventDispatcherWindow::EventDispatcherWindow() : model_(new EventDispatcherModel(this)) {
  connect(agentApi(), &AgentApi::notifyCallEvent, this, &EventDispatcherWindow::addCallEvent);
}

EventDispatcherWindow::~EventDispatcherWindow() {
  if (view_) {
    view_->setSource(QUrl());
    delete view_;
  }
}

QWindow* EventDispatcherWindow::getWidget() {
  if (view_) return view_;
  auto* v = new BaseDeclarativeView;
  view_ = v;
  v->setMinimumSize(881, 361);
  v->setGeometry(getCentralRect(881, 361));
  connect(v, &BaseDeclarativeView::languageChanged, this, &EventDispatcherWindow::onLanguageChanged);
  onLanguageChanged();
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  v->rootContext()->setContextProperty("eventDispatcherModel", model_);
  v->setSource(QUrl(getResourceUrl("/communication/EventDispatcher.qml")));
  return v;
}

void EventDispatcherWindow::addCallEvent(QString name, QString body, QDateTime dateTime) {
  gui::CallEvent event;
  event.time = dateTime;
  event.name = name;
  event.text = body;
  model_->addEvent(event);
}

void EventDispatcherWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Event dispatcher - Parlavo Desk"));
}
