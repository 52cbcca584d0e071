// The communication window's running conference: starting it, its tab and
// page values, participants, layout and moderation menus, prolonging and
// inviting.
#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QMetaMethod>
#include <QQmlContext>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/calls/p2p_window.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/communication/windows/running_conference_hooks.h"
#include "client/contacts/roster_model.h"

namespace {

// The agent knows the layout option by this key. Requests and writes send it, and optionChanged()
// compares incoming keys with it, so both directions depend on the same text.
const char kLayoutOption[] = "agent.layout.name";
// The sharing file has its own constant with the same text. If only one of them changed, a screen
// offered before the conference page opens and one offered later would follow different options.
const char kAutoPopup[] = "options.ui.sharing.auto-popup";

AgentWindow* roster() { return WindowsController::instance()->window(WindowsController::Roster); }

// Gives null when there is no roster window or its widget has not been created yet, so callers
// must test the result. getWidget() is reached only after isWidgetCreated() has said yes.
BaseDeclarativeView* rosterDeclarativeView() {
  AgentWindow* r = roster();
  return r && r->isWidgetCreated() ? qobject_cast<BaseDeclarativeView*>(r->getWidget()) : nullptr;
}

void notice(bool error, const QString& text, const QString& title = QString()) {
  NoticePresenter* p = NoticePresenter::current();
  if (error)
    p->addErrorWidget(text, title, QString(), QTime::currentTime());
  else
    p->addInfoWidget(text, title, QString(), QTime::currentTime());
}

}  // namespace

// Not owned here: install() replaces the pointer and deletes nothing. Null means there are no
// conference hooks, and the users of current() in this file test for that.
RunningConferenceHooks* g_conference_hooks = nullptr;

RunningConferenceHooks* RunningConferenceHooks::current() { return g_conference_hooks; }

void RunningConferenceHooks::install(RunningConferenceHooks* hooks) {
  g_conference_hooks = hooks;
  // A window made before the hooks were installed has no participants model, so its connecting is
  // run again here. The pointer must be set first, because connectConferenceAndSharing() reads it
  // back through current().
  auto* window = qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->window(WindowsController::Communication));
  if (window && hooks) window->connectConferenceAndSharing();
}

void CommunicationWindow::connectConferenceAndSharing() {
  // The method may run more than once. The layout menu doubles as the mark that the agent's
  // signals, the layout actions and the menus are done, so a second run cannot connect them twice.
  // A first run without hooks does only this part, and the run started by install() then adds the
  // participants.
  if (!layout_menu_) {
    AgentApi* agent = agentApi();
    connect(agent, &AgentApi::notifyConferenceStarted, this, &CommunicationWindow::notifyConferenceStarted);
    connect(agent, &AgentApi::notifyPartyJoin, this, &CommunicationWindow::partyJoin);
    connect(agent, &AgentApi::notifyPartyLeave, this, &CommunicationWindow::partyLeave);
    connect(agent, &AgentApi::notifyModerationAttribute, this, &CommunicationWindow::notifyModerationAttribute);
    connect(agent, &AgentApi::notifyMaterialList, this, &CommunicationWindow::notifyMaterialList);
    connect(agent, &AgentApi::optionChanged, this, &CommunicationWindow::optionChanged);
    connect(agent, &AgentApi::notifySharingStatus, this, &CommunicationWindow::setSharingStatus);
    connect(agent, &AgentApi::notifyIncomingSharing, this, &CommunicationWindow::setIncomingSharing);
    connect(agent, &AgentApi::notifySharingWindowList, this, &CommunicationWindow::setSharingWindowList);
    AgentActions* actions = AgentActions::instance();
    connect(actions->autoLayout, &QAction::triggered, this, &CommunicationWindow::setAutoLayout);
    connect(actions->gridLayout, &QAction::triggered, this, &CommunicationWindow::setGridLayout);
    connect(actions->speakerLayout, &QAction::triggered, this, &CommunicationWindow::setSpeakerLayout);
    connect(actions->onClickLayout, &QAction::triggered, this, &CommunicationWindow::setOnClickLayout);
    buildMenus();
  }
  // The participants model comes with the conferences' hooks.
  RunningConferenceHooks* hooks = RunningConferenceHooks::current();
  if (!participants_ && hooks) {
    participants_ = hooks->makeParticipants(this);
    if (view_) view_->rootContext()->setContextProperty("participantsModel", participants_);
    // The focus's answer to a moderation request opens the menu again; the
    // presenter mode drives the whiteboard.
    connect(participants_, SIGNAL(moderationMenuReadyChanged(bool)), this, SLOT(setModerationMenuEnabled(bool)));
    // These two connections are matched by text at run time: renaming a signal or slot still
    // compiles, and the link is then missing with no more than a warning in the log.
    connect(participants_, SIGNAL(presenterModeChanged(bool)), this, SLOT(updatePresenter(bool)));
  }
}

