#include "client/conferences/conference_windows.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <utility>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/scene/scene_items.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference/running_conference.h"
#include "client/conferences/invitations/invitation_controller.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/scheduled/conference_scheduled_window.h"
#include "client/conferences/time/conference_clock.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/invited_users_model.h"

namespace {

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
  if (roster && roster->metaObject()->indexOfMethod("showConferencePlanningWindow()") >= 0)
    QMetaObject::invokeMethod(roster, "showConferencePlanningWindow");
  else
    openPlanning();
}

// The agent's answer to a plan: the planning window first, then its text
// shown, the contact list's waiting ended and a conference for now entered.
void conferenceCreated(bool ok, const QString& jid, const QString& text) {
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

// For the whole-client tests: PARLAVO_TEST_PLAN holds a plan, {"topic",
// "in" (seconds from now), "duration" (seconds), "invite": [addresses],
// "files": [paths]}, made once the first list has come: the tab's create
// button opens the planning window, the plan is typed into its fields, the
// invitees picked on page 2, the files added on page 3 (when there are any)
// and the last page's "Create conference" pressed.
void planFromEnvironment() {
  const QJsonObject plan = QJsonDocument::fromJson(qgetenv("PARLAVO_TEST_PLAN")).object();
  if (plan.isEmpty()) return;
  createClicked();
  ConferencePlanningWindow* w = g_planning;
  QQuickItem* root = w && w->view() ? w->view()->rootObject() : nullptr;
  if (!root) return;
  auto item = [root](const char* name) { return findSceneItem(root, QLatin1String(name)); };
  auto press = [&item](const char* name) {
    QQuickItem* button = item(name);
    if (!button || !button->isVisible() || !button->isEnabled()) {
      qDebug() << "GUI: planning from the environment stopped, no" << name;
      return false;
    }
    QMetaObject::invokeMethod(button, "clicked");
    return true;
  };
  const QDateTime start = ConferenceClock::current()->now().addSecs(plan.value("in").toInt(300));
  auto set = [&item](const char* name, const QVariant& value) {
    if (QQuickItem* field = item(name)) field->setProperty("text", value);
  };
  set("calendarTextInput", start.date().toString(QStringLiteral("dd/MM/yyyy")));
  set("hoursField", start.time().toString(QStringLiteral("hh")));
  set("minsField", start.time().toString(QStringLiteral("mm")));
  set("topicField", plan.value("topic").toString());
  root->setProperty("durationValue", plan.value("duration").toInt(3600));
  QStringList files;
  for (const QJsonValue& path : plan.value("files").toArray()) files << path.toString();
  if (QQuickItem* box = item("materialsCheckBox")) box->setProperty("checked", !files.isEmpty());
  if (!press("inviteButton")) return;
  QQuickItem* picker = item("participantsPicker");
  for (const QJsonValue& jid : plan.value("invite").toArray())
    if (picker)
      QMetaObject::invokeMethod(picker, "addParty", Q_ARG(QString, jid.toString()), Q_ARG(QString, jid.toString()));
  qDebug() << "GUI: planned from the environment:" << w->planned()->getJid();
  if (files.isEmpty()) {
    press("createButton");
    return;
  }
  if (!press("addMaterialsButton")) return;
  w->materials()->setOpenFiles([files](const QString&, const QString&, const QString&) { return files; });
  if (!press("addFileButton")) return;
  qDebug() << "GUI: planned from the environment with" << w->materials()->rowCount() << "files";
  press("createWithMaterialsButton");
}

QString onOff(QObject* item, const char* property) {
  return item && item->property(property).toBool() ? QStringLiteral("yes") : QStringLiteral("no");
}

// The text of the pop-up on top (the newest shown), empty without one.
QString shownNotice() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* view = qobject_cast<QQuickView*>(w);
    QQuickItem* root = view && view->isVisible() ? view->rootObject() : nullptr;
    if (root && root->property("errorStyle").isValid()) return root->property("message").toString();
  }
  return QString();
}

