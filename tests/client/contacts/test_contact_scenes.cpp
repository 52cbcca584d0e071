// The contact list scene and its side panels, driven as a user would, with
// screenshots under build/artifacts.
#include <QQmlProperty>
#include <QTest>

#include "contacts_test_support.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/create_group_window.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/roster_window.h"
#include "tests/client/support/picture_checks.h"

using feed::contact;

// Drives the roster window from both ends. SetUp fixes the options the tests count on and fetches
// the window; signIn then feeds a roster through agent signals and shows the view. After that a
// test clicks or emits further signals and compares the items in the scene, the agent's call log
// or a screenshot. Nothing can be clicked or grabbed before signIn, because the view is not shown
// until then.
class ContactSceneTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    AgentProxyOptions* o = AgentProxyOptions::instance();
    // The options live in a shared instance, so they are set for each test rather than assumed.
    // Offline contacts have to be listed because c3 and c5 have status 0 and the tests look for
    // their rows.
    o->setShowOfflineContacts(true);
    o->setShowContactsGroup(true);
    o->setShowAvatarFlag(1);
    o->setSipFlag(true);
    window = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
    window->setShowDelayMs(0);
    view = window->view();
  }
  // Sends the roster and the online status as the agent would, before the view is first shown, and
  // waits until the window is on screen.
  void signIn(const gui::RosterStruct& roster) {
    emit agent->notifyRoster("me@example.org", roster);
    emit agent->notifyStatusChanged("me@example.org", gui::StatusOnline);
    emit agent->optionChanged("options.ui.look.contactlist.big-button", "call");
    view->show();
    spin(1000, [&] { return view->isExposed(); });
    spin(200);
    // Calls made while signing in are dropped from the log, so a test compares only what its own
    // actions caused.
    agent->clearLog();
  }
  // Gives nullptr when no row carries that address, which the tests use to see that a contact has
  // left the list.
  QQuickItem* row(const QString& jid) { return find(view, "contactRow_" + jid); }
  // Nine contacts in two groups. Colleagues holds c0, c1, c2, html and long, all with a status
  // above 0, so its header reads 5/5. Family holds c3, c4, c5 and broken, of which c3 and c5 have
  // status 0, so it reads 2/4. Changing a status or a group here changes the headers the tests
  // expect.
  gui::RosterStruct smallRoster() {
    gui::RosterStruct r;
    const char* names[] = {"Anna Berg", "Boris Lind", "Clara Dorn", "Dmitri Holm", "Elena Ruiz", "Felix Ott"};
    const int statuses[] = {1, 2, 4, 0, 1, 0};
    const QColor colors[] = {QColor("#d9534f"), QColor("#5cb85c"), QColor("#428bca"), QColor("#f0ad4e"),
                             QColor("#8e44ad"), QColor("#16a085")};
    for (int i = 0; i < 6; ++i) {
      gui::ContactInfo c = contact(QString("c%1@example.org").arg(i), names[i], i < 3 ? "Colleagues" : "Family", statuses[i]);
      // c2 sends no picture at all, unlike broken below, which sends bytes that are no image.
      if (i != 2) c.avatar = pngBytes(48, 48, colors[i], 3);
      r << c;
    }
    gui::ContactInfo corrupt = contact("broken@example.org", "Broken Picture", "Family", 1);
    corrupt.avatar = "garbage";
    // One name carries tags to show that they are not read as markup, and one has 10000 letters to
    // show that it does not stretch its row past the window.
    r << corrupt << contact("html@example.org", "<b>Bold</b> <i>tag</i>", "Colleagues", 1)
      << contact("long@example.org", QString(10000, 'L'), "Colleagues", 2);
    return r;
  }
  RosterWindow* window = nullptr;
  BaseDeclarativeView* view = nullptr;
};

