// Hooks of the whole-client test program (Parlavo-e2e), set up while the
// application starts, each only when its variable is set:
//   PARLAVO_TEST_CLOCK_SHIFT       seconds the conference clock runs ahead
//   PARLAVO_TEST_CLOCK_SHIFT_FILE  a file holding such seconds, read again
//                                  after 200 ms (the test may change it)
//   PARLAVO_TEST_PLAN              a plan made through the planning window
//                                  once the first conference list came
//   PARLAVO_TEST_SCHEDULED         changes applied in a scheduled window
//   PARLAVO_TEST_CONFERENCE_PAGE   the running conference's page logged
//                                  whenever it changes
//   PARLAVO_TEST_PLACES            names of scene items (comma-separated)
//                                  whose windows and places are logged
//                                  whenever they change
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/scene_items.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/scheduled/conference_scheduled_window.h"
#include "client/conferences/time/conference_clock.h"

namespace {

// The fixed shift, read once.
qint64 shiftMs() {
  static const qint64 shift = [] {
    bool ok = false;
    const double seconds = qEnvironmentVariable("PARLAVO_TEST_CLOCK_SHIFT").toDouble(&ok);
    return ok ? qint64(seconds * 1000) : qint64(0);
  }();
  return shift;
}

// The file's shift, read again after 200 ms.
qint64 fileShiftMs() {
  static const QString path = qEnvironmentVariable("PARLAVO_TEST_CLOCK_SHIFT_FILE");
  if (path.isEmpty()) return 0;
  static QElapsedTimer read;
  static qint64 shift = 0;
  if (read.isValid() && read.elapsed() < 200) return shift;
  read.start();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const double seconds = file.readAll().trimmed().toDouble(&ok);
    if (ok) shift = qint64(seconds * 1000);
  }
  return shift;
}

class ShiftedClock : public ConferenceClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(shiftMs() + fileShiftMs()); }
};

// The plan, {"topic", "in" (seconds from now), "duration" (seconds),
// "invite": [addresses], "files": [paths]}: the tab's create button opens
// the planning window, the plan is typed into its fields, the invitees
// picked on page 2, the files added on page 3 (when there are any) and the
// last page's "Create conference" pressed.
void planFromEnvironment() {
  const QJsonObject plan = QJsonDocument::fromJson(qgetenv("PARLAVO_TEST_PLAN")).object();
  if (plan.isEmpty()) return;
  emit ConferenceListModel::instance()->createConferenceClicked();
  ConferencePlanningWindow* w = conferencePlanningWindow();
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

// {"open": id, "apply": [{"topic", "in" (start, seconds from now),
// "duration"}...]}: once the list holds that conference its scheduled
// window is opened as the tab's buttons open it; each entry is typed into
// the scene's fields and its Apply pressed, in order.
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

// Through the item tree: a list view's rows are not QObject children.
void collectItems(QQuickItem* from, const QString& prefix, QList<QQuickItem*>* found) {
  if (from->objectName().startsWith(prefix)) found->append(from);
  for (QQuickItem* child : from->childItems()) collectItems(child, prefix, found);
}

// Where an item's centre is in its window, or "-" while it is not shown.
QString placeOf(QQuickItem* item) {
  if (!item || !item->isVisible() || item->width() <= 0) return QStringLiteral("-");
  const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  return QString("%1,%2").arg(qRound(p.x())).arg(qRound(p.y()));
}

// What the running conference's page shows, in one line: its participant
// rows in order, whether the moderation menu may open, the end reminder,
// and where its buttons are (the hang-up button's as "end").
QString describePage(QQuickItem* root, QObject* participants) {
  QQuickItem* page = root ? findSceneItem(root, QStringLiteral("conferenceGoingPage")) : nullptr;
  if (!page || !page->isVisible()) return QString();
  QList<QQuickItem*> rows;
  collectItems(page, QStringLiteral("participant_"), &rows);
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  QStringList jids, buttons;
  for (QQuickItem* row : rows) {
    if (!row->isVisible() || !row->parentItem()) continue;
    const QString jid = row->objectName().mid(12);
    jids << jid;
    QQuickItem* button = findSceneItem(row, QStringLiteral("moderationButton"));
    if (button && button->isVisible() && button->width() > 0)
      buttons << QString("%1 %2%3").arg(jid, placeOf(button), button->isEnabled() ? "" : " disabled");
  }
  QQuickItem* reminder = findSceneItem(page, QStringLiteral("endReminder"));
  QQuickItem* speak = findSceneItem(page, QStringLiteral("wantSpeakButton"));
  const bool ready = participants && participants->property("moderationMenuReady").toBool();
  return QString(
             "participants %1; menu ready %2; reminder %3; invite %4; prolong %5; speak %6%7; "
             "end %8; moderation %9")
      .arg(jids.join(' '), ready ? "yes" : "no",
           reminder && reminder->isVisible() ? "shown" : "hidden",
           placeOf(findSceneItem(page, QStringLiteral("inviteButton"))),
           placeOf(findSceneItem(page, QStringLiteral("prolongButton"))), placeOf(speak),
           speak && !speak->isEnabled() ? " disabled" : "",
           placeOf(findSceneItem(page, QStringLiteral("conferenceEndButton"))), buttons.join(", "));
}

// Every 200 ms: the page's line, logged when it changed.
void describePageWhenChanged() {
  static QString described;
  auto* window = qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->window(WindowsController::Communication));
  const QString now = window && window->conference() && window->view()
                          ? describePage(window->view()->rootObject(), window->participants())
                          : QString();
  if (now == described) return;
  described = now;
  qDebug().noquote() << "GUI: conference page:" << (now.isEmpty() ? QStringLiteral("none") : now);
}

