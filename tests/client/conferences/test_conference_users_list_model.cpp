// The participants of a conference: invitees with their default attributes,
// parties joining, changing and leaving, the server's attribute updates and
// the signed-in user's own modes, and the proxy's order by name.
#include <QSignalSpy>

#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/qt_test_support.h"

namespace {

using R = ConferenceUsersListModel::Role;
using Private = ConferenceUsersListModel::PrivateModel;

gui::ContactInfo contact(const QString& jid, const QString& name, int status = 1) {
  gui::ContactInfo c;
  c.jid = jid;
  c.name = name;
  c.status = gui::AccountStatus(status);
  return c;
}

QVariant at(const QAbstractItemModel& m, int row, int role) { return m.index(row, 0).data(role); }

class ParticipantTest : public ConferenceTest {
 protected:
  void SetUp() override {
    ConferenceTest::SetUp();
    RosterModel::instance()->setModel("me@example.org", {contactRecord("bob@example.org", "Bob", "Friends", 2)});
  }
};

TEST_F(ParticipantTest, InviteesGetTheDefaultAttributesOnceEach) {
  ConferenceUsersListModel model({"bob@example.org", "", "zed@example.org", "bob@example.org"}, nullptr);
  Private* rows = model.source();
  ASSERT_EQ(2, rows->rowCount());
  EXPECT_EQ("Bob", at(*rows, 0, R::NameRole).toString());
  EXPECT_EQ("zed", at(*rows, 1, R::NameRole).toString());  // outside the contact list
  EXPECT_TRUE(at(*rows, 0, R::InListRole).toBool());
  EXPECT_FALSE(at(*rows, 1, R::InListRole).toBool());
  struct {
    int role;
    const char* value;
  } defaults[] = {{R::RaRole, "1"},       {R::HiddenRole, "1"},    {R::OwnerRole, "0"},  {R::PresenterRole, "0"},
                  {R::ModeratorRole, "0"}, {R::SpeakerRole, "0"},  {R::VisibleRole, "0"}, {R::WriterRole, "0"},
                  {R::ReaderRole, "0"},   {R::WantSpeakRole, "0"}, {R::WantShareRole, "0"}};
  for (const auto& d : defaults) EXPECT_EQ(d.value, at(*rows, 1, d.role).toString()) << d.role;
  EXPECT_FALSE(at(*rows, 1, R::BannedRole).isValid());
  EXPECT_FALSE(at(*rows, 1, R::InfoRole).isValid());
  // A list-only model only stores the selection.
  model.selectJid("zed@example.org");
  EXPECT_FALSE(at(*rows, 1, R::BannedRole).isValid());
  model.onUsersListChanged({"zed@example.org", "amy@example.org"});
  EXPECT_EQ(3, rows->rowCount());
  EXPECT_EQ((QStringList{"amy@example.org", "bob@example.org", "zed@example.org"}),
            model.getParticipants().toStringList());
  // The proxy orders by name (case-sensitive): "Bob" before "amy" and "zed".
  EXPECT_EQ("Bob", at(model, 0, R::NameRole).toString());
  EXPECT_EQ("amy", at(model, 1, R::NameRole).toString());
  model.removeParty("nobody@example.org");
  model.removeParty("amy@example.org");
  EXPECT_EQ(2, rows->rowCount());
  EXPECT_FALSE(rows->index(0, 1).isValid());
  EXPECT_TRUE(rows->index(1, 0, rows->index(0, 0)).isValid());
}

TEST_F(ParticipantTest, PartiesJoinChangeAndLeave) {
  ConferenceUsersListModel model(nullptr);
  Private* rows = model.source();
  model.addParty("p1", contact("bob@example.org", "Bob", 2));
  model.addParty("p2", contact("web(u.plv)guest", "Guest", 3));
  EXPECT_FALSE(at(*rows, 0, R::OwnerRole).isValid());  // nothing reported yet
  EXPECT_EQ(2, at(*rows, 0, R::StatusRole).toInt());
  EXPECT_EQ(1, at(*rows, 1, R::StatusRole).toInt());
  EXPECT_TRUE(at(*rows, 1, R::WebUserRole).toBool());
  EXPECT_FALSE(at(*rows, 0, R::WebUserRole).toBool());

  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
  model.addParty("p1", contact("bob@example.org", "Bobby", 2));
  ASSERT_EQ(1, changed.count());
  EXPECT_EQ((QVector<int>{0, R::DisplayRole, R::NameRole}), changed.last().at(2).value<QVector<int>>());
  model.updateContact(contact("bob@example.org", "Bobby", 4));
  ASSERT_EQ(2, changed.count());
  EXPECT_EQ(QVector<int>{R::StatusRole}, changed.last().at(2).value<QVector<int>>());
  model.updateContact(contact("bob@example.org", "Bobby", 4));
  EXPECT_EQ(2, changed.count());

  // Before the own party arrives the account's row is "me".
  model.addParty("p3", contact("me@example.org", "Ann"));
  EXPECT_TRUE(at(*rows, 2, R::IsItMeRole).toBool());
  EXPECT_FALSE(at(*rows, 0, R::IsItMeRole).toBool());

  model.selectJid("p1");
  EXPECT_EQ(QVariant(QString()), at(*rows, 0, R::ModeratorRole));  // empty, not absent, once selected
  EXPECT_FALSE(at(*rows, 0, R::HiddenRole).isValid());
  model.removeParty("p1");
  EXPECT_EQ(QString(), rows->selectedJid());
  EXPECT_EQ(2, rows->rowCount());
  model.clear();
  EXPECT_EQ(0, rows->rowCount());
}

TEST_F(ParticipantTest, AttributeUpdatesSetRowsAndTheOwnModes) {
  ConferenceUsersListModel model(nullptr);
  Private* rows = model.source();
  model.addParty("me/1", contact("me@example.org", "Ann"));
  model.addParty("p1", contact("bob@example.org", "Bob"));
  QSignalSpy ready(&model, &ConferenceUsersListModel::moderationMenuReadyChanged);
  QSignalSpy owner(&model, &ConferenceUsersListModel::ownerModeChanged);
  QSignalSpy presenter(&model, &ConferenceUsersListModel::presenterModeChanged);
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);

