// The share menu and its window lists: what each sharing state offers for
// a call, a conference and a chat, with and without the presenter right,
// what each entry asks of the agent, and the lists the agent delivers.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QTranslator>

#include "client/app/agent_options.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/chat/chat_communication.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communications_list_model.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/sharing/share_menu.h"
#include "client/skin/skin.h"
#include "tests/client/conferences/sharing/sharing_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// The menu's entries in order: a submenu by its title; "-" marks a
// disabled entry.
QStringList entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) {
    const QString text = a->menu() ? "[" + a->menu()->title() + "]" : a->text();
    // A submenu can be switched off through its entry or through the menu itself; either one earns
    // the "-".
    const bool on = a->isEnabled() && (!a->menu() || a->menu()->isEnabled());
    out << (on ? text : "-" + text);
  }
  return out;
}

// Reads the list's own record of its entries, not the QMenu, and leaves out the "-" mark, so
// disabled entries look the same as enabled ones here.
QStringList entries(SharingListMenu* list) {
  QStringList out;
  for (QAction* a : list->entries()) out << a->text();
  return out;
}

// The order matters: the first test uses the value as an index into its array of kind names.
enum Kind { Call, Conf, Chat };

// Installed while it lives: (context, source) -> text.
class Translation : public QTranslator {
 public:
  // Holds plain pointers, so the texts must outlive the translator; the string literals used here
  // do.
  struct Entry {
    const char* context;
    const char* source;
    const char* text;
  };
  explicit Translation(std::initializer_list<Entry> entries) : entries_(entries) {
    QCoreApplication::installTranslator(this);
  }
  ~Translation() override { QCoreApplication::removeTranslator(this); }
  QString translate(const char* context, const char* source, const char*, int) const override {
    // Compares contents, since equal literals in different files need not share an address. The
    // null string returned when nothing matches tells Qt to try the next translator and at last to
    // use the source text, so untranslated entries stay in English.
    for (const Entry& e : entries_)
      if (qstrcmp(e.context, context) == 0 && qstrcmp(e.source, source) == 0) return QString::fromUtf8(e.text);
    return QString();
  }
  // The base class calls itself empty when no translation file was loaded, and Qt sends no
  // language change event on installing an empty translator.
  bool isEmpty() const override { return false; }

 private:
  QList<Entry> entries_;
};

}  // namespace

// One communication of each kind and a menu of its own, separate from the one the communication
// window holds. The call is a plain member, the conference is made for each test, and the chat
// only when a test first asks for it.
class ShareMenuTest : public SharingTest {
 protected:
  void SetUp() override {
    SharingTest::SetUp();
    call.setContactInfo(contactRecord("anna@x", "Anna Berg", "Work", 1));
    conf = new Conference(kConfJid, "pw");
    menu = new ShareMenu(window());
  }
  // The menu goes before the communications it may still point to, and all of them before the base
  // fixture takes down the window the menu was built on. Deleting the chat is harmless when none
  // was made.
  void TearDown() override {
    delete menu;
    delete conf;
    delete chat;
    SharingTest::TearDown();
  }
  // The status is a raw int so that the tables can also name states by number. A chat ignores it.
  // The conference's sharing jid, ben@x, differs on purpose from its own jid, kConfJid, which
  // shows which of the two a request was addressed to.
  Communications* communication(Kind kind, int status) {
    switch (kind) {
      case Call:
        call.setSharingJid("anna@x");
        call.setSharingStatus(gui::SharingStatus(status));
        return &call;
      case Conf:
        conf->setSharingJid("ben@x");
        conf->setSharingStatus(gui::SharingStatus(status));
        return conf;
      case Chat:
        if (!chat) chat = new ChatCommunication("me@example.org", "carl@x");
        return chat;
    }
    return nullptr;
  }
  // Opens the menu for kind in status as the communication window does.
  void open(Kind kind, int status, bool presenter) {
    // The communication is set first and the model second; participants() has already put the
    // presenter right into the model by the time the menu receives it.
    menu->setCommunication(communication(kind, status));
    menu->setUsersListModel(participants(presenter));
  }

  P2PCallCommunication call;
  Conference* conf = nullptr;
  ChatCommunication* chat = nullptr;
  ShareMenu* menu = nullptr;
};

