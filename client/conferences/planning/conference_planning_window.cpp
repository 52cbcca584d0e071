/*
 * Keeps one unsent conference, planned_, while the QML form is open. Showing the window creates
 * it, the form's slots write their values into it, and createConference sends it to the agent with
 * the invited users. The agent's answer comes back to onConferenceCreated, which matches it by jid
 * and passes the object to the conference list. Hiding the window deletes a plan that was not
 * passed on, so the slots that write to it test planned_ for null first.
 */
#include "client/conferences/planning/conference_planning_window.h"

#include <QCalendarWidget>
#include <QDebug>
#include <QQuickItem>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRandomGenerator>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/calendar/calendar_widget.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/time/conference_clock.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/roster_model.h"

// The models and the calendar enter the QML context before setSource, because the form looks these
// names up as it loads. The view and the calendar are created without a parent, so the destructor
// has to dispose of them. No plan exists until show().
ConferencePlanningWindow::ConferencePlanningWindow(QObject* roster)
    : roster_(roster), invited_(new InvitedUsersModel(this)), calendar_(new CalendarWidget) {
  qDebug() << "GUI: ConferencePlanningWindow constructor";
  auto* v = new BaseDeclarativeView;
  view_ = v;
  onLanguageChanged();
  connect(v, &BaseDeclarativeView::isShown, this, &ConferencePlanningWindow::onShowBaseWidget);
  connect(v, &BaseDeclarativeView::isHidden, this, &ConferencePlanningWindow::onHideBaseWidget);
  connect(v, &BaseDeclarativeView::languageChanged, this, &ConferencePlanningWindow::onLanguageChanged);
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  v->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  materials_ = new MaterialProxyModel(v, MaterialProxyModel::Planning);
  QQmlContext* context = v->rootContext();
  context->setContextProperty("conferencePlanningModel", this);
  context->setContextProperty("rosterModel", RosterModel::instance());
  context->setContextProperty("rosterWindow", roster);
  context->setContextProperty("invitedUsersModel", invited_);
  context->setContextProperty("materialModel", materials_);
  context->setContextProperty("calendarWidget", calendar_);
  v->setSource(QUrl(getResourceUrl("/conferences/ConferencePlanning.qml")));
  connect(calendar_->calendar(), &QCalendarWidget::clicked, this, &ConferencePlanningWindow::setCalendarDate);
  connect(calendar_->calendar(), &QCalendarWidget::activated, this, &ConferencePlanningWindow::setCalendarDate);
}

// Deleting planned_ is harmless after a hide or a hand-over, when it is null. The view outlives
// this destructor through deleteLater, so its signals are cut first and none can reach a
// half-destroyed object.
ConferencePlanningWindow::~ConferencePlanningWindow() {
  delete planned_;
  calendar_->deleteLater();
  if (view_) {
    view_->disconnect(this);
    view_->deleteLater();
  }
}

void ConferencePlanningWindow::onLanguageChanged() {
  if (view_) view_->setTitle(tr("Conference planning - Parlavo Desk"));
}

// A visible window is just brought forward, which keeps the plan being filled in. After a hide
// planned_ is null, so the next show starts a new Conference and gives its jid to the material
// model.
void ConferencePlanningWindow::show() {
  if (!view_) return;
  if (view_->isVisible()) {
    view_->showActivate();
    return;
  }
  if (!planned_) planned_ = new Conference;
  materials_->setConferenceJid(planned_->getJid());
  view_->showActivate();
}

void ConferencePlanningWindow::close() {
  if (view_) view_->close();
}

void ConferencePlanningWindow::onShowBaseWidget() {
  AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster);
  if (QWindow* list = roster ? roster->getWidget() : nullptr) stackWindows(list, view_, 850, list->height());
}

// Ends the plan when the view reports that it is hidden. With planned_ null the setters do nothing
// and a late answer from the agent is dropped in onConferenceCreated. A conference already given
// to the list is not deleted, because planned_ was cleared at the hand-over.
void ConferencePlanningWindow::onHideBaseWidget() {
  emit closeAndDelete();
  calendar_->close();
  calendar_->calendar()->hide();
  delete planned_;
  planned_ = nullptr;
}