void CommunicationWindow::buildMenus() {
  AgentActions* actions = AgentActions::instance();
  layout_menu_ = new QMenu;
  layout_menu_->setTitle(tr("Layout"));
  // The order of the ids is the order of the entries. The actions are the shared ones of
  // AgentActions, the same objects whose triggered signals were connected just before.
  for (const char* id : {"autoLayoutID", "gridLayoutID", "onClickLayoutID", "speakerLayoutID"})
    layout_menu_->addAction(actions->getAction(QLatin1String(id)));
  moderation_menu_ = new QMenu;
  moderation_menu_->setTitle(tr("Moderation"));
  // This is only the first filling; setModerationActions() later replaces the whole content.
  // Separators are looked up by id here like ordinary actions.
  for (const char* id : {"moderatorID", "presenterModeratorID", "separatorSpeakerWithVisibleModeratorID",
                         "visibleModeratorID", "speakerModeratorID", "speakerWithVisibleModeratorID",
                         "speakerWithVisibleForAllModeratorID", "separatorKickModeratorID", "holdModeratorID",
                         "kickModeratorID", "banModeratorID", "separatorUserSettingsModeratorID",
                         "userSettingsModeratorID"})
    moderation_menu_->addAction(actions->getAction(QLatin1String(id)));
  if (view_) {
    // The view keeps and deletes them.
    view_->addMenu(QStringLiteral("Layout"), layout_menu_);
    view_->addMenu(QStringLiteral("Moderation"), moderation_menu_);
  }
}

// The enabled state is more than looks: showModerationMenu() does not open the menu while it is
// disabled, so a request still waiting for its answer can keep it shut.
void CommunicationWindow::setModerationMenuEnabled(bool enabled) {
  qDebug().noquote() << "GUI: moderation menu" << (enabled ? "enabled" : "disabled");
  if (moderation_menu_) moderation_menu_->setEnabled(enabled);
}

void CommunicationWindow::updatePresenter(bool presenter) {
  // The call goes by method name through the meta-object, so the board's class need not be known
  // here. Without a whiteboard window the change is dropped, not kept for later.
  if (AgentWindow* board = WindowsController::instance()->window(WindowsController::WhiteBoard))
    QMetaObject::invokeMethod(board, "updatePresenter", Q_ARG(bool, presenter));
}

void CommunicationWindow::setModerationActions(const QList<QAction*>& actions) {
  if (!moderation_menu_) return;
  // A null entry in the list stands for a separator. QMenu::clear() also deletes the actions that
  // the menu itself owns, which disposes of the old separators, so the actions passed in must
  // belong to some other object.
  moderation_menu_->clear();
  for (QAction* action : actions) {
    if (action)
      moderation_menu_->addAction(action);
    else
      moderation_menu_->addSeparator();
  }
}

void CommunicationWindow::showModerationMenu(QString jid, QPoint posInWidget) {
  if (!conference_ || !moderation_menu_) return;
  // The signal goes out before the enabled test on purpose: receivers connected directly can
  // refill or disable the menu for this jid first, and the test then sees their result.
  emit moderationMenuRequested(jid);
  if (view_ && moderation_menu_->isEnabled()) view_->setContextMenu(QStringLiteral("Moderation"), posInWidget);
}

void CommunicationWindow::showInviteWindow() {
  if (!conference_) return;
  emit inviteRequested();
  // The argument is wrapped as a QVariant because invokeMethod() finds a method only when the
  // argument types match its signature exactly.
  if (participants_)
    QMetaObject::invokeMethod(participants_, "showAddParticipantsWindow",
                              Q_ARG(QVariant, QStringLiteral("conference_going")));
}