// Each row is opened on the same menu, so the rows also check that nothing stays behind from the
// state before. A missing presenter right disables the entries that start sharing but keeps them
// visible: a call in state 2 without the right shows "-[Share window]". The extended view adds
// "[Control window]" for a call and a chat, while a conference in state 2 lists none even with the
// right.
TEST_F(ShareMenuTest, EachStateOffersItsEntriesForEachCommunication) {
  const QStringList none{"[Share window]", "Share desktop"};
  const QStringList noneOff{"-[Share window]", "-Share desktop"};
  const struct {
    Kind kind;
    int status;
    bool presenter;
    bool extended;
    QStringList shown;
    bool enabled;
  } rows[] = {
      {Call, 0, true, false, {"Hide shared window"}, true},
      {Call, 1, true, false, {"Show hidden window"}, true},
      {Call, 2, true, false, none, true},
      {Call, 2, true, true, none + QStringList{"[Control window]"}, true},
      {Call, 2, false, true, noneOff + QStringList{"-[Control window]"}, true},
      {Call, 3, true, false, {"Stop sharing"}, true},
      {Call, 7, true, false, {}, true},
      {Conf, 0, true, true, {"Show whiteboard", "Hide shared window"}, true},
      {Conf, 1, false, false, {"Show whiteboard", "Show hidden window"}, true},
      {Conf, 2, true, true, QStringList{"Show whiteboard"} + none, true},
      {Conf, 2, false, true, QStringList{"Show whiteboard"} + noneOff, true},
      {Conf, 3, false, false, {"Show whiteboard", "Stop sharing"}, true},
      {Conf, 7, true, false, {"Show whiteboard"}, true},
      // A chat offers the no-sharing entries whatever its call's state.
      {Chat, 0, true, false, none, true},
      {Chat, 3, true, true, none + QStringList{"[Control window]"}, true},
      {Chat, 7, false, false, noneOff, true},
  };
  const char* kinds[] = {"call", "conference", "chat"};
  for (const auto& row : rows) {
    // The flag is in place before the menu gets the row's communication.
    Skin::instance()->setExtendedViewFlag(row.extended);
    open(row.kind, row.status, row.presenter);
    const std::string where = std::string(kinds[row.kind]) + " in state " + std::to_string(row.status) +
                              (row.presenter ? " presenter" : " no presenter") + (row.extended ? " extended" : "");
    EXPECT_EQ(entries(menu->menu()), row.shown) << where;
    EXPECT_EQ(menu->menu()->isEnabled(), row.enabled) << where;
    // A chat has no sharing state of its own in the table: its rows carry 0, 3 and 7, and the menu
    // must report 2 for each of them.
    EXPECT_EQ(int(menu->getStatus()), row.kind == Chat ? 2 : row.status) << where;
    // The menu object provides this action, but it must not appear among the sharing entries.
    EXPECT_FALSE(menu->menu()->actions().contains(menu->sendFileAction())) << where;
  }
}

// The conference rows show which jid a request goes to: hiding and showing name the sharing jid
// ben@x, while sharing and stopping name the conference itself. For a call both are anna@x. The
// last field of hideSharedWindow is 1 to hide and 0 to show.
TEST_F(ShareMenuTest, EachEntryAsksTheAgentForItsCommunication) {
  const struct {
    Kind kind;
    int status;
    // A pointer to the accessor, so that a row can name its action before the menu has been opened
    // for it.
    QAction* (ShareMenu::*entry)() const;
    QStringList log;
  } rows[] = {
      {Call, 0, &ShareMenu::hideAction, {"hideSharedWindow:anna@x:1"}},
      {Call, 1, &ShareMenu::showAction, {"hideSharedWindow:anna@x:0"}},
      {Call, 2, &ShareMenu::shareDesktopAction, {"shareWindow:anna@x:Desktop:0"}},
      {Call, 3, &ShareMenu::stopAction, {"stopSharing:anna@x"}},
      {Conf, 0, &ShareMenu::hideAction, {"hideSharedWindow:ben@x:1"}},
      {Conf, 1, &ShareMenu::showAction, {"hideSharedWindow:ben@x:0"}},
      {Conf, 2, &ShareMenu::shareDesktopAction, {"shareWindow:" + kConfJid + ":Desktop:0"}},
      {Conf, 3, &ShareMenu::stopAction, {"stopSharing:" + kConfJid}},
      {Conf, 2, &ShareMenu::whiteboardAction, {}},
      {Chat, 2, &ShareMenu::shareDesktopAction, {"shareWindow:carl@x:Desktop:0"}},
      // The chat's source is its own jid.
      {Chat, 2, &ShareMenu::hideAction, {"hideSharedWindow:carl@x:1"}},
  };
  // The actions are triggered directly and not looked up in the menu, so the last row can trigger
  // hide for a chat although the menu does not list it there.
  for (const auto& row : rows) {
    open(row.kind, row.status, true);
    // Cleared after opening, so that only what the trigger causes is compared.
    runningAgent()->log.clear();
    runningAgent()->moderation.clear();
    (menu->*row.entry)()->trigger();
    // Option traffic is left out; everything else must match the row exactly, so an extra request
    // fails the test as much as a missing one.
    QStringList sharing;
    for (const QString& line : runningAgent()->log)
      if (!line.startsWith("setOption") && !line.startsWith("requestOption")) sharing << line;
    EXPECT_EQ(sharing, row.log) << (menu->*row.entry)()->text().toStdString() << " in " << row.kind;
  }
  // Only one row triggers the whiteboard, hence one showing in all. Without a whiteboard the 0
  // makes this fail instead of crashing.
  EXPECT_EQ(whiteBoard() ? whiteBoard()->shown : 0, 1);
  EXPECT_EQ(window()->sharingWindowName(), "Desktop") << "the desktop is the shared window's name";
}

