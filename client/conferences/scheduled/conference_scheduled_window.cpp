/*
 * Looks the conference up in the conference list whenever a value is needed, and falls back to
 * defaults when the list does not have it. The constructor prepares the models, builds the view
 * and starts the timer. From then on the timer and the roster's status changes make QML read the
 * properties again, while the agent's update notice ends the waiting state. Showing the view
 * refills the participants, and hiding it leads through wasHidden to the controller, which deletes
 * the window.
 */
#include "client/conferences/scheduled/conference_scheduled_window.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/history/history_controller.h"
#include "client/communication/history/history_model.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/calendar/calendar_widget.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/conferences/time/conference_clock.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/history_proxy_model.h"

namespace {

// The time texts and checks here use this one clock, so the count and the state line are measured
// alike.
QDateTime now() { return ConferenceClock::current()->now(); }

constexpr int kWidth = 850;
constexpr int kHeight = 430;

}  // namespace

// The chat and participant models must exist before buildView, which puts them into the QML
// context. If the list does not know the jid, participants_ stays null, and the methods using it
// check for that.
ConferenceScheduledWindow::ConferenceScheduledWindow(const QString& jid) : jid_(jid) {
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &ConferenceScheduledWindow::timeChanged);
  chat_ = new HistoryProxyModel(this);
  chat_->setModel(HistoryController::instance()->getHistoryModel(jid_));
  if (Conference* conf = conference()) participants_ = new ConferenceUsersListModel(conf->getParticipants(), this);
  buildView();
  if (AgentApi* agent = agentApi())
    connect(agent, &AgentApi::notifyConferenceUpdated, this, &ConferenceScheduledWindow::onConferenceUpdated);
  // The signal is connected by name and looked up at run time in the roster's real class, so a
  // misspelling shows up as a warning and not as a build error.
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    connect(roster, SIGNAL(statusChanged()), this, SIGNAL(changed()));
  tick_.start();
}

ConferenceScheduledWindow::~ConferenceScheduledWindow() {
  if (view_) {
    view_->disconnect(this);
    // An empty source unloads the QML scene while this object and its models still exist, so no
    // binding reads them during their destruction.
    view_->setSource(QUrl());
    delete view_;
  }
  delete calendar_;
}

// Returns null once the conference has left the list, so callers must check. Storing the pointer
// instead could leave it dangling after such a removal.
Conference* ConferenceScheduledWindow::conference() const {
  return ConferenceListModel::instance()->getConference(jid_);
}

// Runs from the constructor, and again from getWidget if the view has been destroyed meanwhile.
// The calendar is kept from the first build and reused.
void ConferenceScheduledWindow::buildView() {
  auto* v = new BaseDeclarativeView;
  view_ = v;
  connect(v, &BaseDeclarativeView::languageChanged, this, &ConferenceScheduledWindow::timeChanged);
  connect(v, &BaseDeclarativeView::languageChanged, this, &ConferenceScheduledWindow::onLanguageChanged);
  connect(v, &BaseDeclarativeView::isHidden, this, &ConferenceScheduledWindow::onBaseHidden);
  connect(v, &BaseDeclarativeView::isShown, this, &ConferenceScheduledWindow::onBaseShown);
  onLanguageChanged();
  v->setMinimumSize(kWidth, kHeight);
  v->setResizeMode(QQuickView::SizeRootObjectToView);
  v->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  QQmlContext* context = v->rootContext();
  context->setContextProperty("ConferenceScheduledWindow", this);
  context->setContextProperty("conference", conference());
  context->setContextProperty("participantsModel", participants_);
  context->setContextProperty("chatModel", chat_);
  if (!calendar_) calendar_ = new CalendarWidget;
  context->setContextProperty("calendarWidget", calendar_);
  v->setSource(QUrl(getResourceUrl("/conferences/ConferenceSheduled.qml")));
}

QWindow* ConferenceScheduledWindow::getWidget() {
  if (!view_) buildView();
  return view_;
}

void ConferenceScheduledWindow::showActivate() {
  if (view_) view_->showActivate();
}

void ConferenceScheduledWindow::closeView() {
  if (view_) view_->close();
}

void ConferenceScheduledWindow::onLanguageChanged() {
  if (view_) view_->setTitle(tr("Conference scheduled - Parlavo Desk"));
  if (calendar_) calendar_->setTitle(tr("Calendar - Parlavo Desk"));
}

void ConferenceScheduledWindow::onBaseShown() {
  // The materials are requested once per window object; later shows skip the request.
  if (!materials_asked_) {
    Proxy::instance()->getMaterialList(jid_);
    materials_asked_ = true;
  }
  emit timeChanged();
  getParticipants();
  emit changed();
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    if (QWindow* list = roster->getWidget()) stackWindows(list, view_, kWidth, list->height());
}