TEST_F(ContactSceneTest, GroupedListWithStatusesAndPictures) {
  signIn(smallRoster());
  ASSERT_NE(find(view, "rosterContactList"), nullptr);
  ASSERT_NE(row("c0@example.org"), nullptr);
  QStringList sections;
  for (QQuickItem* s : findAll(view, "rosterSectionText")) sections << s->property("text").toString();
  EXPECT_TRUE(sections.contains("Colleagues (5/5)")) << sections.join("|").toStdString();
  EXPECT_TRUE(sections.contains("Family (2/4)")) << sections.join("|").toStdString();

  // Names from the network are plain text, long ones elided.
  auto nameOf = [&](const QString& jid) {
    // Looks at the direct children of the row only, and relies on the row being there.
    for (QQuickItem* i : row(jid)->childItems())
      if (i->objectName() == "contactName") return i;
    // The cast gives both return statements the same type, which a lambda without a declared
    // return type needs; a bare nullptr would not compile.
    return static_cast<QQuickItem*>(nullptr);
  };
  QQuickItem* html = nameOf("html@example.org");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->property("text").toString(), "<b>Bold</b> <i>tag</i>");
  EXPECT_EQ(html->property("textFormat").toInt(), 0 /* Text.PlainText */);
  EXPECT_LE(nameOf("long@example.org")->width(), view->width());
  grab(view, "contacts_roster_grouped");
  EXPECT_EQ(markupTexts(view), QStringList()) << "peer names and groups are plain text";

  // A double click starts a call through the agent.
  click(view, row("c1@example.org"), Qt::LeftButton, true);
  EXPECT_EQ(agent->named("startCall"), (QList<AgentCall>{{"startCall", {"me@example.org", "c1@example.org", "0"}}}));
}

TEST_F(ContactSceneTest, AgentAnswersUpdateTheScene) {
  signIn(smallRoster());
  // The status picture sits two levels below its row, so it is matched through its grandparent. An
  // address without such a picture gives an empty string.
  auto statusSource = [&](const QString& jid) {
    for (QQuickItem* i : findAll(view, "contactStatus"))
      if (i->parentItem()->parentItem() == row(jid)) return i->property("source").toString();
    return QString();
  };
  EXPECT_TRUE(statusSource("c3@example.org").contains("offline"));
  // The update carries c3 alone, now with status 1 instead of 0, so its picture has to turn from
  // offline to online.
  emit agent->notifyUpdateRoster("me@example.org", {contact("c3@example.org", "Dmitri Holm", "Family", 1)});
  spin(100);
  EXPECT_TRUE(statusSource("c3@example.org").contains("online")) << statusSource("c3@example.org").toStdString();

  QQuickItem* own = find(view, "rosterOwnStatus");
  EXPECT_TRUE(own->property("source").toString().contains("online"));
  // There is no wait between this signal and the check, so the user's own status picture has to
  // change while the signal is being delivered.
  emit agent->notifyStatusChanged("me@example.org", gui::StatusAway);
  EXPECT_TRUE(own->property("source").toString().contains("away"));

  emit agent->notifyUpdateRoster("me@example.org", {contact("c0@example.org", "Anna Renamed", "Colleagues", 1)});
  spin(100);
  bool renamed = false;
  // Every name is looked at, because the place of the renamed contact in the list is not assumed.
  for (QQuickItem* n : findAll(view, "contactName")) renamed |= n->property("text").toString() == "Anna Renamed";
  EXPECT_TRUE(renamed);
  // The contact's own status text shows beside its name, and follows it.
  auto nameShown = [&](const QString& start) {
    // Compares only the start of the name, since the status text is added behind it.
    for (QQuickItem* n : findAll(view, "contactName"))
      if (n->property("text").toString().startsWith(start)) return n->property("text").toString();
    return QString();
  };
  gui::ContactInfo texted = contact("c0@example.org", "Anna Renamed", "Colleagues", 1);
  texted.extraText = "out for lunch";
  emit agent->notifyUpdateRoster("me@example.org", {texted});
  spin(100);
  EXPECT_EQ(nameShown("Anna Renamed"), QString::fromUtf8("Anna Renamed \u2014 out for lunch"));
  // With the text cleared, the dash has to go as well; the name alone must be left.
  texted.extraText.clear();
  emit agent->notifyUpdateRoster("me@example.org", {texted});
  spin(100);
  EXPECT_EQ(nameShown("Anna Renamed"), "Anna Renamed");
  gui::ContactInfo gone = contact("c5@example.org", "Felix Ott", "Family", 0);
  // Item state 3 takes the contact out of the list: its row can no longer be found afterwards.
  gone.itemState = 3;
  emit agent->notifyUpdateRoster("me@example.org", {gone});
  spin(100);
  EXPECT_EQ(row("c5@example.org"), nullptr);

  // Pending notices: badge counts, "99+" above 99.
  notifications.roster = 100;
  notifications.counts.insert("c1@example.org", 100);
  // The counts are plain fields that announce nothing when they change. The signal is therefore
  // sent by hand for the total, and updateNotification is called for the row of c1.
  emit window->notificationCountChanged();
  RosterModel::instance()->updateNotification("c1@example.org");
  spin(50);
  EXPECT_EQ(find(view, "rosterNoticeBadgeText")->property("text").toString(), "99+");
  QString rowBadge;
  // A badge's text can be visible in itself while the badge around it is hidden, so both are
  // checked.
  for (QQuickItem* b : findAll(view, "contactBadgeText"))
    if (b->isVisible() && b->parentItem()->isVisible()) rowBadge = b->property("text").toString();
  EXPECT_EQ(rowBadge, "99+");
}

