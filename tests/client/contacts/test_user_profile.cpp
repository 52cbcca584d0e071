// Profile windows: one view per account, filled from the agent's answer;
// the own profile's picture edits and their storing.
#include <QDir>
#include <QTemporaryDir>

#include "contacts_test_support.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"
#include "client/contacts/user_profile_window.h"

class UserProfileTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    roster = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
    roster->setShowDelayMs(60000);
    emit agent->notifyRoster("me@example.org", {feed::contact("anna@x", "Anna from list", "G", 2)});
    profiles = qobject_cast<UserProfileWindow*>(WindowsController::instance()->getWindow(WindowsController::UserProfile));
    ASSERT_NE(profiles, nullptr);
    agent->clearLog();
  }
  void TearDown() override {
    UserProfileView::setPictureChooser(nullptr);
    ContactsTest::TearDown();
  }
  gui::UserInfo record(const QString& given, const QString& family) {
    gui::UserInfo info;
    info.givenName = given;
    info.familyName = family;
    info.email = given.toLower() + "@mail.example";
    return info;
  }
  RosterWindow* roster = nullptr;
  UserProfileWindow* profiles = nullptr;
};

TEST_F(UserProfileTest, OneViewPerAccountShownWhenItsRecordArrives) {
  roster->triggerAction("userInfoID", "anna@x");
  roster->triggerAction("myProfileID", "me@example.org");
  roster->triggerAction("userInfoID", "anna@x");
  ASSERT_EQ(profiles->views().size(), 2);
  EXPECT_EQ(agent->named("requestUserInfo").size(), 3);
  EXPECT_TRUE(roster->view()->isWaiting());
  UserProfileView* anna = profiles->viewFor("anna@x");
  UserProfileView* me = profiles->viewFor("me@example.org");
  EXPECT_FALSE(anna->isOwnProfile());
  EXPECT_TRUE(me->isOwnProfile());
  EXPECT_FALSE(anna->isVisible());

  emit agent->notifyGetUserInfoResult("anna@x", record("Anna", "Berg"));
  EXPECT_TRUE(anna->isVisible());
  EXPECT_FALSE(me->isVisible()) << "each view takes only its own answers";
  EXPECT_FALSE(roster->view()->isWaiting());
  EXPECT_EQ(anna->userInfo()->getName(), "Anna from list");
  EXPECT_EQ(anna->userInfo()->getStatus(), 2);
  EXPECT_EQ(anna->title(), "Personal information - Parlavo Desk");
  grab(anna, "contacts_person_profile");

  gui::UserInfo own = record("My", "Self");
  emit agent->notifyGetUserInfoResult("me@example.org", own);
  EXPECT_TRUE(me->isVisible());
  EXPECT_EQ(MetaInformation::instance()->getUserInfo().givenName, "My");
  EXPECT_EQ(me->userInfo()->getStatus(), 0);
  EXPECT_EQ(me->title(), "My profile - Parlavo Desk");
  grab(me, "contacts_own_profile");
}

TEST_F(UserProfileTest, PicturesAreScaledStoredAndApplied) {
  roster->triggerAction("myProfileID", "me@example.org");
  emit agent->notifyGetUserInfoResult("me@example.org", record("My", "Self"));
  UserProfileView* me = profiles->viewFor("me@example.org");
  QTemporaryDir dir;
  const QString big = dir.filePath("big.png");
  QImage(1024, 768, QImage::Format_RGB32).save(big);
  const QString small = dir.filePath("small");
  QImage(300, 200, QImage::Format_RGB32).save(small, "PNG");
  const QString broken = dir.filePath("broken.png");
  QFile f(broken);
  f.open(QIODevice::WriteOnly);
  f.write("no picture here");
  f.close();

  me->setPreviewPhoto(big);
  EXPECT_EQ(AvatarProvider::getImage(big).size(), QSize(512, 384));
  EXPECT_TRUE(me->pictureLoaded());
  me->setPreviewPhoto(small);
  EXPECT_EQ(AvatarProvider::getImage(small).size(), QSize(300, 200));
  QImage stored;
  ASSERT_TRUE(stored.loadFromData(me->newUserInfo()->info().photo, "JPEG")) << "no suffix: stored as JPEG";
  me->setPreviewPhoto(broken);
  me->setPreviewPhoto(dir.filePath("missing.png"));
  EXPECT_EQ(me->loadedPicturePath(), small);

  int ownPictures = 0;
  QObject::connect(roster, &RosterWindow::imageChangedSignal, roster, [&](const QString&) { ++ownPictures; });
  me->apply();
  EXPECT_EQ(ownPictures, 1);
  EXPECT_EQ(agent->named("setUserInfo").size(), 1);
  EXPECT_TRUE(me->isWaiting());
  EXPECT_FALSE(me->pictureLoaded());
  emit agent->notifySetUserInfoResult("me@example.org", true);
  EXPECT_FALSE(me->isWaiting());
  EXPECT_EQ(me->userInfo()->info().photo, me->newUserInfo()->info().photo);
}