void ConferenceScheduledWindow::onBaseHidden() {
  if (view_) view_->setWaiting(false);
  emit wasHidden(jid_);
}

void ConferenceScheduledWindow::update() {
  emit timeChanged();
  emit changed();
}

void ConferenceScheduledWindow::emitChangedSignal() {
  getParticipants();
  emit changed();
}

// The sign decides just the closing "ago"; the parts come from the absolute value, and zero parts
// are left out. 93930 is 86400 + 7200 + 300 + 30 and gives "1 day 02 hours 05 minutes 30 seconds
// "; -180 gives "03 minutes ago".
QString ConferenceScheduledWindow::timeCountText(qint64 d) {
  const qint64 s = d < 0 ? -d : d;
  const qint64 days = s / 86400;
  const int hours = int((s / 3600) % 24), mins = int((s / 60) % 60), secs = int(s % 60);
  QString text;
  // The wording follows the last digit, except that remainders 10 to 19 of a hundred are tested
  // first: 111 leaves 11 and takes the "%1 days " text, not the one for a last digit of 1. 100
  // reaches the last branch through days >= 1, and 0 adds nothing.
  const int lastDay = int(days % 10);
  if (days % 100 >= 10 && days % 100 <= 19)
    text += tr("%1 days ").arg(days);
  else if (lastDay == 1)
    text += QString::number(days) + tr(" day ");
  else if (lastDay >= 2 && lastDay <= 4)
    text += QString::number(days) + tr(" days ");
  else if (lastDay >= 5 || days >= 1)
    text += tr("%1 days ").arg(days);

  if (hours == 1)
    text += tr("01 hour ");
  else if (hours >= 2 && hours <= 4)
    text += "0" + QString::number(hours) + tr(" hours ");
  else if (hours >= 5 && hours <= 9)
    text += tr("0%1 hours ").arg(hours);
  else if (hours >= 10 && hours <= 20)
    text += tr("%1 hours ").arg(hours);
  else if (hours == 21)
    text += tr("21 hours ");
  else if (hours >= 22)
    text += "2" + QString::number(hours % 10) + tr(" hours ");

  // Minutes and seconds follow one rule with their own texts.
  auto part = [](int n, const QString& one, const QString& few, const QString& small, const QString& many,
                 const QString& twentyOne) {
    // n is 0 to 59. Values up to 20 are settled before the last digit is looked at, so 12 is not
    // treated like 2. Above that, 21 takes twentyOne, 34 takes few, and 30 or 45 takes many. 2 to
    // 9 get a leading zero.
    const int units = n % 10, tens = n / 10;
    if (n == 0) return QString();
    if (n == 1) return one;
    if (n >= 2 && n <= 4) return "0" + QString::number(n) + few;
    if (n >= 5 && n <= 9) return small.arg(n);
    if (n >= 10 && n <= 20) return many.arg(n);
    if (units == 1) return twentyOne.arg(n);
    if (units >= 2 && units <= 4) return QString::number(tens) + QString::number(units) + few;
    return many.arg(n);
  };
  text += part(mins, tr("01 minute "), tr(" minutes "), tr("0%1 minutes "), tr("%1 minutes "), tr("%1 minutes "));
  text += part(secs, tr("01 second "), tr(" seconds "), tr("0%1 seconds "), tr("%1 seconds "), tr("%1 seconds "));
  if (d < 1) text += tr("ago");
  return text;
}

QString ConferenceScheduledWindow::getTimeText() const {
  Conference* conf = conference();
  if (!conf) return QString();
  const QDateTime at = now();
  // Before and during the conference the count refers to the start, afterwards to the end. For
  // 10:00 to 11:00, 09:58 gives +120 seconds, 10:05 gives -300 and 11:03 gives -180.
  const QDateTime reference = conf->getTimeStop() < at ? conf->getTimeStop() : conf->getTimeStart();
  return timeCountText(at.secsTo(reference));
}

QString ConferenceScheduledWindow::getInfoText() const {
  Conference* conf = conference();
  if (!conf) return QString();
  const QDateTime at = now();
  // The end is tested first, because after it the start has passed as well and the next line would
  // match.
  if (conf->getTimeStop() < at) return tr("Conference is over");
  if (conf->getTimeStart() < at) return tr("Conference has started");
  return tr("The conference will begin in");
}

QString ConferenceScheduledWindow::getTopicText() const {
  Conference* conf = conference();
  return conf ? conf->getConferenceInfo().topic : QString();
}