// ---- starting --------------------------------------------------------------------

void CommunicationWindow::setWaiting(bool waiting) {
  // The view is enabled again in both cases, so even while the waiting state is on the window
  // keeps taking input.
  if (view_) {
    view_->setWaiting(waiting);
    view_->setEnabled(true);
  }
  if (BaseDeclarativeView* r = rosterDeclarativeView()) r->setWaiting(waiting);
}

void CommunicationWindow::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  AgentWindow* r = roster();
  // A missing roster window counts as status 0, the same as being offline, and the start is then
  // refused with a notice before anything is sent.
  const int status = r ? r->property("statusInt").toInt() : 0;
  if (status == 0) {
    notice(false, tr("Cannot start conference. Parlavo Desk is not connected to the server at the moment"));
    return;
  }
  // Remembered before the request goes out, so that a quick answer or call can already be matched.
  // takeConferenceCall() uses it to recognise the call, notifyConferenceStarted() to recognise a
  // failure.
  started_jid_ = conference.jid;
  agentApi()->startConference(account, conference);
  setWaiting(true);
}

void CommunicationWindow::notifyConferenceStarted(bool ok, const QString& confJid, const QString& message) {
  qDebug().noquote() << "GUI: conference started" << confJid << ok;
  if (!message.isEmpty()) {
    if (ok)
      notice(false, message);
    else
      notice(true, message, tr("Error"));
  }
  // Only a failure of the awaited conference ends the wait for its call. If B was started after A,
  // a late failure of A leaves B's jid in place. On success the jid stays until
  // continueStartConference() takes the conference over.
  if (!ok && confJid == started_jid_) started_jid_.clear();
  setWaiting(false);
}

bool CommunicationWindow::takeConferenceCall(P2PCallCommunication* call) {
  RunningConferenceHooks* hooks = RunningConferenceHooks::current();
  // Returns true when the call has been taken over as a conference and false when the caller has
  // to treat it as an ordinary call. An object that is already of conference type needs no
  // translation, so it is continued even without hooks.
  if (!hooks || !call || call->type() == Communications::TypeConference) {
    if (call && call->type() == Communications::TypeConference) {
      continueStartConference(call);
      return true;
    }
    return false;
  }
  const QString jid = call->getJid();
  // The router's rule names conference calls too (an invitation accepted,
  // an instant conference not listed yet).
  P2PCallCommunication* conference = hooks->conferenceOf(jid, jid == started_jid_ || P2PWindow::isCallToConf(call));
  // The second argument above tells the hooks that this is known to be a conference call, either
  // because its jid is the one just started or because the router's rule says so. If they still
  // find no conference, the call is left to the caller.
  if (!conference) return false;
  continueStartConference(conference);
  conference_call_ = call;
  // The agent's end of that call ends the conference, also when the router
  // closes it without showing it.
  connect(call, &Communications::closed, this, [this, call] {
    // The comparison matters after a switch: once another call has replaced this one in
    // conference_call_, a late closed signal of the old call must not end the new conference.
    if (conference_ && conference_call_ == call) conference_->closeWindow();
  });
  return true;
}

