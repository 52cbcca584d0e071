/*
 * Turns the menu's actions into attribute requests about the selected participant, and fits the
 * actions' texts and visibility to that participant and to the user's own mode. Most slots end in
 * toggle(), which reads the last known record and asks for the opposite value;
 * sendModerationAttributes() then marks the menu not ready. The participants model holds the
 * records, the selection and the ready flag, and its signals drive the menu updates here. A
 * participant must therefore be selected before an action runs.
 */
#include "client/conferences/moderation/moderation_controller.h"

#include <QMenu>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/moderation/conference_user_dialog.h"
#include "client/conferences/moderation/moderation_menu_model.h"

namespace {

// Attributes are texts. A flag counts as on only when it equals "1", so a missing one reads as
// off.
const QString kOn = QStringLiteral("1");

// The communication window's "Moderation" menu, when its view exists.
QMenu* communicationMenu() {
  AgentWindow* window = WindowsController::instance()->window(WindowsController::Communication);
  if (!window || !window->isWidgetCreated()) return nullptr;
  auto* view = qobject_cast<BaseDeclarativeView*>(window->getWidget());
  return view ? view->getMenu(QStringLiteral("Moderation")) : nullptr;
}

}  // namespace

// The participants model and its source are kept as plain pointers and not owned, so they must
// outlive the controller.
ModerationController::ModerationController(ConferenceUsersListModel* participants, QObject* parent)
    : QObject(parent),
      participants_(participants),
      rows_(participants->source()),
      menu_(new ModerationMenuModel(this)) {
  createConnections();
  connect(rows_, &Private::jidSelected, this, &ModerationController::showSelection);
  connect(rows_, &Private::moderatorModeChanged, this, &ModerationController::onModeratorMode);
  connect(rows_, &Private::ownerModeChanged, this, &ModerationController::onOwnerMode);
  connect(rows_, &Private::moderationMenuReadyChanged, this, &ModerationController::onMenuReady);
  connect(AgentProxyOptions::instance(), &AgentProxyOptions::languageChanged, this,
          &ModerationController::onLanguageChanged);
  // The signals tell only of later changes, so the present state is applied once by hand. The menu
  // model is set directly, which emits no menuReadyChanged during construction.
  onModeratorMode(rows_->isModeratorMode());
  onOwnerMode(rows_->isOwnerMode());
  menu_->setEnabled(rows_->isModerationMenuReady());
}

void ModerationController::createConnections() {
  // The actions outlive the controller. With this object as receiver, Qt drops the connections
  // when it is destroyed.
  AgentActions* a = AgentActions::instance();
  connect(a->moderator, &QAction::triggered, this, &ModerationController::toggle_moderator);
  connect(a->presenterModerator, &QAction::triggered, this,
          &ModerationController::toggle_presenter);
  connect(a->speakerModerator, &QAction::triggered, this, &ModerationController::toggle_speaker);
  connect(a->kickModerator, &QAction::triggered, this, &ModerationController::kick);
  connect(a->banModerator, &QAction::triggered, this, &ModerationController::ban);
  connect(a->holdModerator, &QAction::triggered, this, &ModerationController::toggle_hold);
  connect(a->userSettingsModerator, &QAction::triggered, this,
          &ModerationController::showUserSettings);
  connect(a->visibleModerator, &QAction::triggered, this, &ModerationController::toggle_visible);
  connect(a->speakerWithVisibleModerator, &QAction::triggered, this,
          &ModerationController::toggle_speaker_with_visible);
  connect(a->speakerWithVisibleForAllModerator, &QAction::triggered, this,
          &ModerationController::toggle_speaker_with_visible_all);
}

QObject* ModerationController::menu() const { return menu_; }
bool ModerationController::isMenuReady() const { return rows_->isModerationMenuReady(); }

void ModerationController::followConference(const QString& confJid) {
  conference_ = confJid;
  AgentApi* agent = agentApi();
  if (!agent) return;
  // Dropping the earlier connection keeps a repeated call from applying each update twice. The
  // handler compares with conference_ when an update arrives, so those of a conference followed
  // before are ignored.
  disconnect(agent, &AgentApi::notifyModerationAttribute, this, nullptr);
  connect(agent, &AgentApi::notifyModerationAttribute, this,
          [this](const QString& conf, const gui::ModerationMap& attributes) {
            if (conf == conference_) participants_->updateAttributes(attributes);
          });
}

QObject* ModerationController::actionsFor(const QString& jid) {
  participants_->selectJid(jid);
  return menu_;
}