void ConferencePlanningWindow::setDate(QVariant value) {
  qDebug() << "GUI: Conference Date = " << value;
  const QString text = value.toString();
  // A dot in the text selects the dotted format: "05.03.2024" and "05/03/2024" both give 5 March
  // 2024. Text that does not fit gives an invalid QDate, which is passed on as it is.
  if (planned_) planned_->setDate(QDate::fromString(text, text.contains('.') ? "dd.MM.yyyy" : "dd/MM/yyyy"));
}

// Reading the value as text treats a string and a number from QML alike: "09" gives 9. Empty or
// non-numeric text gives 0.
void ConferencePlanningWindow::setTimeHours(QVariant hours) {
  qDebug() << "GUI: Set hours = " << hours;
  if (planned_) planned_->setTimeStartHours(hours.toString().toInt());
}

void ConferencePlanningWindow::setTimeMins(QVariant mins) {
  if (planned_) planned_->setTimeStartMins(mins.toString().toInt());
}

void ConferencePlanningWindow::setTopic(QVariant topic) {
  qDebug() << "GUI:Set TOPIC: " << topic.toString();
  if (planned_) planned_->setTopic(topic.toString());
}

void ConferencePlanningWindow::setTarget(QVariant target) {
  qDebug() << "GUI:Set TARGET: " << target.toString();
  if (planned_) planned_->setTarget(target.toString());
}

void ConferencePlanningWindow::setDuration(QVariant duration) {
  if (planned_) planned_->setDuration(duration.toString().toInt());
}

// Defines a slot that forwards its argument to the Conference method of the same name: setMode(2)
// calls planned_->setMode(2), or does nothing without a plan. A new entry also needs a matching
// declaration in the header.
#define PLANNED_SETTER(name, type)          \
  void ConferencePlanningWindow::name(type value) { \
    if (planned_) planned_->name(value);      \
  }
PLANNED_SETTER(setWaitOwnerFlag, bool)
PLANNED_SETTER(setRecordFlag, bool)
PLANNED_SETTER(setMode, int)
PLANNED_SETTER(setVideoQualityMode, int)
PLANNED_SETTER(setSipMode, int)
PLANNED_SETTER(setSip, QString)
PLANNED_SETTER(setSipProxy, QString)
PLANNED_SETTER(setBroadcastFlag, bool)
PLANNED_SETTER(setSelfBroadcastFlag, bool)
PLANNED_SETTER(setBroadcastPassword, QString)
PLANNED_SETTER(setBroadcastRtmpUrl, QString)
PLANNED_SETTER(setBroadcastUserCount, int)
PLANNED_SETTER(setBitrateLimit, int)
PLANNED_SETTER(setSendMailAfterCreateFlag, bool)
#undef PLANNED_SETTER

void ConferencePlanningWindow::setParticipants(QStringList& participants) {
  qDebug() << "GUI: ConferencePlanningWindow adding users to conference";
  if (planned_) planned_->addParticipants(QStringList(participants));
  // Invited too: the plan is sent with the invited users.
  for (const QString& jid : participants) {
    // A jid without a name in the roster is listed under the jid itself.
    const QString name = RosterModel::instance()->getContactInfo(jid).name;
    invited_->addUser(jid, name.isEmpty() ? jid : name);
  }
}

void ConferencePlanningWindow::setDraftFlag(bool isDraft) {
  if (planned_) planned_->setDraft(isDraft);
}

void ConferencePlanningWindow::saveAsDraft() {
  if (planned_) planned_->setDraft(true);
  emit closeAndDelete();
}

QString ConferencePlanningWindow::newBroadcastPassword() const {
  quint32 n;
  do {
    // Draws from 0 to 9999 and repeats below 1000, so 42 is redrawn and 4711 kept. The 9000
    // remaining values stay equally likely, and the text has four digits without padding.
    n = QRandomGenerator::system()->bounded(10000u);
  } while (n < 1000);
  return QString::number(n);
}