TEST_F(ShareMenuTest, DesktopSharingWithdrawsRemoteAccessAroundIt) {
  open(Conf, 2, true);
  // Gives the model the window already holds, so ben@x joins the participants the menu is
  // following.
  ConferenceUsersListModel* model = participants(true);
  model->addParty("ben@x", contactRecord("ben@x", "Ben Ott", "", 1));
  // Adding parties and setting rights may have produced requests of their own; from here only
  // those of the desktop entry count.
  runningAgent()->moderation.clear();
  menu->shareDesktopAction()->trigger();
  ASSERT_EQ(runningAgent()->moderation.size(), 2);
  for (const gui::ModerationMap& request : runningAgent()->moderation) {
    // A jid or attribute missing from the request yields an empty string, not "0", so each request
    // must name both participants explicitly.
    EXPECT_EQ(request.value("ben@x").value("ra"), "0");
    EXPECT_EQ(request.value("me@example.org").value("ra"), "0");
  }
}

// A call has no conference to hold remote access: sharing there asks the
// agent for no moderation (which would answer it is not available).
TEST_F(ShareMenuTest, SharingInACallSendsNoRemoteAccess) {
  // The same steps as for the conference, with ben@x in the model again, so an empty record comes
  // from the kind of communication and not from a lack of participants.
  open(Call, 2, true);
  ConferenceUsersListModel* model = participants(true);
  model->addParty("ben@x", contactRecord("ben@x", "Ben Ott", "", 1));
  runningAgent()->moderation.clear();
  menu->shareDesktopAction()->trigger();
  EXPECT_TRUE(runningAgent()->moderation.isEmpty());
}

// Stopping disables the menu at once, before any new state arrives. States 3 and 7 then leave it
// as it is, and SharingFinished enables it again.
TEST_F(ShareMenuTest, StopDisablesTheMenuUntilAStateThatEnablesIt) {
  open(Call, 3, true);
  menu->stopAction()->trigger();
  EXPECT_FALSE(menu->menu()->isEnabled());
  menu->setStatus(gui::SharingOther3);
  EXPECT_FALSE(menu->menu()->isEnabled()) << "state 3 leaves it disabled";
  menu->setStatus(gui::SharingStatus(7));
  EXPECT_FALSE(menu->menu()->isEnabled());
  menu->setStatus(gui::SharingFinished);
  EXPECT_TRUE(menu->menu()->isEnabled());

  // Without a target jid stop does nothing, not even disable.
  menu->setJidTo(QString());
  // The menu is enabled at this point from the state before, so finding it enabled at the end
  // proves that stop returned before disabling it.
  menu->setStatus(gui::SharingOther3);
  runningAgent()->log.clear();
  menu->stopAction()->trigger();
  menu->shareDesktopAction()->trigger();
  EXPECT_TRUE(menu->menu()->isEnabled());
  // Joining the two lists checks in one comparison that neither request was sent.
  EXPECT_EQ(runningAgent()->named("stopSharing") + runningAgent()->named("shareWindow"), QStringList());
}