bool ModerationController::trigger(const QString& key, const QString& jid) {
  // Selecting comes first because the visibility tested below depends on the selected participant.
  // An empty jid keeps the current selection.
  if (!jid.isEmpty()) participants_->selectJid(jid);
  if (!rows_->isModerationMenuReady() || !ModerationMenuModel::keys().contains(key)) return false;
  Action* action = AgentActions::instance()->getAction(key);
  if (!action || key.startsWith(QLatin1String("separator")) || !action->isVisible()) return false;
  action->trigger();
  return true;
}

bool ModerationController::canModerate(const QString& jid) const {
  // A moderator gets the button on every row. An owner who is not a moderator gets it only where
  // the record says "0" for moderator; a jid without a record gives an empty text and so no
  // button.
  if (rows_->isModeratorMode()) return true;
  return rows_->isOwnerMode() &&
         rows_->attributes().value(jid).value(QStringLiteral("moderator")) == "0";
}

// ---------------------------------------------------------------- requests

void ModerationController::sendModerationAttributes(const gui::ModerationMap& attributes) {
  if (QMenu* menu = communicationMenu()) menu->setEnabled(false);
  // The menu is marked not ready before the request goes out, so an answer that comes at once is
  // not undone by a later disabling.
  rows_->setModerationMenuReady(false);
  if (AgentApi* agent = agentApi()) agent->setModerationAttributes(attributes);
}

void ModerationController::toggle(const QString& partyJid, const QString& flag) {
  if (!rows_->isModeratorMode() && !rows_->isOwnerMode()) return;
  // Banning and removing are one-way and need no stored record. A ban is the value "2" of the same
  // "banned" attribute that toggle_hold() switches between "1" and "0".
  if (flag == QLatin1String("ban"))
    return sendModerationAttributes({{partyJid, {{"banned", "2"}}}});
  if (flag == QLatin1String("kick")) return sendModerationAttributes({{partyJid, {{"kick", kOn}}}});
  const auto record = rows_->attributes().find(partyJid);
  // With no record or no such flag there is no value to reverse. Nothing is sent, and the menu
  // stays ready.
  if (record == rows_->attributes().end()) return;
  const auto stored = record->find(flag);
  if (stored == record->end()) return;
  const QString value = stored.value() == kOn ? QStringLiteral("0") : kOn;
  gui::ModerationMap request;
  QMap<QString, QString> entry{{flag, value}};
  // Giving someone the floor also settles their request for it, in the same entry.
  if (flag == QLatin1String("speaker") && value == kOn) entry.insert("wantspeak", "0");
  // Only one participant presents at a time, so the others are switched off in the same request.
  // With parties a, b and c, making b presenter sends "0" for a and c, and for b presenter "1"
  // with wantshare "0".
  if (flag == QLatin1String("presenter") && value == kOn) {
    entry.insert("wantshare", "0");
    for (const QString& other : rows_->partyJids())
      if (other != partyJid) request.insert(other, {{"presenter", "0"}});
  }
  request.insert(partyJid, entry);
  sendModerationAttributes(request);
}

void ModerationController::ban() { toggle(selected(), "ban"); }
void ModerationController::kick() { toggle(selected(), "kick"); }
void ModerationController::toggle_hold() { toggle(selected(), "banned"); }
void ModerationController::toggle_speaker() { toggle(selected(), "speaker"); }
void ModerationController::toggle_visible() { toggle(selected(), "visible"); }
void ModerationController::toggle_presenter() { toggle(selected(), "presenter"); }
void ModerationController::toggle_moderator() { toggle(selected(), "moderator"); }

void ModerationController::toggle_speaker_with_visible() {
  const QString jid = selected();
  if (jid.isEmpty() || !rows_->attributes().contains(jid)) return;
  const QMap<QString, QString> record = rows_->attributes().value(jid);
  // Compared before the first toggle, so that both flags end up equal. Speaker "1" with visible
  // "0" switches only the speaker, leaving both "0"; two equal flags are both switched.
  const bool same = record.value("speaker") == record.value("visible");
  toggle(jid, "speaker");
  if (same) toggle(jid, "visible");
}

void ModerationController::toggle_speaker_with_visible_all() {
  // The list of keys is a copy, so a change of the attributes during the loop doesn't disturb it.
  const QStringList jids = rows_->attributes().keys();  // ascending
  for (const QString& jid : jids) {
    if (jid == rows_->ownJid()) continue;
    // Only flags that are on are toggled, so this can switch sound and video off but never on. The
    // user's own entry is skipped, and each flag goes out as its own request.
    if (rows_->readAttribute(jid, "speaker") == kOn) toggle(jid, "speaker");
    if (rows_->readAttribute(jid, "visible") == kOn) toggle(jid, "visible");
  }
}

