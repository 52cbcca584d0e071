// The contact list window: the first contact list, the own status, calls
// started from the list, and every contact operation as the agent sees it.
#include <QCloseEvent>
#include <QQmlContext>
#include <QRegularExpression>

#include "contacts_test_support.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"

using feed::contact;

class RosterWindowTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    AgentProxyOptions::instance()->setShowOfflineContacts(true);
    AgentProxyOptions::instance()->setShowContactsGroup(true);
    window = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
    ASSERT_NE(window, nullptr);
    window->setShowDelayMs(0);
  }
  void TearDown() override {
    Proxy::instance()->setOpenFiles(nullptr);
    AgentOptions::instance()->updateOption("options.contactlist.hide-on-start", false);
    ContactsTest::TearDown();
  }
  void signIn(int status = 1) {
    emit agent->notifyRoster("me@example.org", {contact("anna@x", "Anna", "Work", 1), contact("ben@x", "Ben", "Home", 0),
                                                contact("me@example.org", "Myself", "", 1)});
    if (status) emit agent->notifyStatusChanged("me@example.org", gui::AccountStatus(status));
    agent->clearLog();
  }
  RosterWindow* window = nullptr;
};

TEST_F(RosterWindowTest, TheFirstContactListSignsInFillsTheUserAndAsksForTheRest) {
  EXPECT_FALSE(window->isSignIn());
  window->show();
  EXPECT_FALSE(window->view()->isVisible()) << "nothing shows before the contact list";
  gui::UserInfo kept;
  kept.nick = "kept nick";
  MetaInformation::instance()->setUserInfo(kept);
  gui::ContactInfo me = contact("me@example.org", "Myself", "", 1);
  me.avatar = pngBytes(10, 10, Qt::red, 3);
  emit agent->notifyRoster("me@example.org", {contact("anna@x", "Anna", "Work", 1), me});

  EXPECT_TRUE(window->isSignIn());
  QStringList requests = agent->calls.filter(QRegularExpression("^(?!requestOption)"));
  EXPECT_EQ(requests, (QStringList{"requestConferenceList", "requestCallHistory", "requestUserInfo",
                                       "checkForUpdates"}));
  EXPECT_EQ(agent->named("requestUserInfo").first().args, QStringList{"me@example.org"});
  const gui::UserInfo info = MetaInformation::instance()->getUserInfo();
  EXPECT_EQ(info.fullName, "Myself");
  EXPECT_EQ(info.nick, "kept nick");
  EXPECT_EQ(info.photo, me.avatar);
  EXPECT_EQ(MetaInformation::instance()->getAccount(), "me@example.org");
  EXPECT_EQ(AgentActions::instance()->getAction("myProfileID")->data().toString(), "me@example.org");
  EXPECT_FALSE(RosterModel::instance()->containJid("me@example.org")) << "the own account is no row";
  EXPECT_EQ(window->view()->rootContext()->contextProperty("full_account").toString(), "me@example.org");
  EXPECT_EQ(window->view()->rootContext()->contextProperty("nick").toString(), "kept nick");
  spin(500, [&] { return window->view()->isVisible(); });
  EXPECT_TRUE(window->view()->isVisible());
  EXPECT_EQ(window->view()->geometry().size(), QSize(350, 700));
  EXPECT_EQ(window->view()->title(), "Contact list - Parlavo Desk");
}

TEST_F(RosterWindowTest, HiddenOnStartTheWindowComesUpMinimised) {
  AgentOptions::instance()->updateOption("options.contactlist.hide-on-start", true);
  signIn();
  spin(300);
  EXPECT_TRUE(window->view()->windowState() & Qt::WindowMinimized);
}

struct Operation {
  const char* label;
  std::function<void(RosterWindow*)> act;
  QList<AgentCall> expected;
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.label; }

class ContactOperationTest : public RosterWindowTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(ContactOperationTest, ReachesTheAgentWithTheRightArguments) {
  signIn(2);
  Proxy::instance()->setOpenFiles([](const QString&, const QString&, const QString&) {
    return QStringList{"/tmp/one.txt", "/tmp/two.txt"};
  });
  RosterModel::instance()->setSelectedContact("ben@x");
  GetParam().act(window);
  EXPECT_EQ(agent->log, GetParam().expected);
}