TEST_F(ShareMenuTest, ThePresenterRightIsFollowedAfterOpening) {
  Skin::instance()->setExtendedViewFlag(true);
  open(Call, 2, true);
  ConferenceUsersListModel* model = participants(true);
  EXPECT_EQ(entries(menu->menu()), (QStringList{"[Share window]", "Share desktop", "[Control window]"}));
  // No call on the menu follows the update: the change in the model alone has to reach the
  // entries.
  model->updateAttributes({{"me@example.org", {{"presenter", "0"}}}});
  EXPECT_EQ(entries(menu->menu()), (QStringList{"-[Share window]", "-Share desktop", "-[Control window]"}));
  model->updateAttributes({{"me@example.org", {{"presenter", "1"}}}});
  EXPECT_EQ(entries(menu->menu()), (QStringList{"[Share window]", "Share desktop", "[Control window]"}));
  // A model let go no longer drives the entries, which are enabled again.
  model->updateAttributes({{"me@example.org", {{"presenter", "0"}}}});
  // The right is withdrawn at this moment, so the enabled entries below can only come from letting
  // the model go.
  menu->setUsersListModel(nullptr);
  EXPECT_EQ(entries(menu->menu()), (QStringList{"[Share window]", "Share desktop", "[Control window]"}));
  // The right is given and taken again because it already stood at "0"; setting "0" alone would
  // change nothing and prove little.
  model->updateAttributes({{"me@example.org", {{"presenter", "1"}}}});
  model->updateAttributes({{"me@example.org", {{"presenter", "0"}}}});
  EXPECT_EQ(entries(menu->menu()), (QStringList{"[Share window]", "Share desktop", "[Control window]"}));
}

TEST_F(ShareMenuTest, TheAgentsWindowListFillsBothListsThroughTheWindow) {
  Skin::instance()->setExtendedViewFlag(true);
  talkWithAnna();
  spin(20);
  // The window's own menu, as the sharing button opens it.
  CommunicationWindow* w = window();
  w->showPage(w->communications()->index(w->sharingCall()));
  // Armed before the menu is shown, so the popup gets closed even if showShareMenu does not return
  // until then. With no popup open the timer does nothing.
  QTimer::singleShot(50, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  w->showShareMenu(QPoint(10, 10));
  // This is the window's menu, not the fixture's, so the agent's list has to find its way here
  // through the window.
  auto* own = qobject_cast<ShareMenu*>(w->sharingMenu());
  ASSERT_NE(own, nullptr);
  // Opening the menu asks for the list exactly once, naming the call's peer.
  EXPECT_EQ(runningAgent()->named("requestWindowList"), QStringList{"requestWindowList:anna@x"});
  emit runningAgent()->notifySharingWindowList("anna@x", {{"Desktop", 0}, {"Terminal", 77}, {"plan.txt", 78}});
  EXPECT_EQ(entries(own->shareList()), (QStringList{"Desktop", "Terminal", "plan.txt"}));
  EXPECT_EQ(entries(own->controlList()),
            (QStringList{"Desktop (view only)", "Terminal (view only)", "plan.txt (view only)"}));
  EXPECT_EQ(own->shareList()->getMenu()->title(), "Share window");
  EXPECT_EQ(own->controlList()->getMenu()->title(), "Control window");

  // A share entry shares that window; both lists empty after one choice
  // until the next list.
  runningAgent()->log.clear();
  // Index 1 is "Terminal", so its id 77 and its name must reach the agent together.
  own->shareList()->entries().at(1)->trigger();
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList{"shareWindow:anna@x:Terminal:77"});
  EXPECT_EQ(w->sharingWindowName(), "Terminal");
  EXPECT_EQ(entries(own->shareList()), QStringList());
  EXPECT_EQ(own->shareList()->getMenu()->actions().size(), 0);
  // The chosen index is kept although the entries are gone.
  EXPECT_EQ(own->shareList()->selectedIndex(), 1);

  // The peer of a call watches a control entry's window, view-only: no
  // remote access is given.
  runningAgent()->log.clear();
  runningAgent()->moderation.clear();
  // The choice from the share list left this list filled, so its third entry, "plan.txt" with id
  // 78, can still be chosen. The agent gets the plain name without "(view only)".
  own->controlList()->entries().at(2)->trigger();
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList{"shareWindow:anna@x:plan.txt:78"});
  EXPECT_EQ(own->controlList()->userDialog(), nullptr) << "a call's peer needs no choice";
  // Passes when no request was sent; if there are some, each participant named in them must have
  // "ra" at "0".
  for (const gui::ModerationMap& request : runningAgent()->moderation)
    for (const auto& attributes : request) EXPECT_EQ(attributes.value("ra"), "0");
  EXPECT_EQ(entries(own->controlList()), QStringList());

  // A new list replaces the emptied one and makes the entries available again.
  emit runningAgent()->notifySharingWindowList("anna@x", {{"Mail", 90}});
  EXPECT_EQ(entries(own->shareList()), QStringList{"Mail"});
}