// Makes the given conference the running one, whether it arrives directly or through
// takeConferenceCall(). The order counts: the old conference goes first, then the new one enters
// the list, becomes current, and only then can its row be shown.
void CommunicationWindow::continueStartConference(P2PCallCommunication* conference) {
  if (!conference) return;
  RunningConferenceHooks* hooks = RunningConferenceHooks::current();
  setWaiting(false);
  // Only a different conference is closed. Taking in the same one again skips this block and
  // simply brings its page forward.
  if (conference_ && conference_ != conference) {
    P2PCallCommunication* old = conference_;
    closeP2PCall(old);
    communications_->removeCommunication(old);
    setConference(nullptr);
  }
  started_jid_.clear();
  // The hooks take the conference in before its materials are requested, so the answer in
  // notifyMaterialList(), which carries only a jid, comes after they have been given the object.
  if (hooks) hooks->takeIn(conference);
  Proxy::instance()->getMaterialList(conference->getJid());
  communications_->addCommunications(conference);
  setConference(conference);
  const int row = communications_->index(conference);
  // A row of -1 means the list does not hold the conference, so there is no page to show. It stays
  // the current conference all the same.
  if (row < 0) return;
  conference->setQmlView(view_);
  updatePopUp();
  // When the row is already the current page, as when a new conference lands on the row of the one
  // just removed, the page number does not change, so the signal is sent by hand to make the page
  // read again.
  if (getCurrentPage() != row)
    showPage(row);
  else
    emit pageChanged();
  if (view_) view_->showActivate();
  // A screen may have been offered before the conference page existed. With the option on it is
  // accepted now, through a zero timer, so that this method and its callers finish first.
  if (!sharing_peer_.isEmpty() && AgentOptions::instance()->getOption(kAutoPopup).toBool())
    QTimer::singleShot(0, this, &CommunicationWindow::acceptSharingWindow);
  // Qt::UniqueConnection keeps a conference that is taken in twice from reporting each change of
  // duration twice.
  connect(conference, &P2PCallCommunication::durationChanged, this, &CommunicationWindow::durationChanged,
          Qt::UniqueConnection);
}

void CommunicationWindow::setConference(P2PCallCommunication* conference) {
  // Cuts just the links into contactChanged() that the loop below made for the previous
  // conference; its other connections to this window are left alone.
  if (conference_) disconnect(conference_, nullptr, this, SIGNAL(contactChanged()));
  conference_ = conference;
  if (conference) {
    // Every change of the conference's own values refreshes the page's.
    const QMetaObject* meta = conference->metaObject();
    const QMetaMethod target = metaObject()->method(metaObject()->indexOfSignal("contactChanged()"));
    // Starting at the base class's property count skips everything declared up to
    // P2PCallCommunication. If that class ends at 12 properties and the conference has 30, the
    // loop visits 12 to 29; for a plain P2PCallCommunication it visits none.
    for (int i = P2PCallCommunication::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      // Several properties may share one notify signal, and the unique connection then links it
      // just once. Properties without a notify signal cannot refresh the page by themselves.
      if (property.hasNotifySignal()) connect(conference, property.notifySignal(), this, target, Qt::UniqueConnection);
    }
  }
  // Null is published too, so the page loses its reference to a conference that has ended.
  if (view_) view_->rootContext()->setContextProperty("conference", conference);
  emit contactChanged();
}

QObject* CommunicationWindow::getConference() { return conference_.data(); }

// Only detaches the window from the conference: it empties the participants model and forgets the
// objects, but neither closes nor deletes them.
void CommunicationWindow::closeConference() {
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current())
    if (participants_) hooks->clear(participants_);
  // Removes the lambda set in takeConferenceCall(). That works because the lambda was connected
  // with this window as its context object.
  if (conference_call_) disconnect(conference_call_, &Communications::closed, this, nullptr);
  conference_call_ = nullptr;
  setConference(nullptr);
}

// ---- what the page reads -----------------------------------------------------------

QVariant CommunicationWindow::conferenceValue(const char* name, const QVariant& fallback) {
  // The fallback applies only when no conference is running. A conference that lacks the property
  // yields an invalid QVariant, which converts to 0, false or an empty string: isMine() is true
  // without a conference, but would be false for one without that property.
  return conference_ ? conference_->property(name) : fallback;
}

// Each use writes one getter. The line for duration becomes int CommunicationWindow::duration() {
// return conferenceValue("duration", 0).toInt(); }. The quoted name must match the conference's
// property, since the compiler cannot check it.
#define CONFERENCE_VALUE(getter, type, name, convert, fallback) \
  type CommunicationWindow::getter() { return conferenceValue(name, fallback).convert(); }