// Writes the day into the form's text field, 5 March 2024 as "05/03/2024", a form that setDate can
// read. If the field is not found, the calendar stays open.
void ConferencePlanningWindow::setCalendarDate(QDate date) {
  QQuickItem* root = view_ ? view_->rootObject() : nullptr;
  if (QQuickItem* input = root ? root->findChild<QQuickItem*>(QStringLiteral("calendarTextInput")) : nullptr) {
    input->setProperty("text", date.toString(QStringLiteral("dd/MM/yyyy")));
    calendar_->close();
  }
}

void ConferencePlanningWindow::emptyRtmpUrl() {
  PopUpController::instance()->addInfoWidget(tr("Cannot use external flash broadcasting server without RTMP URL"),
                                             QString(), QString(), ConferenceClock::current()->now().time());
}

void ConferencePlanningWindow::createConference() {
  if (!planned_) return;
  // Taken from the invited list just before sending, so users added to it since the form was
  // opened are included.
  planned_->setParticipants(invited_->getUsersList());
  agentApi()->createConference(QString(), planned_->getConferenceInfo());
}

void ConferencePlanningWindow::onConferenceCreated(bool ok, QString confJid, QString) {
  // Skips answers for other conferences and those that come after a hide has deleted the plan.
  if (!planned_ || planned_->getJid() != confJid) return;
  if (ok) {
    // An empty topic becomes, for example, "Conference 05/03/2024", before invitations go out and
    // the list gets the conference. The date pattern is translatable too.
    if (planned_->getTopic().isEmpty())
      planned_->setTopic(tr("Conference %1").arg(planned_->getTimeStart().toString(tr("dd/MM/yyyy"))));
    materials_->apply();
    if (planned_->getSendMailAfterCreateFlag()) planned_->sendMailInvitations();
    // planned_ is cleared before the list gets the object, because closing this window runs
    // onHideBaseWidget, which would otherwise delete a conference the list is using.
    Conference* made = planned_;
    planned_ = nullptr;
    ConferenceListModel::instance()->addConference(made);
  }
  // The contact-list window ends this window; without one it ends itself.
  if (roster_ && roster_->metaObject()->indexOfMethod("removeConfPlanning()") >= 0)
    QMetaObject::invokeMethod(roster_, "removeConfPlanning");
  else
    close();
}

// For other option values the check box simply keeps the state the user gave it. When the question
// is asked, the form is disabled, and setRecordingChecked enables it again with the answer.
void ConferencePlanningWindow::onRecordingOn() {
  if (!view_ || AgentOptions::instance()->getOption(QStringLiteral("custom_set")).toString() != QLatin1String("RQX"))
    return;
  auto* question = new MessageWindow(MessageWindow::Question,
                                     tr("Does administrator confirm your right to record the conference?"),
                                     QString(), QString(), QString());
  question->setMinimumSize(250, 190);
  question->setMaximumSize(250, 190);
  question->setGeometry(getCentralRect(250, 190));
  if (QQuickItem* root = view_->rootObject()) root->setEnabled(false);
  connect(question, &MessageWindow::canceled, this, &ConferencePlanningWindow::onRecordingOnReject);
  connect(question, &MessageWindow::accepted, this, &ConferencePlanningWindow::onRecordingOnAccept);
  // The question frees itself once hidden. It is hidden together with the planning view, or when
  // this object is destroyed, so it does not stay on screen without them.
  connect(question, &BaseDeclarativeView::isHidden, question, &QObject::deleteLater);
  connect(view_, &BaseDeclarativeView::isHidden, question, &QWindow::hide);
  connect(this, &QObject::destroyed, question, &QWindow::hide);
  question->showActivate();
}

void ConferencePlanningWindow::onRecordingOnAccept() { setRecordingChecked(true); }

void ConferencePlanningWindow::onRecordingOnReject() { setRecordingChecked(false); }

void ConferencePlanningWindow::setRecordingChecked(bool checked) {
  QQuickItem* root = view_ ? view_->rootObject() : nullptr;
  if (!root) return;
  root->setEnabled(true);
  if (QQuickItem* box = root->findChild<QQuickItem*>(QStringLiteral("recCheckBox"))) box->setProperty("checked", checked);
}
