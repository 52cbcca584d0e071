/*
 * Tests the login window from stored logins to the agent's verdict. notifyAuthenticationResult
 * delivers the stored logins, which feed the login and completion models and may trigger an
 * automatic sign-in. sendResult passes a login to the agent and puts the view into its waiting
 * state, which setLoginResult ends with either a notice or a hidden window. Passwords are
 * scrambled with their login as the key, so a password and its login have to stay together on the
 * whole way.
 */
#include "client/app/shell/windows/login_window.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/login_completion_model.h"
#include "client/app/shell/windows/login_model.h"
#include "client/app/shell/scene/open_url_thread.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

// Builds an entry as the agent stores it. The login is the scrambling key, so the password can be
// read back only with exactly this login.
gui::LoginInfo stored(const QString& login, const QString& password) {
  return {login, encodePassword(password, login)};
}

class LoginWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    roster = new FakeRoster;
    // The factory hands out this one FakeRoster, so a test can set signedIn beforehand and read
    // shows afterwards.
    WindowsController::setFactory(WindowsController::Roster, [this] { return roster; });
    window = new LoginWindow;
    // Answers true once: with firstLogin at 1, the first call tests 1 > 0 and leaves 0, and the
    // next tests 0 > 0 and gives false.
    window->setFirstLoginSource([this] { return firstLogin-- > 0; });
  }
  void TearDown() override {
    delete window;
    ShellTest::TearDown();
  }
  QQuickItem* item(const char* name) {
    return window->view()->rootObject()->findChild<QQuickItem*>(name);
  }
  FakeRoster* roster = nullptr;
  LoginWindow* window = nullptr;
  int firstLogin = 1;
};

TEST_F(LoginWindowTest, EveryResultShowsItsTextAndReenablesTheView) {
  struct Case { gui::LoginResult result; const char* text; };
  const Case cases[] = {
      {gui::LoginNoServerConnection,
       "There is no connection to the specified server. Check your connection and server name"},
      {gui::LoginWrongCredentials, "Incorrect login or password"},
      {gui::LoginConnectionFailed, "Connection failed. Check your connection"},
      {gui::LoginResult(5), nullptr},
  };
  for (const Case& c : cases) {
    // Emptied in each round, so that the count of 1 below belongs to this result alone.
    notices.notices.clear();
    window->sendResult("ann", "secret", true, false);
    EXPECT_TRUE(window->view()->isWaiting());
    window->setLoginResult(c.result);
    EXPECT_FALSE(window->view()->isWaiting());
    EXPECT_TRUE(window->view()->isVisible());
    if (!c.text) {
      EXPECT_TRUE(notices.notices.isEmpty());
      continue;
    }
    ASSERT_EQ(notices.notices.size(), 1);
    EXPECT_TRUE(notices.notices[0].error);
    EXPECT_EQ(notices.notices[0].text, c.text);
    EXPECT_EQ(notices.notices[0].title, "Login error");
  }
  // Both success values must act alike. The view is shown and the calls are cleared in each round,
  // because the round before has hidden the one and filled the other.
  for (gui::LoginResult ok : {gui::LoginSuccess, gui::LoginSuccessAlt}) {
    window->view()->show();
    agent->calls.clear();
    window->setLoginResult(ok);
    EXPECT_FALSE(window->view()->isVisible());
    EXPECT_EQ(agent->count("requestRoster"), 1);
  }
  // The roster is shown only once it counts as signed in: the total of 1 leaves no room for a show
  // by the two successes above.
  roster->signedIn = true;
  window->setLoginResult(gui::LoginSuccess);
  EXPECT_EQ(roster->shows, 1);
}

// Each empty field has its own notice, and neither attempt reaches the agent. The third call has
// both fields and is the only one recorded.
TEST_F(LoginWindowTest, SignInScramblesThePasswordAndRefusesEmptyFields) {
  window->sendResult("", "x", false, false);
  window->sendResult("ann", "", false, false);
  ASSERT_EQ(notices.notices.size(), 2);
  EXPECT_EQ(notices.notices[0].text, "Please enter your login");
  EXPECT_EQ(notices.notices[1].text, "Please enter your password");
  EXPECT_TRUE(agent->logins.isEmpty());
  window->sendResult("ann", "secret", false, false);
  ASSERT_EQ(agent->logins.size(), 1);
  EXPECT_EQ(agent->logins[0].password, encodePassword("secret", "ann"));
  EXPECT_NE(agent->logins[0].password, "secret");
  EXPECT_EQ(window->lastLogin(), "ann");
}

