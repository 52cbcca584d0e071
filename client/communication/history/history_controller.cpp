/*
 * Hands out the shared transcript models and has the agent fill each new one. A lookup passes
 * through key first, so both spellings of a conference address reach the same model.
 */
#include "client/communication/history/history_controller.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/singletons.h"
#include "client/communication/history/history_model.h"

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

QString HistoryController::key(const QString& jid) {
  const QString suffix = AgentOptions::instance()->getOption(QStringLiteral("options.conference.jid_suffix")).toString();
  if (suffix.isEmpty() || !jid.contains(suffix) || jid.contains(QLatin1String("@conference."))) return jid;
  QString out = jid;
  out.insert(jid.indexOf(QLatin1Char('@')) + 1, QLatin1String("conference."));
  return out;
}

HistoryModel* HistoryController::getHistoryModel(const QString& jid) {
  const QString k = key(jid);
  HistoryModel*& model = models_[k];
  if (!model) {
    model = new HistoryModel(jid, this);
    agentApi()->requestHistory(k);
  }
  return model;
}