  model.updateAttributes({});
  EXPECT_EQ(1, ready.count());
  EXPECT_TRUE(model.isModerationMenuReady());

  gui::ModerationMap update;
  update["me/1"] = {{"owner", "1"}, {"presenter", "2"}, {"banned", "1"}};
  update["p1"] = {{"moderator", "1"}, {"kick", "1"}, {"speaker", ""}};
  update["ghost"] = {{"owner", "1"}};
  model.updateAttributes(update);
  EXPECT_TRUE(model.isOwnerMode());
  EXPECT_FALSE(model.isPresenterMode());  // anything but "1" is off
  EXPECT_EQ(1, owner.count());
  EXPECT_EQ(1, presenter.count());
  ASSERT_EQ(2, changed.count());
  EXPECT_EQ("1", at(*rows, 1, R::ModeratorRole).toString());
  // "kick" is stored but announces no role.
  const QVector<int> p1Roles = changed.last().at(2).value<QVector<int>>();
  EXPECT_EQ((QVector<int>{R::ModeratorRole, R::SpeakerRole}), p1Roles);

  // The same values again change no row, yet set the own modes again.
  model.updateAttributes(update);
  EXPECT_EQ(2, changed.count());
  EXPECT_EQ(2, owner.count());

  // The own modes go back to their defaults when the conference ends.
  model.clear();
  EXPECT_FALSE(model.isOwnerMode());
  EXPECT_TRUE(model.isPresenterMode());
  EXPECT_TRUE(model.isSpeakerMode());
  EXPECT_TRUE(model.isReaderMode());
  EXPECT_FALSE(model.isHiddenMode());
}

