#include "client/conferences/conference_windows.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlContext>
#include <QQuickView>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/time/conference_clock.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/invited_users_model.h"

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

class ListedConferences : public ContactConferences {
 public:
  QObject* listModel() override { return ConferenceListModel::instance(); }
  void showScheduled(const QString& jid) override { ConferenceScheduledController::instance()->show(jid); }
};

// An invitation joins the list at once; a known one is brought up to date.
void takeInvitation(const gui::ConferenceInfo& info) {
  if (info.jid.isEmpty()) return;
  ConferenceListModel* list = ConferenceListModel::instance();
  if (list->getConference(info.jid))
    list->updateConference(info);
  else
    list->addConference(new Conference(info));
}

// For the whole-client tests: PARLAVO_TEST_PLAN holds a plan, {"topic",
// "in" (seconds from now), "duration" (seconds), "invite": [addresses]},
// made through the planning window once the first list has come.
void planFromEnvironment() {
  const QJsonObject plan = QJsonDocument::fromJson(qgetenv("PARLAVO_TEST_PLAN")).object();
  if (plan.isEmpty()) return;
  openPlanning();
  ConferencePlanningWindow* w = g_planning;
  if (!w) return;
  const QDateTime start = ConferenceClock::current()->now().addSecs(plan.value("in").toInt(300));
  w->setDate(start.date().toString(QStringLiteral("dd/MM/yyyy")));
  w->setTimeHours(start.time().hour());
  w->setTimeMins(start.time().minute());
  w->setDuration(plan.value("duration").toInt(3600));
  w->setTopic(plan.value("topic").toString());
  for (const QJsonValue& jid : plan.value("invite").toArray()) w->invitedUsers()->addUser(jid.toString(), QString());
  qDebug() << "GUI: planned from the environment:" << w->planned()->getJid();
  w->createConference();
}

}  // namespace

ConferencePlanningWindow* conferencePlanningWindow() { return g_planning; }

void installConferenceWindows() {
  static ListedConferences listed;
  ContactConferences::install(&listed);
  ConferenceListModel* list = ConferenceListModel::instance();
  if (AgentApi* agent = agentApi()) {
    QObject::connect(agent, &AgentApi::notifyConferenceList, list, [list](gui::ConferenceInfoList conferences) {
      list->update(conferences);
      static bool planned = false;
      if (!planned) {
        planned = true;
        planFromEnvironment();
      }
    });
    QObject::connect(agent, &AgentApi::notifyConferenceCreated, list, [](bool ok, QString jid, QString text) {
      if (g_planning) g_planning->onConferenceCreated(ok, jid, text);
    });
    QObject::connect(agent, &AgentApi::notifyIncomingConference, list,
                     [](const gui::ConferenceInfo& info, const gui::ContactInfo&) { takeInvitation(info); });
  }
  QObject::connect(list, &ConferenceListModel::createConferenceClicked, list, openPlanning);
  // A contact list built before this call got no list; it gets it now.
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    if (auto* view = qobject_cast<QQuickView*>(roster->getWidget()))
      view->rootContext()->setContextProperty("conferenceListModel", list);
}