// What the scene of a scheduled window offers, as one line.
QString describeScheduled(QQuickItem* root) {
  auto item = [root](const char* name) { return findSceneItem(root, QLatin1String(name)); };
  QQuickItem* apply = item("applyButton");
  QQuickItem* close = item("closeButton");
  QQuickItem* topic = item("topicField");
  return QStringLiteral("topic \"%1\", start %2 %3:%4, Apply shown %5, second button \"%6\", topic read-only %7, "
                        "date enabled %8, hours enabled %9, minutes enabled %10, duration enabled %11")
      .arg(topic ? topic->property("text").toString() : QString(),
           item("dateField") ? item("dateField")->property("text").toString() : QString(),
           item("hoursField") ? item("hoursField")->property("text").toString() : QString(),
           item("minsField") ? item("minsField")->property("text").toString() : QString(),
           onOff(apply, "visible"), close ? close->property("text").toString() : QString(),
           onOff(topic, "readOnly"), onOff(item("dateField"), "enabled"), onOff(item("hoursField"), "enabled"))
      .arg(onOff(item("minsField"), "enabled"), onOff(item("duration_900"), "enabled"));
}

// For the whole-client tests: PARLAVO_TEST_SCHEDULED holds {"open": id,
// "apply": [{"topic", "in" (start, seconds from now), "duration"}...]}.
// Once the list holds that conference its scheduled window is opened as the
// tab's buttons open it; each entry is typed into the scene's fields and
// its Apply pressed, in order.
void scheduledFromEnvironment() {
  static bool done = false;
  if (done) return;
  const QJsonObject plan = QJsonDocument::fromJson(qgetenv("PARLAVO_TEST_SCHEDULED")).object();
  const QString id = plan.value("open").toString();
  if (id.isEmpty()) return;
  Conference* conf = nullptr;
  for (int row = 0; ConferenceListModel::instance()->getConference(row); ++row)
    if (ConferenceListModel::instance()->getConference(row)->getJid().section('@', 0, 0) == id)
      conf = ConferenceListModel::instance()->getConference(row);
  if (!conf) return;
  done = true;
  ConferenceScheduledController* controller = ConferenceScheduledController::instance();
  controller->show(conf->getJid());
  auto* w = qobject_cast<ConferenceScheduledWindow*>(controller->window(conf->getJid()));
  QQuickItem* root = w && w->view() ? w->view()->rootObject() : nullptr;
  if (!root) return;
  qDebug().noquote() << "GUI: scheduled window" << id << "shows:" << describeScheduled(root);
  for (const QJsonValue& v : plan.value("apply").toArray()) {
    const QJsonObject step = v.toObject();
    QQuickItem* apply = findSceneItem(root, QStringLiteral("applyButton"));
    if (!apply || !apply->property("visible").toBool()) {
      qDebug().noquote() << "GUI: scheduled window" << id << "has no Apply";
      return;
    }
    const QDateTime start = ConferenceClock::current()->now().addSecs(step.value("in").toInt());
    auto set = [root](const char* name, const QVariant& value) {
      if (QQuickItem* field = findSceneItem(root, QLatin1String(name))) field->setProperty("text", value);
    };
    set("topicField", step.value("topic").toString());
    set("dateField", start.date().toString(QStringLiteral("dd/MM/yyyy")));
    set("hoursField", start.time().toString(QStringLiteral("hh")));
    set("minsField", start.time().toString(QStringLiteral("mm")));
    root->setProperty("durationValue", step.value("duration").toInt(900));
    qDebug().noquote() << "GUI: scheduled window" << id << "applies:" << describeScheduled(root);
    const int notices = PopUpController::instance()->getWarningCount();
    QMetaObject::invokeMethod(apply, "clicked");
    const int added = PopUpController::instance()->getWarningCount() - notices;
    QString line = QStringLiteral("sent %1 notices %2").arg(w->wasUpdated() ? "yes" : "no").arg(added);
    if (added) line += " \"" + shownNotice() + "\"";
    qDebug().noquote() << "GUI: scheduled window" << id << "applied:" << line;
  }
}

}  // namespace

ConferencePlanningWindow* conferencePlanningWindow() { return g_planning; }

void setConferenceAppointmentOpener(std::function<void()> open) {
  ContactConferences::setAppointmentOpener(std::move(open));
}

void installConferenceWindows() {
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
    QObject::connect(agent, &AgentApi::notifyConferenceList, list, [list](gui::ConferenceInfoList conferences) {
      list->update(conferences);
      static bool planned = false;
      if (!planned) {
        planned = true;
        planFromEnvironment();
      }
      scheduledFromEnvironment();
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