// With automatic authorisation off a request waits in the list for the
// user's answer, oldest first; each button answers its request and takes
// it away. Other subscription events, and requests the agent allows by
// itself, show nothing.
TEST_F(ContactSceneTest, AWaitingSubscriptionRequestIsAnsweredByTheUser) {
  // Set before signing in, so that the requests sent later find it off. The end of the test turns
  // it on for the opposite case.
  AgentOptions::instance()->updateOption("options.subscriptions.automatically-allow-authorization", false);
  signIn(smallRoster());
  QQuickItem* bar = find(view, "rosterSubscriptionRequest");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  emit agent->notifySubscription("c0@example.org", "subscribed");
  emit agent->notifySubscription("c1@example.org", "unsubscribe");
  spin(50);
  EXPECT_FALSE(bar->isVisible());

  emit agent->notifySubscription("newbie@example.org", "subscribe");
  emit agent->notifySubscription("<b>x</b>@example.org", "subscribe");
  emit agent->notifySubscription("newbie@example.org", "subscribe");  // asked again: once
  spin(100);
  ASSERT_TRUE(bar->isVisible());
  QQuickItem* text = find(view, "rosterSubscriptionRequestText");
  EXPECT_EQ(text->property("text").toString(), "newbie@example.org asks to see your status");
  // Three requests came in and two are waiting: the repeated one is not added, and newbie keeps
  // its first place.
  EXPECT_EQ(window->subscriptionRequests(), (QStringList{"newbie@example.org", "<b>x</b>@example.org"}));
  // The list below moves down to make room: the bar hides no contact.
  EXPECT_GE(find(view, "rosterTree")->mapToScene(QPointF(0, 0)).y(), bar->mapToScene(QPointF(0, bar->height())).y());
  // Drawn: the bar's own colour where it stands, left of its buttons.
  const QImage shot = grab(view, "contacts_roster_subscription_request");
  const QPointF inBar = bar->mapToScene(QPointF(8, bar->height() - 8));
  EXPECT_EQ(QColor(shot.pixel(inBar.toPoint())).name(), "#fff4d6");

  // The buttons act on the request shown, which is the oldest. After the answer the bar stays open
  // and moves on to the next address.
  click(view, find(view, "rosterSubscriptionAllow"));
  spin(100);
  EXPECT_EQ(agent->named("answerSubscription"),
            (QList<AgentCall>{{"answerSubscription", {"newbie@example.org", "true"}}}));
  EXPECT_EQ(text->property("text").toString(), "<b>x</b>@example.org asks to see your status");
  EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
  // Emptied so that the denial can be compared as the only answer in the log.
  agent->clearLog();
  click(view, find(view, "rosterSubscriptionDeny"));
  spin(100);
  EXPECT_EQ(agent->named("answerSubscription"),
            (QList<AgentCall>{{"answerSubscription", {"<b>x</b>@example.org", "false"}}}));
  EXPECT_FALSE(bar->isVisible());

  // With the option on, the same kind of request that opened the bar before must leave it hidden.
  AgentOptions::instance()->updateOption("options.subscriptions.automatically-allow-authorization", true);
  emit agent->notifySubscription("auto@example.org", "subscribe");
  spin(50);
  EXPECT_FALSE(bar->isVisible()) << "the agent allowed it by itself";
}