// Every 200 ms: each named item shown in a visible scene, as "name window
// x,y" (its window's id, its centre in it), logged when the line changed.
void describePlacesWhenChanged() {
  static const QStringList names =
      qEnvironmentVariable("PARLAVO_TEST_PLACES").split(',', Qt::SkipEmptyParts);
  static QString described;
  QStringList found;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* view = qobject_cast<QQuickView*>(w);
    QQuickItem* root = view && view->isVisible() ? view->rootObject() : nullptr;
    if (!root) continue;
    for (const QString& name : names) {
      QQuickItem* item = findSceneItem(root, name);
      const QString place = placeOf(item);
      if (place != QLatin1String("-"))
        found << QString("%1 %2 %3").arg(name).arg(view->winId()).arg(place);
    }
  }
  found.sort();
  const QString now = found.join(QStringLiteral("; "));
  if (now == described) return;
  described = now;
  qDebug().noquote() << "GUI: places:" << (now.isEmpty() ? QStringLiteral("none") : now);
}

void installHooks() {
  if (qEnvironmentVariableIsSet("PARLAVO_TEST_CLOCK_SHIFT") || qEnvironmentVariableIsSet("PARLAVO_TEST_CLOCK_SHIFT_FILE")) {
    static ShiftedClock clock;
    ConferenceClock::install(&clock);
  }
  setConferenceListObserver([] {
    static bool planned = false;
    if (!planned) {
      planned = true;
      planFromEnvironment();
    }
    scheduledFromEnvironment();
  });
  if (qEnvironmentVariableIsSet("PARLAVO_TEST_CONFERENCE_PAGE")) {
    auto* probe = new QTimer(QCoreApplication::instance());
    QObject::connect(probe, &QTimer::timeout, describePageWhenChanged);
    probe->start(200);
  }
  if (qEnvironmentVariableIsSet("PARLAVO_TEST_PLACES")) {
    auto* probe = new QTimer(QCoreApplication::instance());
    QObject::connect(probe, &QTimer::timeout, describePlacesWhenChanged);
    probe->start(200);
  }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installHooks)