namespace {
void trigger(RosterWindow* w, const char* id, const QVariant& value) { w->triggerAction(id, value); }
void triggerWithText(const char* id, const QString& text) {
  Action* a = AgentActions::instance()->getAction(id);
  const QString old = a->text();
  a->setText(text);
  a->trigger();
  a->setText(old);
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, ContactOperationTest,
    ::testing::Values(
        Operation{"remove", [](RosterWindow* w) { trigger(w, "removeUserID", "anna@x"); },
                  {{"removeContact", {"anna@x"}}}},
        Operation{"remove selected by hot key", [](RosterWindow* w) { w->deleteSelectedContact(); },
                  {{"removeContact", {"ben@x"}}}},
        Operation{"add search hit", [](RosterWindow* w) { trigger(w, "addContactID", "hit@y"); },
                  {{"addContact", {"hit@y", "General"}}}},
        Operation{"call", [](RosterWindow* w) { trigger(w, "callID", "anna@x"); },
                  {{"startCall", {"me@example.org", "anna@x", "0"}}}},
        Operation{"call first of a list",
                  [](RosterWindow* w) { trigger(w, "callID", QVariantList{"ben@x", "anna@x"}); },
                  {{"startCall", {"me@example.org", "ben@x", "0"}}}},
        Operation{"call without a jid", [](RosterWindow* w) { trigger(w, "callID", ""); }, {}},
        Operation{"video call", [](RosterWindow* w) { trigger(w, "videoCallID", "anna@x"); },
                  {{"startCall", {"me@example.org", "anna@x", "0"}}}},
        Operation{"send files", [](RosterWindow* w) { trigger(w, "sendFileID", "anna@x"); },
                  {{"sendFile", {"anna@x", "/tmp/one.txt"}}, {"sendFile", {"anna@x", "/tmp/two.txt"}}}},
        Operation{"rename", [](RosterWindow* w) { w->updateNick("anna@x", "Anna B."); },
                  {{"renameContact", {"anna@x", "Anna B."}}}},
        Operation{"rename to nothing", [](RosterWindow* w) { w->updateNick("anna@x", "   "); }, {}},
        Operation{"move to group", [](RosterWindow*) { triggerWithText("addToGroupID", "Friends"); },
                  {{"addContactsToGroup", {"Friends", "ben@x"}}}},
        Operation{"move to no group", [](RosterWindow*) { triggerWithText("addToGroupID", "No group"); }, {}},
        Operation{"leave group", [](RosterWindow*) { triggerWithText("removeFromGroupID", "Home"); },
                  {{"addContactsToGroup", {"General", "ben@x"}}}},
        Operation{"allow subscription", [](RosterWindow* w) { w->subscribe("new@x"); },
                  {{"answerSubscription", {"new@x", "true"}}}},
        Operation{"deny subscription", [](RosterWindow* w) { w->unsubscribe("new@x"); },
                  {{"answerSubscription", {"new@x", "false"}}}},
        Operation{"go online", [](RosterWindow* w) { trigger(w, "onlineID", ""); }, {{"setStatus", {"", "1"}}}},
        Operation{"same status again", [](RosterWindow* w) { trigger(w, "awayID", ""); }, {}},
        Operation{"go offline", [](RosterWindow* w) { w->setOfflineStatus(); }, {{"setStatus", {"", "0"}}}},
        Operation{"hide offline contacts", [](RosterWindow* w) { trigger(w, "showOfflineContactsID", ""); },
                  {{"setOption", {"options.ui.roster.show.offline-contacts", "false"}}}},
        Operation{"hide groups", [](RosterWindow* w) { trigger(w, "showContactsGroupID", ""); },
                  {{"setOption", {"options.ui.roster.show.hidden-contacts-group", "true"}}}},
        Operation{"unknown action", [](RosterWindow* w) { trigger(w, "noSuchID", "anna@x"); }, {}}));

TEST_F(RosterWindowTest, WhileOfflineServerOperationsShowANoticeAndSendNothing) {
  signIn(0);
  window->triggerAction("callID", "anna@x");
  window->triggerAction("removeUserID", "anna@x");
  window->triggerAction("addContactID", "hit@y");
  window->triggerAction("sendFileID", "anna@x");
  window->answerCall("anna@x");
  EXPECT_TRUE(agent->log.isEmpty());
  EXPECT_EQ(notices.texts,
            (QStringList{"Cannot call. Parlavo Desk is not connected to the server at the moment",
                         "Cannot remove contact. Parlavo Desk is not connected to the server at the moment",
                         "Cannot add contact. Parlavo Desk is not connected to the server at the moment",
                         "Cannot send file. Parlavo Desk is not connected to the server at the moment",
                         "Cannot call. Parlavo Desk is not connected to the server at the moment"}));
}

TEST_F(RosterWindowTest, ChatAndHistoryGoToTheCommunicationSide) {
  signIn();
  window->triggerAction("openChatID", "anna@x");
  window->triggerAction("historyID", "ben@x");
  window->openChat("other@account", "anna@x");
  EXPECT_EQ(communications.events, (QStringList{"chat:me@example.org:anna@x", "history:ben@x",
                                                "chat:me@example.org:anna@x"}));
}

TEST_F(RosterWindowTest, DoubleClicksAnswerNoticesInviteRaiseOrAskFirst) {
  signIn();
  // A pending notice is answered, nothing is called.
  notifications.status.insert("anna@x", 1);
  window->contactDoubleClicked("anna@x");
  EXPECT_EQ(notifications.activated, QStringList{"anna@x"});
  notifications.status.clear();

  // With no big-button option yet, a double click makes an instant conference.
  window->contactDoubleClicked("anna@x");
  EXPECT_TRUE(agent->named("startCall").isEmpty());
  emit agent->optionChanged("options.ui.look.contactlist.big-button", "call");
  EXPECT_EQ(window->getBigButton(), "call");
  window->contactDoubleClicked("anna@x");
  EXPECT_EQ(agent->named("startCall").size(), 1);

  // A running conference invites.
  communications.call = true;
  communications.conference = true;
  window->contactDoubleClicked("ben@x");
  EXPECT_EQ(communications.events.last(), "invite:ben@x");
  // The running call's contact only raises the window.
  communications.conference = false;
  communications.jid = "anna@x";
  window->contactDoubleClicked("anna@x");
  EXPECT_EQ(communications.events.last(), "raise");
  EXPECT_TRUE(question.asked.isEmpty());

  // Another contact: asked once; refused keeps the call.
  question.answer = QuestionPresenter::Cancelled;
  window->contactDoubleClicked("ben@x");
  EXPECT_EQ(question.asked.size(), 1);
  EXPECT_EQ(agent->named("startCall").size(), 1);
  question.answer = QuestionPresenter::Accepted;
  window->contactDoubleClicked("ben@x");
  EXPECT_EQ(question.asked.size(), 2);
  EXPECT_EQ(communications.events.last(), "close:anna@x");
  EXPECT_EQ(agent->named("startCall").last(), (AgentCall{"startCall", {"me@example.org", "ben@x", "0"}}));
  EXPECT_EQ(question.asked.first(), "Another call is active at the moment. Do you want to end it?");
}

TEST_F(RosterWindowTest, OwnStatusFollowsTheAgentAndGuardsLeaving) {
  signIn(0);
  EXPECT_EQ(window->getStatusInt(), 0);
  window->setOnlineStatus();
  EXPECT_TRUE(window->view()->isWaiting());
  EXPECT_EQ(window->getStatusInt(), 0) << "only the agent's answer changes the status";
  emit agent->notifyStatusChanged("whoever", gui::StatusOnline);
  EXPECT_EQ(window->getStatusInt(), 1);
  EXPECT_FALSE(window->view()->isWaiting());
  ASSERT_FALSE(communications.updates.isEmpty());
  EXPECT_EQ(communications.updates.last().jid, "me@example.org");

  communications.call = true;
  communications.conference = true;
  agent->clearLog();
  window->setOfflineStatus();
  communications.conference = false;
  window->setOfflineStatus();
  EXPECT_TRUE(agent->log.isEmpty());
  EXPECT_EQ(notices.texts, (QStringList{"Parlavo Desk cannot logout now. Please, exit conference and try again",
                                        "Parlavo Desk cannot logout now. Please, stop call and try again"}));
}

TEST_F(RosterWindowTest, OptionsOpacityAndClosing) {
  signIn();
  emit agent->optionChanged("options.ui.roster.opacity", 90);
  EXPECT_EQ(window->storedOpacity(), 75);
  EXPECT_DOUBLE_EQ(window->getOpacityOption(), 0.25);
  emit agent->optionChanged("options.ui.roster.opacity", 10);
  EXPECT_DOUBLE_EQ(window->getOpacityOption(), 1.0);
  emit agent->optionChanged("options.ui.roster.opacity", QVariant());
  EXPECT_EQ(window->storedOpacity(), 10);

  window->view()->show();
  spin(500, [&] { return window->view()->isExposed(); });
  window->view()->close();
  spin(100);
  EXPECT_TRUE(window->isWidgetCreated()) << "closing only minimises";
  EXPECT_TRUE(window->view()->windowState() & Qt::WindowMinimized);
}

TEST_F(RosterWindowTest, GroupMenusAndServerAddresses) {
  signIn();
  auto names = [](const QVariant& v) {
    QStringList out;
    for (QObject* o : v.value<QList<QObject*>>()) out << o->property("name").toString();
    qDeleteAll(v.value<QList<QObject*>>());
    return out;
  };
  EXPECT_EQ(names(window->getGroupsList("anna@x")), QStringList{"Work"});
  EXPECT_EQ(names(window->getSelfGroupsList("nobody@x")), QStringList{"General"});

  QList<QUrl> opened;
  RosterWindow::setUrlOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  EXPECT_TRUE(window->openUrl("https://example.org/offer"));
  EXPECT_TRUE(window->openUrl("http://example.org"));
  EXPECT_FALSE(window->openUrl("file:///etc/passwd"));
  EXPECT_FALSE(window->openUrl("javascript:alert(1)"));
  EXPECT_FALSE(window->openUrl("/usr/bin/xterm"));
  RosterWindow::setUrlOpener(nullptr);
  EXPECT_EQ(opened.size(), 2);
}

namespace {

class ListedConferences : public ContactConferences {
 public:
  QObject list;
  QStringList shown;
  QObject* listModel() override { return &list; }
  void showScheduled(const QString& jid) override { shown << jid; }
  bool holds(const QString& jid) override { return jid == QLatin1String("42@example.org"); }
};

}  // namespace

TEST_F(RosterWindowTest, WithoutConferencesTheTabHasNoListAndOpensNoWindow) {
  window->showConferenceScheduled("42@example.org");
  EXPECT_EQ(window->view()->rootContext()->contextProperty("conferenceListModel").value<QObject*>(), nullptr);
}

// The conferences installed before the contact list is built.
class ConferencesInstalledTest : public RosterWindowTest {
 protected:
  void SetUp() override {
    ContactConferences::install(&conferences);
    RosterWindowTest::SetUp();
  }
  void TearDown() override {
    RosterWindowTest::TearDown();
    ContactConferences::install(nullptr);
  }
  ListedConferences conferences;
};

TEST_F(ConferencesInstalledTest, TheTabGetsTheInstalledListAndOpensItsScheduledWindow) {
  EXPECT_EQ(window->view()->rootContext()->contextProperty("conferenceListModel").value<QObject*>(),
            &conferences.list)
      << "a contact list built after the conferences keeps their list";
  window->showConferenceScheduled("42@example.org");
  EXPECT_EQ(conferences.shown, QStringList{"42@example.org"});
}