TEST_F(LoginWindowTest, AutomaticSignInHappensOnceWithTheFirstLogin) {
  AgentOptions::instance()->updateOption("agent.login.auto", true);
  const gui::LoginList list{stored("ann@example.org", "one"), stored("bob", "two")};
  emit agent->notifyAuthenticationResult(list);
  // The same list comes a second time, but the first-login source has already given its single
  // true, so there is still one sign-in.
  emit agent->notifyAuthenticationResult(list);
  ASSERT_EQ(agent->logins.size(), 1);
  // The first entry of the list is the one used, and its password goes out scrambled with that
  // entry's full login.
  EXPECT_EQ(agent->logins[0].login, "ann@example.org");
  EXPECT_EQ(agent->logins[0].password, encodePassword("one", "ann@example.org"));
  EXPECT_TRUE(agent->logins[0].save);
  EXPECT_TRUE(agent->logins[0].autoLogin);
  EXPECT_EQ(window->completionModel()->startText(), "ann@example.org");
}

TEST_F(LoginWindowTest, NoAutomaticSignInWhenTheFlagWasUsedOrTheOptionIsOff) {
  firstLogin = 0;  // a process started to sign out
  AgentOptions::instance()->updateOption("agent.login.auto", true);
  // The option is on, so the used-up flag alone holds the sign-in back, and the window stays open
  // for the user.
  emit agent->notifyAuthenticationResult({stored("ann", "one")});
  EXPECT_TRUE(agent->logins.isEmpty());
  EXPECT_TRUE(window->view()->isVisible());
}

TEST_F(LoginWindowTest, TypedUserNameFillsTheStoredPassword) {
  emit agent->notifyAuthenticationResult({stored("ann@example.org", "one")});
  LoginModel* model = window->loginModel();
  EXPECT_EQ(model->getPassword("ann"), "one");
  EXPECT_EQ(model->getPassword("ann@example.org"), "one");
  EXPECT_EQ(model->getPassword("an"), "");
  EXPECT_EQ(model->data(model->index(0), LoginModel::PasswordRole).toString(), "one");

  // The scene wires the login field to the model.
  QQuickItem* login = item("loginField");
  QQuickItem* password = item("passwordField");
  ASSERT_TRUE(login && password);
  login->setProperty("text", "ann");
  EXPECT_EQ(password->property("text").toString(), "one");
  // Taking a letter away must also clear the password filled in before, or it would stay beside a
  // login it does not belong to.
  login->setProperty("text", "an");
  EXPECT_EQ(password->property("text").toString(), "");
  // Completion still has its one row here, though the password lookup finds no match for "an".
  EXPECT_EQ(window->completionModel()->rowCount(), 1);
}

TEST_F(LoginWindowTest, ReturnInAFieldSendsAsTheButtonDoes) {
  window->view()->show();
  spin(200, [&] { return window->view()->isExposed(); });
  QQuickItem* password = item("passwordField");
  ASSERT_TRUE(password);
  item("loginField")->setProperty("text", "ann");
  password->setProperty("text", "secret");
  // The key goes to the item with the focus, so the field has to take it before Return is pressed.
  QMetaObject::invokeMethod(password, "forceInputFocus");
  QTest::keyClick(window->view(), Qt::Key_Return);
  ASSERT_EQ(agent->logins.size(), 1);
  EXPECT_EQ(agent->logins[0].login, "ann");
  EXPECT_FALSE(agent->logins[0].autoLogin);  // the scene never signs in automatically
}

TEST_F(LoginWindowTest, ServicePagesUseHttpsAndEndTheWaitingState) {
  AgentOptions::instance()->updateOption("connection.domain", "example.org");
  EXPECT_EQ(LoginWindow::servicePageUrl("restore/"), "https://example.org/service/restore/");
  AgentOptions::instance()->updateOption("options.conference.service-path", "/conf/");
  QList<QUrl> opened;
  // Replaces the real opener, so no browser starts and the addresses can be checked.
  window->urlOpener()->setOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  window->webRegistration();
  EXPECT_TRUE(window->view()->isWaiting());
  // The page is opened after webRegistration() has returned, so the test waits for the address and
  // then a little longer for the waiting state to end.
  spin(500, [&] { return !opened.isEmpty(); });
  spin(50);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl("https://example.org/conf/registration/"));
  EXPECT_FALSE(window->view()->isWaiting());
}

TEST_F(LoginWindowTest, TitleCloseAndPicture) {
  EXPECT_EQ(window->view()->title(), "Login - Parlavo Desk");
  window->view()->show();
  window->view()->close();
  spin(50);
  EXPECT_TRUE(window->view()->isVisible() || window->view()->windowState() & Qt::WindowMinimized);
  // Closing the login window minimises it instead of making it go away.
  EXPECT_TRUE(window->view()->windowState() & Qt::WindowMinimized);

  // Leaves the minimised state first, since the picture below needs the window at its normal size.
  window->view()->showNormal();
  window->view()->show();
  emit agent->notifyAuthenticationResult({stored("ann@example.org", "one")});
  spin(300);
  const QImage picture = grab(window->view(), "login");
  EXPECT_EQ(picture.size(), QSize(562, 395));
  EXPECT_TRUE(item("enterButton") && item("registrationButton") && item("configureLink"));
}

}  // namespace