TEST_F(ShareMenuTest, AConferencesControlEntryAsksForTheParticipantFirst) {
  open(Conf, 2, true);
  menu->setWindowList(kConfJid, {{"Desktop", 0}, {"Slides", 5}});
  runningAgent()->log.clear();
  menu->controlList()->entries().at(1)->trigger();
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList()) << "shared once a participant is chosen";
  QObject* dialog = menu->controlList()->userDialog();
  ASSERT_NE(dialog, nullptr);
  // The dialog is known here only as a QObject, so its method is called by name. On the same
  // thread the call runs at once, and the log can be checked on the next line. The chosen ben@x
  // does not become the target: the window is shared with the conference.
  QMetaObject::invokeMethod(dialog, "apply", Q_ARG(QString, "ben@x"));
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList{"shareWindow:" + kConfJid + ":Slides:5"});
  // The list's jid is the one its list came with.
  menu->setCommunication(communication(Call, 2));
  // The menu now serves the call with anna@x, yet the list names the conference; the share request
  // has to follow the list.
  menu->setWindowList(kConfJid, {{"Notes", 6}});
  runningAgent()->log.clear();
  menu->shareList()->entries().at(0)->trigger();
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList{"shareWindow:" + kConfJid + ":Notes:6"});
}

// Windows whose names are the same are numbered in list order; the others
// keep their plain names, also after a language change.
TEST_F(ShareMenuTest, WindowsOfTheSameNameGetDistinctEntries) {
  // The windows as the agent delivers them and the share entries expected for them.
  struct Case {
    gui::WindowList windows;
    QStringList shown;
  };
  // In the first case the windows 3, 4 and 9 become (1), (2) and (3), and "Mail : Inbox" between
  // them takes no number. In the second the name ends in a space, which is kept, hence two spaces
  // before the number. In the third the names differ after the colon, so they count as different.
  const Case cases[] = {
      {{{"Desktop", 0}, {"xterm : bash", 3}, {"xterm : bash", 4}, {"Mail : Inbox", 5}, {"xterm : bash", 9}},
       {"Desktop", "xterm : bash (1)", "xterm : bash (2)", "Mail : Inbox", "xterm : bash (3)"}},
      {{{"Desktop", 0}, {"Editor : ", 3}, {"Editor : ", 4}}, {"Desktop", "Editor :  (1)", "Editor :  (2)"}},
      {{{"Desktop", 0}, {"Editor : a.txt", 3}, {"Editor : b.txt", 4}},
       {"Desktop", "Editor : a.txt", "Editor : b.txt"}},
  };
  for (const Case& c : cases) {
    menu->setWindowList("anna@x", c.windows);
    EXPECT_EQ(entries(menu->shareList()), c.shown);
    QStringList control;
    // The suffix follows the number, as in "xterm : bash (1) (view only)".
    for (const QString& s : c.shown) control << s + " (view only)";
    EXPECT_EQ(entries(menu->controlList()), control);
    // The texts must be rebuilt from the plain names; working from the shown ones would add a
    // second number.
    menu->onLanguageChanged();
    EXPECT_EQ(entries(menu->shareList()), c.shown);
  }
  // The entry shares its own window.
  menu->setWindowList("anna@x", cases[0].windows);
  runningAgent()->log.clear();
  menu->shareList()->entries().at(2)->trigger();
  EXPECT_EQ(runningAgent()->named("shareWindow"), QStringList{"shareWindow:anna@x:xterm : bash:4"});
}

// The list is set before the translator exists, so existing entries have to change their text. The
// lookup goes by context as well: the list texts belong to SharingListMenu, while "Share desktop"
// belongs to ShareMenu.
TEST_F(ShareMenuTest, TheDesktopEntryIsTranslatedAlsoAfterALanguageChange) {
  menu->setWindowList("anna@x", {{"Desktop", 0}, {"Desk", 3}});
  Translation german({{"SharingListMenu", "Desktop", "Schreibtisch"},
                      {"SharingListMenu", "%1 (view only)", "%1 (nur ansehen)"},
                      {"SharingListMenu", "Share window", "Fenster teilen"},
                      {"ShareMenu", "Share desktop", "Bildschirm teilen"}});
  menu->onLanguageChanged();
  // "Desk" has no translation and stays as it is, but its control entry still gets the translated
  // pattern around the name.
  EXPECT_EQ(entries(menu->shareList()), (QStringList{"Schreibtisch", "Desk"}));
  EXPECT_EQ(entries(menu->controlList()), (QStringList{"Schreibtisch (nur ansehen)", "Desk (nur ansehen)"}));
  EXPECT_EQ(menu->shareList()->getMenu()->title(), "Fenster teilen");
  EXPECT_EQ(menu->shareDesktopAction()->text(), "Bildschirm teilen");
  // A list that arrives while the translator is installed must come out translated without another
  // language change.
  menu->setWindowList("anna@x", {{"Desktop", 0}});
  EXPECT_EQ(entries(menu->shareList()), QStringList{"Schreibtisch"});
}