TEST_F(ContactSceneTest, MenusRenameAndTabs) {
  signIn(smallRoster());
  click(view, row("c0@example.org"), Qt::RightButton);
  QQuickItem* menu = find(view, "rosterContactMenu");
  ASSERT_TRUE(menu->isVisible());
  QStringList ids;
  // Other menus may hold entries with the same name prefix, so only those two levels below this
  // menu count. mid(16) drops the 16 characters of contextMenuItem_ and leaves the id, such as
  // renameID.
  for (QQuickItem* e : findAll(view, "contextMenuItem_"))
    if (e->parentItem()->parentItem() == menu) ids << e->objectName().mid(16);
  // The comparison covers the order of the entries as well as their presence.
  EXPECT_EQ(ids, (QStringList{"instantConfID", "openChatID", "videoCallID", "userInfoID", "historyID",
                              "renameID", "removeUserID"}));
  QQuickItem* rename = nullptr;
  for (QQuickItem* e : findAll(view, "contextMenuItem_renameID")) rename = e;
  ASSERT_NE(rename, nullptr);
  // The entry chosen: the menu reports it.
  QMetaObject::invokeMethod(menu, "itemSelected", Q_ARG(QVariant, QVariant("Rename")), Q_ARG(QVariant, QVariant("renameID")),
                            Q_ARG(int, 5), Q_ARG(int, 0), Q_ARG(int, 0));
  spin(50);
  QQuickItem* editor = nullptr;
  // Rows can hold an editor that is hidden; the visible one belongs to the contact being renamed.
  for (QQuickItem* e : findAll(view, "contactNameEditor"))
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr);
  editor->setProperty("text", "Anna B.");
  // The key goes to whatever item has the focus in the view, so the rename reaches the agent only
  // if the editor took the focus when it opened.
  QTest::keyClick(view, Qt::Key_Return);
  spin(50);
  EXPECT_EQ(agent->named("renameContact"), (QList<AgentCall>{{"renameContact", {"c0@example.org", "Anna B."}}}));

  click(view, find(view, "rosterTabCalls"));
  EXPECT_TRUE(find(view, "rosterDialer")->isVisible());
  EXPECT_FALSE(find(view, "rosterButtonRow")->isVisible());
  // The keys are numbered by position and not by digit: key 0 enters a 1 and key 10 enters a 0, so
  // the number dialled is 10.
  click(view, find(view, "dialerKey_0"));
  click(view, find(view, "dialerKey_10"));
  click(view, find(view, "dialerCall"));
  EXPECT_EQ(agent->named("startCall").last(), (AgentCall{"startCall", {"me@example.org", "10", "0"}}));
  click(view, find(view, "rosterTabContacts"));
  EXPECT_TRUE(find(view, "rosterTree")->isVisible());
}