// The add-participants window in its two modes, and a typed address.
TEST_F(ParticipantTest, AddingParticipantsInvitesOrHandsThemToTheEditedList) {
  struct {
    const char* typed;
    const char* jid;
  } typed[] = {{"alice@pbx", "sip:alice@pbx"}, {"h323:10.0.0.9", "h323:10.0.0.9"}, {"x sip:y", "x sip:y"}, {"", "sip:"}};
  for (const auto& t : typed) {
    const auto party = AddParticipantsWindow::typedParty(t.typed);
    EXPECT_EQ(t.jid, party.first.toStdString());
    EXPECT_EQ(QString("SIP/h323:  ") + t.typed, party.second);
  }

  // Running conference: the picked go to the agent, with the pop-up.
  ConferenceUsersListModel live(nullptr);
  live.showAddParticipantsWindow("conference_going");
  QPointer<AddParticipantsWindow> going = live.addParticipantsWindow();
  ASSERT_TRUE(going);
  EXPECT_EQ("Add participants - Parlavo Desk", going->title());
  going->addTypedParty("alice@pbx");
  going->invitedUsers()->addUser("bob@example.org", "Bob");
  QMetaObject::invokeMethod(find(going, "addButton"), "clicked");
  EXPECT_EQ(QStringList{"invite:sip:alice@pbx,bob@example.org:1"}, conferenceAgent()->log);
  EXPECT_TRUE(PopUpController::instance()->infoDeck().last()->message().startsWith("An invitation to the conference"));
  spin(20);
  EXPECT_FALSE(going);
  EXPECT_EQ(0, live.source()->rowCount());  // they appear when they join

  // Edited list: the picked are added once; nothing goes to the agent.
  conferenceAgent()->log.clear();
  ConferenceUsersListModel edited({"bob@example.org"}, nullptr);
  edited.showAddParticipantsWindow("conference_edit");
  QPointer<AddParticipantsWindow> editing = edited.addParticipantsWindow();
  ASSERT_TRUE(editing);
  editing->invitedUsers()->addUser("bob@example.org", "Bob");
  editing->invitedUsers()->addUser("zed@example.org", "Zed");
  QMetaObject::invokeMethod(find(editing, "addButton"), "clicked");
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());
  EXPECT_EQ((QStringList{"bob@example.org", "zed@example.org"}), edited.getUserList());
  spin(20);
  EXPECT_FALSE(editing);

  // Closing with the tool bar sends nothing and ends the window.
  edited.showAddParticipantsWindow("conference_edit");
  QPointer<AddParticipantsWindow> closing = edited.addParticipantsWindow();
  closing->invitedUsers()->addUser("amy@example.org", "Amy");
  QMetaObject::invokeMethod(find(closing, "closeButton"), "clicked");
  spin(20);
  EXPECT_FALSE(closing);
  EXPECT_EQ(2, edited.source()->rowCount());
  expectNoQmlWarnings();
}

// The own party is signed in whatever the contact record the agent gave for
// it; the others show theirs.
TEST_F(ParticipantTest, TheOwnPartyIsNeverShownOffline) {
  struct {
    const char* party;
    const char* jid;
    int status;
    int shown;
  } cases[] = {
      {"me/1", "me@example.org", gui::StatusOffline, gui::StatusOnline},
      {"me/1", "me@example.org", gui::StatusAway, gui::StatusAway},
      {"p1", "bob@example.org", gui::StatusOffline, gui::StatusOffline},
      {"p1", "bob@example.org", gui::StatusDnd, gui::StatusDnd},
  };
  for (const auto& c : cases) {
    ConferenceUsersListModel model(nullptr);
    model.addParty(c.party, contact(c.jid, "X", c.status));
    EXPECT_EQ(c.shown, at(*model.source(), 0, R::StatusRole).toInt()) << c.jid << " " << c.status;
  }
  // Listed before it joined (a planned conference's invitees) alike.
  ConferenceUsersListModel listed({"me@example.org"}, nullptr);
  EXPECT_EQ(int(gui::StatusOnline), at(*listed.source(), 0, R::StatusRole).toInt());
}

// The contact picker fills the window between the title bar and the
// address row, in both modes.
TEST_F(ParticipantTest, ThePickerFillsTheAddParticipantsWindow) {
  for (const char* mode : {"conference_going", "conference_edit"}) {
    ConferenceUsersListModel model(nullptr);
    model.showAddParticipantsWindow(mode);
    QPointer<AddParticipantsWindow> window = model.addParticipantsWindow();
    ASSERT_TRUE(window);
    spin(20);
    QQuickItem* root = window->rootObject();
    QQuickItem* picker = find(window, "participantsPicker");
    QQuickItem* sip = find(window, "sipField");
    ASSERT_TRUE(root && picker && sip) << mode;
    const QRectF area = picker->mapRectToItem(root, QRectF(0, 0, picker->width(), picker->height()));
    const QRectF field = sip->mapRectToItem(root, QRectF(0, 0, sip->width(), sip->height()));
    EXPECT_EQ(QRectF(16, 56, root->width() - 32, field.top() - 8 - 56), area) << mode;
    EXPECT_GT(area.height(), root->height() / 2) << mode;
    model.hideAddParticipantsWindow();
    spin(20);
  }
  expectNoQmlWarnings();
}

}  // namespace
