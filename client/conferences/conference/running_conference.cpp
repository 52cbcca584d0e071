/*
 * Answers the communication window's requests for conferences from the conference list. The window
 * reaches this code through the installed RunningConferenceHooks object and refers to the
 * participants model as a plain QObject*, which users() turns into the concrete model again. The
 * adapter has no state of its own: conferences are kept by the list, and participants by the model
 * that makeParticipants returns.
 */
#include "client/conferences/conference/running_conference.h"

#include <QQmlContext>

#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/running_conference_hooks.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/moderation/moderation_controller.h"
#include "client/conferences/moderation/moderation_menu_model.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"

namespace {

// Gives null for a null or foreign object, because qobject_cast accepts both; the methods below
// then do nothing or return an empty list.
ConferenceUsersListModel* users(QObject* o) { return qobject_cast<ConferenceUsersListModel*>(o); }

class ListedRunningConference : public RunningConferenceHooks {
 public:
  // Looks in the list first. An unknown jid gets a new conference if make is set or if the jid
  // contains the configured suffix. With make false, an unknown jid without the suffix gives null,
  // and so does any unknown jid while the suffix option is empty.
  P2PCallCommunication* conferenceOf(const QString& jid, bool make) override {
    if (jid.isEmpty()) return nullptr;
    ConferenceListModel* list = ConferenceListModel::instance();
    if (Conference* listed = list->getConference(jid.toLower())) return listed;
    const QString suffix = AgentOptions::instance()->getOption("options.conference.jid_suffix").toString();
    if (!make && (suffix.isEmpty() || !jid.contains(suffix))) return nullptr;
    auto* conf = new Conference(jid, QString());
    // Listed before it is returned, so a later request for this jid can find it instead of making
    // a second one.
    list->addConference(conf);
    return conf;
  }
  void takeIn(P2PCallCommunication* conference) override {
    auto* conf = qobject_cast<Conference*>(conference);
    if (!conf) return;
    ConferenceScheduledController::instance()->hide(conf->getJid());
    ConferenceListModel::instance()->addConference(conf);
    conf->setReminded();
  }
  gui::ConferenceInfo info(P2PCallCommunication* conference) override {
    auto* conf = qobject_cast<Conference*>(conference);
    return conf ? conf->getConferenceInfo() : gui::ConferenceInfo();
  }
  void setMaterialList(const QString& jid, const gui::MaterialList& materials) override {
    if (Conference* conf = ConferenceListModel::instance()->getConference(jid)) conf->setMaterialList(materials);
  }
  // The participants and their moderation: the window's "Moderation" menu
  // selects the row asked for and runs the controller's actions; the scene
  // reaches the controller as "moderation".
  QObject* makeParticipants(QObject* parent) override {
    auto* model = new ConferenceUsersListModel(parent);
    auto* moderation = new ModerationController(model, model);
    moderation->setObjectName(QStringLiteral("moderation"));
    // With another kind of parent the model and its controller are still made, but the menu, its
    // actions and the scene property are left out.
    if (auto* window = qobject_cast<CommunicationWindow*>(parent)) {
      QObject::connect(window, &CommunicationWindow::moderationMenuRequested, model,
                       &ConferenceUsersListModel::selectJid);
      QList<QAction*> actions;
      // The actions are looked up by key, and the order of ModerationMenuModel::keys() is the
      // order in which the window receives them.
      for (const QString& key : ModerationMenuModel::keys()) actions << AgentActions::instance()->getAction(key);
      window->setModerationActions(actions);
      window->setModerationMenuEnabled(moderation->isMenuReady());
      if (window->view()) window->view()->rootContext()->setContextProperty("moderation", moderation);
    }
    return model;
  }
  void addParty(QObject* p, const QString& jid, const gui::ContactInfo& info) override {
    if (ConferenceUsersListModel* m = users(p)) m->addParty(jid, info);
  }
  void removeParty(QObject* p, const QString& jid) override {
    if (ConferenceUsersListModel* m = users(p)) m->removeParty(jid);
  }
  void updateAttributes(QObject* p, const gui::ModerationMap& attributes) override {
    if (ConferenceUsersListModel* m = users(p)) m->updateAttributes(attributes);
  }
  void updateContact(QObject* p, const gui::ContactInfo& contact) override {
    if (ConferenceUsersListModel* m = users(p)) m->updateContact(contact);
  }
  QStringList userList(QObject* p) override {
    ConferenceUsersListModel* m = users(p);
    return m ? m->getUserList() : QStringList();
  }
  void clear(QObject* p) override {
    if (ConferenceUsersListModel* m = users(p)) m->clear();
  }
};

}  // namespace

void installRunningConference() {
  // Static storage keeps the object alive for as long as the installed pointer may be used; a
  // second call installs the same object again.
  static ListedRunningConference hooks;
  RunningConferenceHooks::install(&hooks);
}