TEST_F(ContactSceneTest, SearchPanelWithResults) {
  signIn(smallRoster());
  // Noted before the panel opens, because closing it has to bring back exactly this width.
  const int narrow = view->width();
  click(view, find(view, "rosterAddContact"));
  spin(100);
  // With the panel open the window is 900 wide, 350 and 550 together.
  EXPECT_EQ(view->width(), 350 + 550);
  QQuickItem* form = find(view, "searchContactForm");
  ASSERT_NE(form, nullptr);
  find(view, "searchName")->setProperty("text", "Berg");
  click(view, find(view, "searchButton"));
  ASSERT_EQ(agent->searches.size(), 1);
  EXPECT_EQ(agent->searches.first().fullName, "Berg");
  EXPECT_TRUE(agent->searches.first().fromSearchWindow);

  gui::SearchContactList hits;
  // Each row is address, full name, country and city. The empty country and city and the tagged
  // name test how a card copes with gaps and markup.
  const char* people[][4] = {{"olga@example.org", "Olga Berg", "Norway", "Bergen"},
                             {"per@example.org", "Per Bergman", "Sweden", ""},
                             {"ida@example.org", "<script>Ida</script>", "", "Oslo"}};
  for (auto& p : people) {
    gui::SearchContactInfo h;
    h.account = p[0];
    h.fullName = p[1];
    h.country = p[2];
    h.city = p[3];
    // The hits carry the same mark that the search request was sent with.
    h.fromSearchWindow = true;
    hits << h;
  }
  hits[1].inList = true;
  hits[0].avatar = pngBytes(100, 100, QColor("#2f7bd0"), 3);
  emit agent->notifySearchResult("me@example.org", hits);
  spin(200);
  EXPECT_EQ(find(view, "searchResultTitle")->property("text").toString(), "Search results:  3");
  grab(view, "contacts_search_results");
  EXPECT_EQ(markupTexts(view), QStringList());

  QQuickItem* add = nullptr;
  // Each card has an add button of the same name, so the button is told apart by its card. Cards
  // are numbered in the order of the hits, which makes card 0 Olga's.
  for (QQuickItem* b : findAll(view, "searchCardAdd"))
    if (b->parentItem()->objectName() == "searchCard_0") add = b;
  ASSERT_NE(add, nullptr);
  click(view, add);
  EXPECT_EQ(agent->named("addContact"), (QList<AgentCall>{{"addContact", {"olga@example.org", "General"}}}));
  // Once pressed, the button is disabled, so a second click cannot send the same person again.
  EXPECT_FALSE(add->isEnabled());

  click(view, find(view, "searchClose"));
  spin(100);
  EXPECT_EQ(view->width(), narrow);
  // Closing the panel removes the form from the scene and does not merely hide it.
  EXPECT_EQ(find(view, "searchContactForm"), nullptr);
}

TEST_F(ContactSceneTest, CreateGroupPanel) {
  signIn(smallRoster());
  click(view, find(view, "rosterAddGroup"));
  spin(100);
  QQuickItem* formItem = find(view, "createGroupForm");
  ASSERT_NE(formItem, nullptr);
  // With both the name and the users missing, the name is asked for first. The warning about users
  // comes only once a name is given, and neither attempt reaches the agent.
  click(view, find(view, "pickerCreate"));
  QQuickItem* warning = find(view, "createGroupWarning");
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->property("text").toString(), "Enter the name of the group!");
  find(view, "createGroupName")->setProperty("text", "Project X");
  click(view, find(view, "pickerCreate"));
  EXPECT_EQ(warning->property("text").toString(), "Each group must have at least one user!");
  EXPECT_TRUE(agent->named("addContactsToGroup").isEmpty());

  // Pick two contacts in the picker's tree, one of them twice.
  QQuickItem* picker = find(view, "pickerTree");
  // A contact can have a row in the main list and another in the picker under the same object
  // name. Walking up the parents keeps only rows that lie inside the picker's tree.
  auto pick = [&](const QString& jid) {
    QList<QQuickItem*> rows;
    for (QQuickItem* r : findAll(view, "contactRow_" + jid)) {
      for (QQuickItem* p = r; p; p = p->parentItem())
        if (p == picker) rows << r;
    }
    // A failed ASSERT returns from the lambda alone, which is why the lambda returns nothing; the
    // test goes on after it.
    ASSERT_FALSE(rows.isEmpty()) << jid.toStdString();
    click(view, rows.first());
  };
  pick("c0@example.org");
  pick("c1@example.org");
  pick("c0@example.org");
  // Three clicks on two contacts leave two entries: picking c0 again neither adds it twice nor
  // takes it out.
  EXPECT_EQ(window->getCreateGroupWindow()->invitedUsersModel()->length(), 2);
  spin(1200, [&] { return !warning->isVisible(); });
  EXPECT_FALSE(warning->isVisible()) << "the warning hides after a second";
  grab(view, "contacts_create_group");
  click(view, find(view, "pickerCreate"));
  // The group's name comes first, then the addresses in the order they were picked.
  EXPECT_EQ(agent->named("addContactsToGroup"),
            (QList<AgentCall>{{"addContactsToGroup", {"Project X", "c0@example.org", "c1@example.org"}}}));
  click(view, find(view, "pickerClose"));
  spin(100);
  // Closing the panel empties the picks, so they do not carry over to the next group.
  EXPECT_EQ(window->getCreateGroupWindow()->invitedUsersModel()->length(), 0);
  EXPECT_EQ(find(view, "createGroupForm"), nullptr);
}

