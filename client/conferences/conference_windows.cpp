#include "client/conferences/conference_windows.h"

#include <QPointer>
#include <QQmlContext>
#include <QQuickView>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"

namespace {

QPointer<ConferencePlanningWindow> g_planning;

void openPlanning() {
  if (!g_planning) {
    g_planning = new ConferencePlanningWindow(WindowsController::instance()->window(WindowsController::Roster));
    QObject::connect(g_planning, &ConferencePlanningWindow::closeAndDelete, [] {
      // Taken first: closing hides the view, which asks again.
      ConferencePlanningWindow* done = g_planning;
      g_planning = nullptr;
      if (done) {
        done->close();
        done->deleteLater();
      }
    });
  }
  g_planning->show();
}

}  // namespace

ConferencePlanningWindow* conferencePlanningWindow() { return g_planning; }

void installConferenceWindows() {
  ConferenceListModel* list = ConferenceListModel::instance();
  if (AgentApi* agent = agentApi()) {
    QObject::connect(agent, &AgentApi::notifyConferenceList, list,
                     [list](gui::ConferenceInfoList conferences) { list->update(conferences); });
    QObject::connect(agent, &AgentApi::notifyConferenceCreated, list, [](bool ok, QString jid, QString text) {
      if (g_planning) g_planning->onConferenceCreated(ok, jid, text);
    });
  }
  QObject::connect(list, &ConferenceListModel::createConferenceClicked, list, openPlanning);
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    if (auto* view = qobject_cast<QQuickView*>(roster->getWidget()))
      view->rootContext()->setContextProperty("conferenceListModel", list);
}
