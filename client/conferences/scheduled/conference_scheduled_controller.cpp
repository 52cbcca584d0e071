/*
 * Maps each jid to its open window, creates a window on the first show, and removes and frees it
 * once the window reports that it was hidden.
 */
#include "client/conferences/scheduled/conference_scheduled_controller.h"

#include <QCoreApplication>
#include <QDebug>

#include "client/conferences/scheduled/conference_scheduled_window.h"

ConferenceScheduledController* ConferenceScheduledController::_instance = nullptr;

ConferenceScheduledController* ConferenceScheduledController::instance() {
  if (!_instance) _instance = new ConferenceScheduledController(QCoreApplication::instance());
  return _instance;
}

ConferenceScheduledController::ConferenceScheduledController(QObject* parent) : QObject(parent) {}

ConferenceScheduledController::~ConferenceScheduledController() {
  if (_instance == this) _instance = nullptr;
}

void ConferenceScheduledController::show(QString jid) {
  if (ScheduledWindowBase* w = windows_.value(jid)) {
    w->showActivate();
    return;
  }
  ScheduledWindowBase* w = factory_ ? factory_(jid) : new ConferenceScheduledWindow(jid);
  if (!w) return;
  qDebug().noquote() << "GUI: scheduled window opened:" << jid;
  windows_.insert(jid, w);
  connect(w, &ScheduledWindowBase::wasHidden, this, &ConferenceScheduledController::hide);
  w->showActivate();
}

void ConferenceScheduledController::hide(QString jid) {
  // The entry is taken out before closeView, since closing emits wasHidden, which leads back here;
  // the second call then finds nothing and returns.
  ScheduledWindowBase* w = windows_.take(jid);
  if (!w) return;
  w->closeView();
  w->deleteLater();
}

void ConferenceScheduledController::update(QString jid) {
  if (ScheduledWindowBase* w = windows_.value(jid)) w->update();
}

void ConferenceScheduledController::closeAll() {
  // Works on a copy of the values, because closing a window can call hide, which removes entries
  // from windows_ during the loop.
  const QList<ScheduledWindowBase*> open = windows_.values();
  for (ScheduledWindowBase* w : open) w->closeView();
}