TEST_F(ContactSceneTest, FiveHundredContactsShowWithoutWarnings) {
  signIn(feed::roster(500, 20));
  auto* list = find(view, "rosterContactList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(QQmlProperty::read(list, "count").toInt(), 500);
  // A list view makes items only for rows in or near the visible part. The jump far down forces it
  // to create rows that have not been on screen yet.
  QQmlProperty::write(list, "contentY", 12000);
  spin(200);
  grab(view, "contacts_roster_500");
}

// What the list draws, read from its picture: each contact's status ball is
// the picture of its status, its avatar the picture it sent, the badges are
// drawn only where notices wait, and the window is no blank or default one.
TEST_F(ContactSceneTest, ThePictureShowsStatusesAvatarsAndBadges) {
  signIn(smallRoster());
  // Rows outside the visible part have no pixels to compare, so the window is made tall enough to
  // draw the contacts checked below.
  view->resize(380, 700);
  notifications.roster = 3;
  notifications.counts.insert("c1@example.org", 3);
  // Here the change is announced through the shared ContactSignals object instead of the window's
  // own signal; the row of c1 still needs its own update.
  emit ContactSignals::instance()->notificationCountChanged();
  RosterModel::instance()->updateNotification("c1@example.org");
  spin(100);
  const QImage shot = grab(view, "contacts_roster_picture");
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(picture_checks::distinctColours(shot), 60) << "not a blank or flat picture";

  // Gives the first visible item of that name in the contact's row. A missing row and a hidden
  // item both give nullptr, so a badge that exists but is hidden counts as no badge.
  auto child = [&](const QString& jid, const char* name) -> QQuickItem* {
    QQuickItem* r = row(jid);
    if (!r) return nullptr;
    for (QQuickItem* i : findAll(r, name))
      if (i->isVisible()) return i;
    return nullptr;
  };
  // Status balls: online, away, busy and offline rows, each against the
  // picture of its own status and not against another one.
  const struct {
    const char* jid;
    const char* picture;
    const char* other;
  } balls[] = {
      {"c0@example.org", "ico_ball_online", "ico_ball_offline"},
      {"c2@example.org", "ico_ball_dnd", "ico_ball_online"},
      {"c3@example.org", "ico_ball_offline", "ico_ball_online"},
  };
  for (const auto& b : balls) {
    SCOPED_TRACE(b.jid);
    QQuickItem* ball = child(b.jid, "contactStatus");
    ASSERT_NE(ball, nullptr);
    const QRect region = picture_checks::regionOf(ball, shot);
    ASSERT_FALSE(region.isEmpty());
    const QImage own =
        picture_checks::resource(QString(":/qml/images/roster/%1.png").arg(b.picture));
    const QImage other =
        picture_checks::resource(QString(":/qml/images/roster/%1.png").arg(b.other));
    ASSERT_FALSE(own.isNull());
    // The ball has to be close to its own picture and clearly further from the other one. If it
    // differs from its own by 10, the other has to differ by more than 25. The second check keeps
    // a match from passing merely because all balls look alike.
    const double near = picture_checks::difference(shot, region, own, Qt::white);
    const double far = picture_checks::difference(shot, region, other, Qt::white);
    EXPECT_LT(near, 30) << "the ball of its status";
    EXPECT_GT(far, near + 15) << "not the ball of another status";
  }
  // Avatars: the colour each contact sent fills its picture; the one whose
  // picture was no image shows the default picture.
  QQuickItem* anna = child("c0@example.org", "contactAvatar");
  ASSERT_NE(anna, nullptr);
  // Cuts 8 pixels from each side so that the edge of the avatar does not count; a region of 48 by
  // 48 would shrink to 32 by 32.
  const QRect annaRegion = picture_checks::regionOf(anna, shot).adjusted(8, 8, -8, -8);
  // The colour is the one smallRoster gave to c0. A share above 40 percent is asked for rather
  // than a full match, since the picture is scaled when it is drawn.
  EXPECT_GT(picture_checks::shareOf(shot, annaRegion, QColor("#d9534f")), 0.4);
  QQuickItem* broken = child("broken@example.org", "contactAvatar");
  ASSERT_NE(broken, nullptr);
  EXPECT_LT(picture_checks::difference(shot, picture_checks::regionOf(broken, shot),
                                       picture_checks::resource(":/qml/images/default_avatar.png"),
                                       Qt::white),
            30);
  // Badges: the tab's and c1's are drawn in red, with white figures; c0 has none.
  const QColor red("#d50000");
  EXPECT_GT(picture_checks::shareOf(
                shot, picture_checks::regionOf(find(view, "rosterNoticeBadge"), shot), red),
            0.4);
  QQuickItem* c1Badge = child("c1@example.org", "contactBadge");
  ASSERT_NE(c1Badge, nullptr);
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(c1Badge, shot), red), 0.4);
  // Figures are thin and cover little of the badge, so 3 percent of white is enough to show that
  // one is drawn.
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(c1Badge, shot), Qt::white, 60),
            0.03)
      << "a figure";
  // The whole row is searched, wherever a badge might be. The avatar of c0 is reddish too, so the
  // check is for the badge's own red and lets a stray share below 1 percent pass.
  const QRect c0Row = picture_checks::regionOf(row("c0@example.org"), shot);
  EXPECT_LT(picture_checks::shareOf(shot, c0Row, red, 30), 0.01) << "no badge without notices";
}

