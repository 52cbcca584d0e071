/*
 * Shows one invitation in its own scene and carries out the user's answer. proceedConfInvitation
 * is the entry for the first and any repeated invitation: it picks the conference, finds the
 * inviter and builds a new view. conference_ and own_ together say who deletes the conference:
 * own_ is true for one made here, and the methods that give the object up clear both first.
 * Accepting and saving hand it to the list, declining drops it, and all three end in finish(),
 * whose signal makes the controller delete this window.
 */
#include "client/conferences/invitations/invitation_window.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/roster_model.h"

InvitationWindow::InvitationWindow(const gui::ConferenceInfo& info) {
  online_timer_.setInterval(1000);
  connect(&online_timer_, &QTimer::timeout, this, &InvitationWindow::onlineTimeout);
  online_timer_.start();
  // The scene reads the online state again when the contact data is announced, a language change
  // included, even if the state itself is the same.
  connect(this, &InvitationWindow::contactInfoChanged, this, &InvitationWindow::onlineChanged);
  proceedConfInvitation(info);
}

InvitationWindow::~InvitationWindow() {
  if (view_) {
    view_->hide();
    view_->setSource(QUrl());
    delete view_.data();
  }
  delete takeConference();
}

// A conference made here and never listed is this window's to delete; one
// the list holds stays there.
Conference* InvitationWindow::takeConference() {
  Conference* conf = conference_;
  const bool own = own_;
  conference_ = nullptr;
  own_ = false;
  // At the exit the list may have gone first.
  ConferenceListModel* list = ConferenceListModel::existing();
  // Returns null if there is no conference, if it was not made here, or if the list has since
  // taken it. When the list itself is gone, an own conference is still returned for deletion.
  if (!conf || !own || (list && list->getConference(conf->getJid()) == conf)) return nullptr;
  return conf;
}

void InvitationWindow::proceedConfInvitation(const gui::ConferenceInfo& info) {
  Conference* earlier = takeConference();
  if (Conference* listed = ConferenceListModel::instance()->getConference(info.jid)) {
    listed->setConferenceInfo(info);
    conference_ = listed;
  } else {
    conference_ = new Conference(info);
    own_ = true;
  }
  if (earlier != conference_) delete earlier;

  QString creator = conference_->getCreatorJid();
  const QString domain = AgentOptions::instance()->getOption(QStringLiteral("connection.domain")).toString();
  // A creator given as "ann" gets "@" and the configured domain appended, since the roster is
  // asked with the domain included.
  if (!creator.contains(QLatin1Char('@') + domain)) creator += QLatin1Char('@') + domain;
  invitor_ = RosterModel::instance()->getContactInfo(creator);
  emit contactInfoChanged();

  // The conference and the inviter are set before this, because the scene can read them as soon as
  // it loads.
  createView();
  view_->showActivate();
  setOnline(conference_->allowEnter());
}

void InvitationWindow::createView() {
  // The old scene goes at once: it reads this window, which may go first.
  if (view_) {
    view_->hide();
    view_->setSource(QUrl());
    view_->deleteLater();
  }
  view_ = new BaseDeclarativeView;
  view_->setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                        Qt::CustomizeWindowHint);
  connect(view_, &BaseDeclarativeView::languageChanged, this, &InvitationWindow::onLanguageChanged);
  onLanguageChanged();
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  // The engine takes ownership of the provider, so it is not deleted here.
  view_->engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  view_->rootContext()->setContextProperty("widget", view_.data());
  // Set before setSource, so the names exist when the scene's bindings are first evaluated.
  view_->rootContext()->setContextProperty("model", this);
  view_->setSource(QUrl(getResourceUrl("/conferences/InvitationWindow.qml")));
  view_->setGeometry(getCentralRect(581, 230));
}

void InvitationWindow::onLanguageChanged() {
  if (view_) view_->setWindowTitle(tr("Invitation - Parlavo Desk"));
  emit contactInfoChanged();
}

void InvitationWindow::setOnline(bool online) {
  if (online == online_) return;
  online_ = online;
  emit onlineChanged();
}

void InvitationWindow::onlineTimeout() {
  // The timer runs on after an answer until the window is deleted, and conference_ is null by
  // then.
  if (conference_) setOnline(conference_->allowEnter());
}

QString InvitationWindow::getCreator() const { return conference_ ? conference_->getCreator() : tr("unknown"); }
QString InvitationWindow::getTopic() const { return conference_ ? conference_->getTopic() : tr("unknown"); }
QString InvitationWindow::getStart() const {
  return conference_ ? ConferenceListModel::dateTimeText(conference_->getTimeStart()) : tr("unknown");
}
QString InvitationWindow::getFinish() const {
  return conference_ ? ConferenceListModel::dateTimeText(conference_->getTimeStop()) : tr("unknown");
}

// Needs conference_ to be set, which the callers test. Gives up ownership and returns the object
// the list holds, which may differ from the one shown so far.
Conference* InvitationWindow::listConference() {
  Conference* conf = conference_;
  const bool own = own_;
  conference_ = nullptr;
  own_ = false;
  ConferenceListModel* list = ConferenceListModel::instance();
  Conference* listed = list->getConference(conf->getJid());
  // The list came to hold the conference meanwhile: that object stays.
  if (listed && listed != conf) {
    if (own) delete conf;
    return listed;
  }
  list->addConference(conf);
  return conf;
}

void InvitationWindow::finish() {
  if (view_) view_->close();
  emit finished();
}

void InvitationWindow::onAccept() {
  if (!conference_) return finish();
  Conference* conf = listConference();
  conf->setReminded();
  const QString jid = conf->getJid();
  agentApi()->acceptConferenceInvitation(jid, false);
  Action* enter = AgentActions::instance()->enterConf;
  // The action carries the jid as its data, so the data has to be set before triggered is emitted.
  enter->setData(jid);
  emit enter->triggered(false);
  finish();
}

// Accepts and lists the conference as onAccept does, but neither marks it as reminded nor enters
// it.
void InvitationWindow::onSave() {
  if (!conference_) return finish();
  agentApi()->acceptConferenceInvitation(listConference()->getJid(), false);
  finish();
}

void InvitationWindow::onCancel() {
  // After a first answer conference_ is null, so a second one merely closes the window again.
  if (!conference_) return finish();
  Conference* conf = conference_;
  const bool own = own_;
  conference_ = nullptr;
  own_ = false;
  const QString jid = conf->getJid();
  agentApi()->declineConferenceInvitation(jid);
  if (!conf->isMine()) {
    ConferenceListModel* list = ConferenceListModel::instance();
    Conference* listed = list->getConference(jid);
    list->removeConference(conf);
    // Out of the list nobody holds it, unless it is the running conference.
    auto* communication = qobject_cast<CommunicationWindowBase*>(
        WindowsController::instance()->window(WindowsController::Communication));
    if (listed && (!communication || communication->getConference() != listed)) listed->deleteLater();
  }
  // Made here, so never listed.
  if (own) delete conf;
  finish();
}
