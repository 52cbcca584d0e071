/*
 * Connects the agent's conference notices, the conference list, the contact list and the planning
 * window with each other. A list from the agent updates ConferenceListModel and then calls the
 * observer, the answer to a plan goes through conferenceCreated, and material lists go to the
 * conference of their jid. ListedConferences gives the contact list access to the same model
 * through an installed interface, so both sides work on the same Conference objects. The state
 * shared here is the one planning window in g_planning, the observer and the set of entered
 * addresses.
 */
#include "client/conferences/conference_windows.h"

#include <QDebug>
#include <QPointer>
#include <QQmlContext>
#include <QQuickView>
#include <QSet>
#include <utility>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference/running_conference.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/time/conference_clock.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/invited_users_model.h"

namespace {

// Turns null by itself if the window is destroyed elsewhere, so planningWindow() then makes a new
// one instead of returning a dead pointer.
QPointer<ConferencePlanningWindow> g_planning;

ConferencePlanningWindow* planningWindow() {
  if (!g_planning) {
    g_planning = new ConferencePlanningWindow(WindowsController::instance()->window(WindowsController::Roster));
    QObject::connect(g_planning, &ConferencePlanningWindow::closeAndDelete, [] {
      // Taken first: closing hides the view, which asks again.
      ConferencePlanningWindow* done = g_planning;
      g_planning = nullptr;
      if (done) {
        done->close();
        // Deleted later because the window is still emitting closeAndDelete when this runs.
        done->deleteLater();
      }
    });
  }
  return g_planning;
}

void openPlanning() { planningWindow()->show(); }

// The create button goes through the contact list, which refuses while
// offline; without one the window opens at once.
void createClicked() {
  AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster);
  // Called by name, as the roster is known here just as an AgentWindow. Testing the signature
  // first lets a roster without the method fall back to opening the window directly.
  if (roster && roster->metaObject()->indexOfMethod("showConferencePlanningWindow()") >= 0)
    QMetaObject::invokeMethod(roster, "showConferencePlanningWindow");
  else
    openPlanning();
}

// The agent's answer to a plan: the planning window first, then its text
// shown, the contact list's waiting ended and a conference for now entered.
void conferenceCreated(bool ok, const QString& jid, const QString& text) {
  // Done before the tests for text and roster, so an open planning window gets the answer in
  // either case, failure included.
  if (g_planning) g_planning->onConferenceCreated(ok, jid, text);
  if (!text.isEmpty()) {
    const QTime time = ConferenceClock::current()->now().time();
    if (ok)
      PopUpController::instance()->addInfoWidget(text, QString(), QString(), time);
    else
      PopUpController::instance()->addErrorWidget(text, QObject::tr("Error"), QString(), time);
  }
  AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster);
  if (!roster) return;
  if (roster->isWidgetCreated())
    if (auto* view = qobject_cast<BaseDeclarativeView*>(roster->getWidget())) view->setWaiting(false);
  // A failed plan or a jid the list does not hold gives null, and nothing is entered. A conference
  // that is not online yet is left in the list after its notice.
  Conference* conf = ok ? ConferenceListModel::instance()->getConference(jid) : nullptr;
  if (conf && conf->isOnline()) QMetaObject::invokeMethod(roster, "startConference", Q_ARG(QString, jid));
}

