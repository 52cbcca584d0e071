/*
 * Takes a conference by id and password or by a pasted join link, starts it through the
 * startConfID action and waits for the agent's answer. save() is the common path: saveLink() ends
 * there when the link parses, and shows an error pop-up otherwise. The id and password that save()
 * keeps are what conferenceIsStarted() later matches and uses. On success the conference is listed
 * if it was not yet, and the dialog hides, which also deletes it; on refusal the scene's fields
 * are reset.
 */
#include "client/conferences/join/conference_id_pass_dialog.h"

#include <QDebug>
#include <QQmlContext>
#include <QQuickItem>
#include <QTime>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/scene_items.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/join/join_link.h"
#include "client/conferences/list/conference_list_model.h"

namespace {

QString option(const char* key) { return AgentOptions::instance()->getOption(QLatin1String(key)).toString(); }

}  // namespace

ConferenceIdPassDialog::ConferenceIdPassDialog() {
  // Hiding ends the object's life: the hide() in conferenceIsStarted() also frees the dialog, so a
  // pointer kept elsewhere goes stale after it.
  connect(this, &BaseDeclarativeView::isHidden, this, &QObject::deleteLater);
  if (AgentApi* agent = agentApi()) {
    connect(agent, &AgentApi::notifyConferenceStarted, this, &ConferenceIdPassDialog::conferenceIsStarted);
    connect(agent, &AgentApi::optionChanged, this, &ConferenceIdPassDialog::onOptionChanged);
  }
  setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
  // setSource() loads the scene, so "widget" has to be in the context first or the bindings would
  // not find it while loading.
  rootContext()->setContextProperty("widget", this);
  setSource(QUrl(getResourceUrl("/conferences/ConfIdPassDialog.qml")));
  setMinimumSize(490, 360);
  setGeometry(getCentralRect(490, 360));
  setResizeMode(QQuickView::SizeRootObjectToView);
}

QString ConferenceIdPassDialog::domain() const { return option("connection.domain"); }

QString ConferenceIdPassDialog::linkFor(const QString& id, const QString& password) const {
  return join_link::write(domain(), id, password, tr("en"));
}

QString ConferenceIdPassDialog::conferenceJid(const QString& id) const {
  return join_link::conferenceJid(id, option("options.conference.jid_suffix"), domain());
}

void ConferenceIdPassDialog::onOptionChanged(QString option, QVariant) {
  if (option == QLatin1String("connection.domain")) emit domainChanged();
}

void ConferenceIdPassDialog::save(QString confId, QString password) {
  Action* start = AgentActions::instance()->getAction(QStringLiteral("startConfID"));
  if (start) {
    start->setProperty("id", confId);
    start->setProperty("pass", password);
    start->trigger();
  }
  // conferenceIsStarted() rebuilds the address from this id and gives the password to the
  // Conference it creates.
  conf_id_ = confId;
  conf_password_ = password;
}

void ConferenceIdPassDialog::showError(const QString& text) {
  PopUpController::instance()->addErrorWidget(text, nullptr, nullptr, QString(), QString(), QTime::currentTime());
}

void ConferenceIdPassDialog::saveLink(QString link) {
  const join_link::Parsed parsed = join_link::read(link, option("connection.domain"));
  switch (parsed.error) {
    case join_link::Error::NotALink:
      showError(tr("Incorrect link"));
      return;
    case join_link::Error::OtherServer:
      showError(tr("Can not get conference information from server: %1").arg(parsed.host));
      return;
    case join_link::Error::NoId:
      showError(tr("Incorrect conference ID"));
      return;
    case join_link::Error::NoPassword:
      showError(tr("Incorrect conference password"));
      return;
    case join_link::Error::None:
      save(parsed.id, parsed.password);
      return;
  }
}

void ConferenceIdPassDialog::conferenceIsStarted(bool ok, QString confJid, QString text) {
  const QString jid = conferenceJid(conf_id_).toLower();
  if (jid != confJid.toLower()) return;
  if (ok) {
    ConferenceListModel* list = ConferenceListModel::instance();
    // addConference() would replace a different object with the same address, so a conference
    // already listed is left alone.
    if (!list->getConference(jid)) list->addConference(new Conference(jid, conf_password_));
    hide();
    return;
  }
  QQuickItem* root = rootObject();
  QQuickItem* id = findSceneItem(root, QStringLiteral("leID"));
  QQuickItem* password = findSceneItem(root, QStringLiteral("lePass"));
  QQuickItem* link = findSceneItem(root, QStringLiteral("confLinkEdit"));
  // The id is cleared only when the agent's text mentions "ID"; the password field, if found, is
  // cleared on any refusal.
  if (id && text.contains(QLatin1String("ID"))) id->setProperty("text", QString());
  if (password) password->setProperty("text", QString());
  if (link) link->setProperty("text", link->property("proxyText"));
}