void ModerationController::wantShare() {
  // Asking for the floor needs neither moderator nor owner mode, so it bypasses toggle(). Without
  // an own jid nothing is sent.
  if (!rows_->ownJid().isEmpty())
    sendModerationAttributes({{rows_->ownJid(), {{"wantshare", kOn}}}});
}

void ModerationController::wantSpeak() {
  if (!rows_->ownJid().isEmpty())
    sendModerationAttributes({{rows_->ownJid(), {{"wantspeak", kOn}}}});
}

void ModerationController::setRemoteAccess(const QString& jid) {
  gui::ModerationMap request;
  // Every party gets an entry, so an earlier grant is withdrawn in the same request: for parties a
  // and b, granting b sends "0" for a and "1" for b. An empty jid sends "0" to all.
  for (const QString& party : rows_->partyJids())
    request.insert(party, {{"ra", !jid.isEmpty() && party == jid ? kOn : QStringLiteral("0")}});
  sendModerationAttributes(request);
}

void ModerationController::showUserSettings() {
  const QString jid = selected();
  if (jid.isEmpty()) return;
  const gui::ContactInfo contact = rows_->contactOf(jid);
  // The contact's own jid is preferred to the conference's jid for the participant, and it also
  // stands in for a missing name.
  const QString target = contact.jid.isEmpty() ? jid : contact.jid;
  auto* dialog = new ConferenceUserDialog(target, contact.name.isEmpty() ? target : contact.name);
  // The dialog is not kept here. Any change of moderator mode, gained or lost, hides it.
  connect(rows_, &Private::moderatorModeChanged, dialog, &QWindow::hide);
}

// ---------------------------------------------------------------- the menu

void ModerationController::showSelection(const QString& jid) {
  if (jid.isEmpty()) return;
  // An unknown jid gives an empty record, so all its flags read as off. The texts of the switching
  // entries name the opposite of the current state, which is what toggle() will ask for.
  const QMap<QString, QString> record = rows_->attributes().value(jid);
  auto on = [&record](const char* name) { return record.value(name) == kOn; };
  AgentActions* a = AgentActions::instance();
  const bool moderator = on("moderator");
  a->moderator->setText(moderator ? tr("Disable moderator") : tr("Make moderator"));
  a->moderator->setVisible(!moderator);
  a->presenterModerator->setText(on("presenter") ? tr("Unassign as presenter")
                                                 : tr("Assign as presenter"));
  const bool speaker = on("speaker");
  a->speakerModerator->setText(speaker ? tr("Turn sound off") : tr("Turn sound on"));
  a->speakerWithVisibleModerator->setText(speaker ? tr("Turn audio and video off")
                                                  : tr("Turn audio and video on"));
  a->speakerWithVisibleForAllModerator->setText(tr("Turn audio and video off for all"));
  a->visibleModerator->setText(on("visible") ? tr("Turn video off") : tr("Turn video on"));
  a->holdModerator->setText(on("banned") ? tr("On hold - get back") : tr("Put on hold"));
  a->kickModerator->setText(tr("Remove participant"));
  a->banModerator->setText(tr("Ban from conference"));
  // A ban is not offered for the conference's owner, for a moderator or for the user's own entry.
  a->banModerator->setVisible(!on("owner") && jid != rows_->ownJid() && !moderator);
  a->userSettingsModerator->setText(tr("User settings"));
}

void ModerationController::onModeratorMode(bool moderator) {
  AgentActions* a = AgentActions::instance();
  // This entry is shared by both modes, so losing one must not hide it while the other holds. The
  // rest follow moderator mode alone, whoever is selected, until showSelection() narrows them
  // again.
  a->moderator->setVisible(moderator || rows_->isOwnerMode());
  for (Action* action :
       {a->presenterModerator, a->speakerModerator, a->separatorKickModerator, a->kickModerator,
        a->banModerator, a->holdModerator, a->separatorUserSettingsModerator,
        a->userSettingsModerator, a->separatorSpeakerWithVisibleModerator,
        a->speakerWithVisibleModerator, a->speakerWithVisibleForAllModerator, a->visibleModerator})
    action->setVisible(moderator);
}

void ModerationController::onOwnerMode(bool owner) {
  AgentActions::instance()->moderator->setVisible(rows_->isModeratorMode() || owner);
}

void ModerationController::onMenuReady(bool ready) {
  // The registered QMenu and the menu model for QML are separate objects and must be switched
  // together.
  if (QMenu* menu = communicationMenu()) menu->setEnabled(ready);
  menu_->setEnabled(ready);
  emit menuReadyChanged(ready);
}

// The texts are translated when they are set, so they must be set again in the new language. With
// nobody selected this does nothing, and the next selection sets them.
void ModerationController::onLanguageChanged() { showSelection(selected()); }