class ListedConferences : public ContactConferences {
 public:
  QObject* listModel() override { return ConferenceListModel::instance(); }
  void showScheduled(const QString& jid) override { ConferenceScheduledController::instance()->show(jid); }
  bool holds(const QString& jid) override { return ConferenceListModel::instance()->getConference(jid); }
  void remove(const QString& jid) override {
    Conference* conf = ConferenceListModel::instance()->getConference(jid);
    if (!conf) return;
    // Out of the list first, so a lookup does not return an object that is waiting to be deleted.
    // deleteLater leaves callers further up the stack a valid pointer until the event loop runs
    // again.
    ConferenceListModel::instance()->removeConference(conf);
    conf->deleteLater();
  }
  void setReminded(const QString& jid) override {
    if (Conference* conf = ConferenceListModel::instance()->getConference(jid)) conf->setReminded();
  }
  gui::ConferenceInfo info(const QString& jid) override {
    Conference* conf = ConferenceListModel::instance()->getConference(jid);
    return conf ? conf->getConferenceInfo() : gui::ConferenceInfo();
  }
  QObject* planning() override { return planningWindow(); }
  void showPlanning() override { openPlanning(); }
  void removePlanning() override {
    // Goes through the window's own signal, so the handler in planningWindow() does the closing
    // and clears g_planning in one place.
    if (g_planning) emit g_planning->closeAndDelete();
  }
  void addToPlanning(const QStringList& jids) override {
    QStringList copy = jids;
    planningWindow()->setParticipants(copy);
  }
  void createInstant(const QString& account, const QString& user) override {
    ConferenceListModel::instance()->createInstantConference(account, user);
  }
  bool setPassword(const QString& jid, const QString& password) override {
    return ConferenceListModel::instance()->setConferencePassword(jid, password);
  }
  QObject* showJoinDialog() override { return ConferenceListModel::instance()->showJoinDialog(); }
  QObject* makeCalendar() override { return ConferenceListModel::instance()->makeCalendar(); }
  void entering(const QString& jid) override {
    // Stored in lower case because isConference looks it up in lower case; an empty jid is
    // ignored.
    if (!jid.isEmpty()) entered_.insert(jid.toLower());
  }

  // A listed conference's address, or one entered since the start. Asked
  // also while the windows go at the exit, so the list is not made again.
  bool isConference(const QString& jid) const {
    if (entered_.contains(jid.toLower())) return true;
    ConferenceListModel* list = ConferenceListModel::existing();
    return list && list->getConference(jid);
  }

 private:
  // Only grows: an address stays known as a conference after its conference has left the list.
  QSet<QString> entered_;
};

// A conference's material list from the service goes to the listed
// conference of that jid.
void takeMaterials(const QString& jid, const gui::MaterialList& materials) {
  QStringList names;
  for (const gui::MaterialInfo& m : materials) names << m.name;
  qDebug().noquote() << "GUI: materials of" << jid + ":" << names.join(' ');
  if (Conference* conf = ConferenceListModel::instance()->getConference(jid)) conf->setMaterialList(materials);
}

// Told after each conference list from the agent has been taken.
std::function<void()>& listObserver() {
  // Made on first use and empty until set, so the observer can be set before or after the windows
  // are installed. The caller tests it first, since calling an empty std::function throws.
  static std::function<void()> observer;
  return observer;
}

}  // namespace

ConferencePlanningWindow* conferencePlanningWindow() { return g_planning; }

void setConferenceListObserver(std::function<void()> observer) { listObserver() = std::move(observer); }

void setConferenceAppointmentOpener(std::function<void()> open) {
  ContactConferences::setAppointmentOpener(std::move(open));
}

void installConferenceWindows() {
  // Static, so the installed pointer stays valid and the lambda below can use the object without a
  // capture.
  static ListedConferences listed;
  ContactConferences::install(&listed);
  setConferenceAddressTest([](const QString& jid) { return listed.isConference(jid); });
  installRunningConference();
  // After the entry-call controller; invitations reach the list only through
  // their answers.
  InvitationController* invitations = InvitationController::instance();
  QObject::connect(Proxy::instance(), &Proxy::windowsHidden, invitations, &InvitationController::closeAll);
  ConferenceListModel* list = ConferenceListModel::instance();
  if (AgentApi* agent = agentApi()) {
    // The list is the context object, so the connection ends with it and the captured pointer is
    // not used after its deletion.
    QObject::connect(agent, &AgentApi::notifyConferenceList, list, [list](gui::ConferenceInfoList conferences) {
      list->update(conferences);
      if (listObserver()) listObserver()();
    });
    QObject::connect(agent, &AgentApi::notifyConferenceCreated, list, conferenceCreated);
    QObject::connect(agent, &AgentApi::notifyMaterialList, list, takeMaterials);
  }
  QObject::connect(list, &ConferenceListModel::createConferenceClicked, list, createClicked);
  // A contact list built before this call got no list; it gets it now.
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    if (auto* view = qobject_cast<QQuickView*>(roster->getWidget()))
      view->rootContext()->setContextProperty("conferenceListModel", list);
}