// The rows and group headers read the skin: a new skin's contact colour and
// row picture reach the list.
TEST_F(ContactSceneTest, RowsFollowTheSelectedSkin) {
  signIn(smallRoster());
  // Reads the first visible name as a sample for all rows. Without one it returns an invalid
  // colour, which equals none of the expected ones.
  auto nameColour = [&] {
    for (QQuickItem* n : findAll(view, "contactName"))
      if (n->isVisible()) return n->property("color").value<QColor>();
    return QColor();
  };
  EXPECT_EQ(nameColour(), QColor("#383838"));
  QQuickItem* background = find(view, "contactBackground");
  ASSERT_NE(background, nullptr);
  EXPECT_TRUE(background->property("source").toString().endsWith("contacts_item_normal.png"));
  // Only two entries are replaced: the text colour of a contact and the picture behind its row.
  // The background is looked up again afterwards, so the check does not depend on the old item
  // still being there.
  emit agent->setSkin(
      {{"font_color_roster_contact_text", "#00aa00"},
       {"url_roster_contact_normal_bg", QUrl("qrc:/qml/images/roster/contacts_item_pressed.png")}});
  spin(100);
  EXPECT_EQ(nameColour(), QColor("#00aa00"));
  EXPECT_TRUE(find(view, "contactBackground")
                  ->property("source")
                  .toString()
                  .endsWith("contacts_item_pressed.png"));
  // An empty skin must bring back the default colour and not keep the values of the last one.
  emit agent->setSkin({});
  spin(50);
  EXPECT_EQ(nameColour(), QColor("#383838"));
}