CONFERENCE_VALUE(durationString, QString, "durationString", toString, QString())
CONFERENCE_VALUE(topic, QString, "topic", toString, QString())
CONFERENCE_VALUE(id, QString, "id", toString, QString())
CONFERENCE_VALUE(password, QString, "password", toString, QString())
CONFERENCE_VALUE(domain, QString, "domain", toString, QString())
CONFERENCE_VALUE(duration, int, "duration", toInt, 0)
CONFERENCE_VALUE(link, QString, "link", toString, QString())
CONFERENCE_VALUE(sendMailAfterCreate, bool, "sendMailAfterCreate", toBool, false)
CONFERENCE_VALUE(dateString, QString, "dateString", toString, QString())
CONFERENCE_VALUE(hourString, QString, "hourString", toString, QString())
CONFERENCE_VALUE(minString, QString, "minString", toString, QString())
CONFERENCE_VALUE(waitOwnerFlag, bool, "waitOwnerFlag", toBool, false)
CONFERENCE_VALUE(recordFlag, bool, "recordFlag", toBool, false)
CONFERENCE_VALUE(videoQalityMode, int, "videoQualityMode", toInt, 0)
CONFERENCE_VALUE(mode, int, "mode", toInt, 0)
CONFERENCE_VALUE(sipMode, int, "sipMode", toInt, 0)
CONFERENCE_VALUE(sip, QString, "sip", toString, QString())
CONFERENCE_VALUE(sipProxy, QString, "sipProxy", toString, QString())
CONFERENCE_VALUE(broadcastFlag, bool, "broadcastFlag", toBool, false)
CONFERENCE_VALUE(selfBroadcastFlag, bool, "selfBroadcastFlag", toBool, false)
CONFERENCE_VALUE(broadcastPassword, QString, "broadcastPassword", toString, QString())
CONFERENCE_VALUE(broadcastRtmpUrl, QString, "broadcastRtmpUrl", toString, QString())
CONFERENCE_VALUE(broadcastUserCount, int, "broadcastUserCount", toInt, 0)
CONFERENCE_VALUE(bitrateLimit, int, "bitrateLimit", toInt, 0)
CONFERENCE_VALUE(isMine, bool, "isMine", toBool, true)
#undef CONFERENCE_VALUE

QObject* CommunicationWindow::materialModel() { return conferenceValue("materialModel", QVariant()).value<QObject*>(); }

QDateTime CommunicationWindow::dateTimeStop() {
  // Without a conference the end is put one hour (3600 seconds) from now, so the caller gets a
  // valid time in the future.
  if (!conference_) return QDateTime::currentDateTime().addSecs(3600);
  return conference_->property("dateTimeStop").toDateTime();
}

// ---- participants, moderation, materials ---------------------------------------------

void CommunicationWindow::partyJoin(const QString&, const QString& jid, const gui::ContactInfo& info) {
  if (conference_) {
    QStringList listed = conference_->property("participants").toStringList();
    // The property returns a copy, so the longer list has to be written back. With a and b listed,
    // b joining again changes nothing, while c joining stores a, b, c.
    if (!listed.contains(info.jid)) {
      listed << info.jid;
      conference_->setProperty("participants", listed);
    }
  }
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current())
    if (participants_) hooks->addParty(participants_, jid, info);
}

void CommunicationWindow::partyLeave(const QString&, const QString& jid) {
  // Only the participants model forgets the party. The conference's own list keeps the jid, so
  // that list tells who has ever been on it, not who is present.
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current())
    if (participants_) hooks->removeParty(participants_, jid);
}

void CommunicationWindow::notifyModerationAttribute(const QString&, const gui::ModerationMap& map) {
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current())
    if (participants_) hooks->updateAttributes(participants_, map);
}

void CommunicationWindow::notifyMaterialList(const QString& conferenceJid, const gui::MaterialList& list) {
  // Passed on by jid without looking at the running conference, so a list for another conference
  // reaches the hooks as well.
  if (RunningConferenceHooks* hooks = RunningConferenceHooks::current()) hooks->setMaterialList(conferenceJid, list);
}

void CommunicationWindow::downloadMaterial(QString confJid, QString link) {
  if (conference_) Proxy::instance()->downloadMaterial(confJid, link);
}

void CommunicationWindow::uploadMaterial(QString confJid) {
  if (!conference_) return;
  Proxy::instance()->uploadMaterial(confJid);
  if (view_) view_->showActivate();
}

void CommunicationWindow::sendMailInvitations() {
  // Called by name because conference_ is held as a P2PCallCommunication pointer, while the method
  // is looked up on the object's real class at run time.
  if (conference_) QMetaObject::invokeMethod(conference_, "sendMailInvitations");
}

