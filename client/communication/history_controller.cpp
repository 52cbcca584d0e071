/*
 * Builds the controller under the application object and each model under the controller, so Qt's
 * parent ownership frees them together.
 */
#include "client/communication/history_controller.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/singletons.h"
#include "client/communication/history_model.h"

namespace {
QPointer<HistoryController> g_instance;
}

HistoryController::HistoryController(QObject* parent) : QObject(parent) {}

HistoryController* HistoryController::instance() {
  if (!g_instance) {
    g_instance = new HistoryController(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

HistoryModel* HistoryController::getHistoryModel(const QString& jid) {
  // operator[] inserts a null entry for a new address, and the reference lets the next line fill
  // it.
  HistoryModel*& model = models_[jid];
  if (!model) model = new HistoryModel(jid, this);
  return model;
}