QString ConferenceScheduledWindow::getInvitedUsersText() const {
  if (!participants_) return QString();
  // Counts the rows of the model, which getParticipants refills, and not the conference's own
  // list.
  const int n = participants_->rowCount();
  switch (n) {
    case 0: return tr("No one invited");
    case 1: return tr("Invited 1 user:");
    case 2: return tr("Invited 2 users:");
    case 3: return tr("Invited 3 users:");
    case 4: return tr("Invited 4 users:");
    default: return tr("Invited %1 users:").arg(n);
  }
}

QString ConferenceScheduledWindow::getButtonText() const { return tr("Enter the conference"); }

QString ConferenceScheduledWindow::getDuration() const {
  Conference* conf = conference();
  return conf ? conf->getDurationStr() : QString();
}

int ConferenceScheduledWindow::getDurationInt() const {
  Conference* conf = conference();
  return conf ? conf->getDuration() : 15;
}

QString ConferenceScheduledWindow::getDateYear() const {
  Conference* conf = conference();
  return conf ? conf->getDateYearString() : QString();
}

QString ConferenceScheduledWindow::getTimeStartHours() const {
  Conference* conf = conference();
  return conf ? conf->getTimeStartHH() : QStringLiteral("00");
}

QString ConferenceScheduledWindow::getTimeStartMins() const {
  Conference* conf = conference();
  return conf ? conf->getTimeStartMM() : QStringLiteral("00");
}

// Reading this property also empties and refills the shared model. It must not emit changed, which
// is the property's own notify signal and would make QML read it again without end.
QVariant ConferenceScheduledWindow::getParticipants() {
  Conference* conf = conference();
  if (!conf || !participants_) return 0;
  participants_->clear();
  participants_->createListsData(conf->getParticipants());
  if (view_) view_->rootContext()->setContextProperty("participantsModel", participants_);
  return QVariant::fromValue<QObject*>(participants_);
}

// Notified by timeChanged, so the button follows the clock even when the conference itself does
// not change.
bool ConferenceScheduledWindow::getButtonDisable() const {
  Conference* conf = conference();
  return !conf || !conf->allowEnter();
}

// The proxy is created at the first read. Later reads reuse it but set the jid and source again,
// so it follows the conference now in the list, or gets null when there is none.
QObject* ConferenceScheduledWindow::getMaterialModel() {
  if (!materials_) materials_ = new MaterialProxyModel(view_, MaterialProxyModel::Scheduled);
  materials_->setConferenceJid(jid_);
  Conference* conf = conference();
  materials_->setMaterialModel(conf ? conf->materialModel() : nullptr);
  return materials_;
}

bool ConferenceScheduledWindow::isEditable() const {
  Conference* conf = conference();
  return conf && conf->isMine();
}

void ConferenceScheduledWindow::startConferenceClicked() {
  qDebug() << "GUI: START CONFERENCE!";
  Conference* conf = conference();
  // Checked again here, since the button state can be as old as the last tick.
  if (!conf || !conf->allowEnter()) return;
  // Closing can make the controller release this window, but through deleteLater, so jid_ is still
  // valid for the call below.
  closeView();
  conf->setReminded();
  if (AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster))
    QMetaObject::invokeMethod(roster, "startConference", Q_ARG(QString, jid_));
}

void ConferenceScheduledWindow::emptyRtmpUrl() {
  PopUpController::instance()->addInfoWidget(tr("Cannot use external flash broadcasting server without RTMP URL"),
                                             QString(), QString(), now().time());
}

bool ConferenceScheduledWindow::timeIsCorrect(QString dateStr, QString hours, QString mins, QString duration) {
  // The separator selects the format: "05.03.2024" and "05/03/2024" are the same day.
  const QDate day = QDate::fromString(dateStr, dateStr.contains('.') ? "dd.MM.yyyy" : "dd/MM/yyyy");
  const QDateTime start(day, QTime(hours.toInt(), mins.toInt(), 0));
  const QDateTime stop = start.addSecs(duration.toInt());
  const QDateTime at = now();
  if (start < at && stop < at) {
    PopUpController::instance()->addInfoWidget(tr("Start time is incorrect because it is in the past"), QString(),
                                               QString(), at.time());
    return false;
  }
  return true;
}

void ConferenceScheduledWindow::onConferenceUpdated(bool updated, QString jid, gui::ConferenceInfo) {
  // The agent's notice can concern any conference. For this one the waiting state ends whatever
  // the result, but the pop-up needs a successful update that QML had marked through waitUpdate;
  // clearing the mark keeps later updates silent.
  if (jid != jid_) return;
  if (view_) view_->setWaiting(false);
  if (updated && wait_update_) {
    wait_update_ = false;
    PopUpController::instance()->addInfoWidget(tr("Conference has been successfully updated"), QString(), QString(),
                                               now().time());
  }
}