void CommunicationWindow::setActiveSpeaker(QString jid) {
  if (conference_) QMetaObject::invokeMethod(conference_, "setActiveSpeaker", Q_ARG(QString, jid));
}

// ---- layout ------------------------------------------------------------------------

QString CommunicationWindow::getLayout() {
  // An empty name means the agent has not been asked yet. Filling in "click" gives the page a
  // usable value at once and also stops later calls from asking again; the stored choice arrives
  // through optionChanged().
  if (layout_name_.isEmpty()) {
    agentApi()->requestOption(QLatin1String(kLayoutOption));
    layout_name_ = QStringLiteral("click");
  }
  return layout_name_;
}

void CommunicationWindow::setLayout(const QString& name) {
  // Takes effect here at once and emits nothing; layoutChanged() follows if the agent reports the
  // option back.
  layout_name_ = name;
  agentApi()->setOption(QLatin1String(kLayoutOption), name);
}

void CommunicationWindow::optionChanged(const QString& key, const QVariant& value) {
  if (key != QLatin1String(kLayoutOption)) return;
  // An agent without the option answers nothing: that is the default, not
  // a reason to ask again.
  layout_name_ = value.toString().isEmpty() ? QStringLiteral("click") : value.toString();
  emit layoutChanged();
}

// The four menu handlers only write the option and leave layout_name_ alone. The page changes when
// the agent's report passes through optionChanged(), so the agent's value decides.
void CommunicationWindow::setAutoLayout() {
  qDebug() << "GUI: SET AUTO LAYOUT";
  agentApi()->setOption(QLatin1String(kLayoutOption), QStringLiteral("auto"));
}
void CommunicationWindow::setGridLayout() {
  qDebug() << "GUI: SET GRID LAYOUT";
  agentApi()->setOption(QLatin1String(kLayoutOption), QStringLiteral("grid"));
}
void CommunicationWindow::setSpeakerLayout() {
  qDebug() << "GUI: SET SPEAKER LAYOUT";
  agentApi()->setOption(QLatin1String(kLayoutOption), QStringLiteral("speaker"));
}
void CommunicationWindow::setOnClickLayout() {
  qDebug() << "GUI: SET ON_CLICK LAYOUT";
  agentApi()->setOption(QLatin1String(kLayoutOption), QStringLiteral("click"));
}

// ---- prolonging and inviting ---------------------------------------------------------

void CommunicationWindow::reminderProlonged() {
  RunningConferenceHooks* hooks = RunningConferenceHooks::current();
  if (!conference_ || !hooks) return;
  // The end moves when the agent reports the updated record.
  gui::ConferenceInfo info = hooks->info(conference_);
  // Adds 1800 seconds to a copy of the record: an end at 15:00 is sent as 15:30, while the end
  // shown here stays at 15:00 for the moment.
  info.stop = info.stop.addSecs(1800);
  qDebug().noquote() << "GUI: prolong conference" << info.jid << "to" << info.stop.toString(Qt::ISODate);
  agentApi()->updateConference(info);
}

void CommunicationWindow::addUserToCurrentConference(const QString& jid) {
  if (!conference_) {
    qDebug().noquote() << "GUI: no running conference to add" << jid;
    return;
  }
  // Only someone in the call is not asked again: one invited before who
  // refused or left is on the record's list but may be invited anew.
  RunningConferenceHooks* hooks = RunningConferenceHooks::current();
  // Without hooks or a participants model nobody counts as present, so the invitation is sent
  // rather than withheld.
  const bool in = hooks && participants_ && hooks->userList(participants_).contains(jid);
  if (in) {
    if (view_) view_->showActivate();
    return;
  }
  agentApi()->inviteToConference({jid}, true);
  QString name = RosterModel::instance()->getContactInfo(jid).name;
  // Someone without a roster name is shown by the part of the jid before the @, so anna@host
  // becomes anna. A jid without @ is shown whole.
  if (name.isEmpty()) name = QString(jid).remove(QRegularExpression(QStringLiteral("@.*")));
  notice(false, tr("Invitation to user %1 has been sent").arg(name));
}