TEST_F(UserProfileTest, RemovingThePictureSendsAnEmptyPhotoAndTheDefault) {
  roster->triggerAction("myProfileID", "me@example.org");
  gui::UserInfo own = record("My", "Self");
  own.photo = pngBytes(40, 40, Qt::red, 3);
  emit agent->notifyGetUserInfoResult("me@example.org", own);
  UserProfileView* me = profiles->viewFor("me@example.org");
  EXPECT_EQ(AvatarProvider::getImage("me@example.org").size(), QSize(40, 40));
  int ownPictures = 0;
  QObject::connect(roster, &RosterWindow::imageChangedSignal, roster, [&](const QString&) { ++ownPictures; });
  me->removePicture();
  me->apply();
  EXPECT_EQ(ownPictures, 2) << "the remembered path and the removed mark";
  ASSERT_EQ(agent->storedInfos.size(), 1);
  EXPECT_TRUE(agent->storedInfos.first().photo.isEmpty());
  // A refused store drops the edits.
  emit agent->notifySetUserInfoResult("me@example.org", false);
  EXPECT_EQ(me->newUserInfo()->info().photo, own.photo);
}

// The own profile shows the user's status text and edits it: Apply sends
// it with the current status, and every later status change carries it;
// while signed out it is only kept.
TEST_F(UserProfileTest, TheOwnStatusTextIsShownAndSentWithTheStatus) {
  emit agent->notifyStatusChanged("me@example.org", gui::StatusOnline);
  roster->triggerAction("myProfileID", "me@example.org");
  emit agent->notifyGetUserInfoResult("me@example.org", record("My", "Self"));
  UserProfileView* me = profiles->viewFor("me@example.org");
  ASSERT_TRUE(me->isVisible());
  QQuickItem* field = find(me, "profileStatusText");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), "");
  agent->clearLog();

  field->setProperty("text", "  back at three  ");
  click(me, find(me, "profileApply"));
  EXPECT_EQ(agent->named("setStatus"), (QList<AgentCall>{{"setStatus", {"", "1", "back at three"}}}));
  EXPECT_EQ(roster->statusText(), "back at three");
  agent->clearLog();
  click(me, find(me, "profileApply"));
  EXPECT_TRUE(agent->named("setStatus").isEmpty()) << "an unchanged text is not sent again";

  roster->setAwayStatus();
  EXPECT_EQ(agent->named("setStatus"), (QList<AgentCall>{{"setStatus", {"", "2", "back at three"}}}));
  grab(me, "contacts_own_profile_status_text");

  // Shown again when the window opens again.
  me->close();
  roster->triggerAction("myProfileID", "me@example.org");
  emit agent->notifyGetUserInfoResult("me@example.org", record("My", "Self"));
  EXPECT_EQ(find(me, "profileStatusText")->property("text").toString(), "back at three");

  emit agent->notifyStatusChanged("me@example.org", gui::StatusOffline);
  agent->clearLog();
  roster->setStatusText("later");
  EXPECT_TRUE(agent->named("setStatus").isEmpty()) << "signed out: kept, not sent";
  EXPECT_EQ(roster->statusText(), "later");
}

TEST_F(ContactsTest, ProfileFieldsAndBirthdays) {
  UserProfileInfo info("lee@example.org");
  EXPECT_EQ(info.getFullName(), "lee");
  gui::UserInfo r;
  r.givenName = "Ann";
  r.familyName = "Lee";
  r.birthday = QDate(1980, 12, 7);
  info.setUserInfo(r);
  EXPECT_EQ(info.getFullName(), "Ann Lee");
  EXPECT_EQ(info.getName(), "Ann Lee");
  EXPECT_EQ(info.bday(), "7");
  EXPECT_EQ(info.bdayMonth(), "12");
  EXPECT_EQ(info.bdayYear(), "1980");
  info.setBday("31");
  EXPECT_EQ(info.bday(), "31");
  info.setBdayMonth("2");
  EXPECT_EQ(info.bdayYear(), "0") << "31 February is no date";
  info.setBdayYear("2000");
  EXPECT_EQ(info.bdayYear(), "0") << "no single part makes a null birthday valid";
}

// The text kept from the last run (the agent's "agent.status.text") is
// shown without being sent again; the agent sends it with the presence.
TEST_F(UserProfileTest, TheStatusTextOfTheLastRunIsShown) {
  emit agent->optionChanged("agent.status.text", "  from last time ");
  EXPECT_EQ(roster->statusText(), "from last time");
  EXPECT_TRUE(agent->named("setStatus").isEmpty());
  emit agent->notifyStatusChanged("me@example.org", gui::StatusOnline);
  roster->setAwayStatus();
  EXPECT_EQ(agent->named("setStatus"),
            (QList<AgentCall>{{"setStatus", {"", "2", "from last time"}}}));
}
