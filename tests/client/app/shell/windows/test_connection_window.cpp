/*
 * Exercises the connection settings window from both ends. Settings emitted by the agent fill the
 * scene and the option cache, and save() sends a settings struct back, which the test reads from
 * agent->connectionSettings. The flag of notifyConnectionSettings steers the window: false leaves
 * it open for editing, true closes it. The proxy password is plain text only in the scene and
 * travels scrambled everywhere else.
 */
#include "client/app/shell/windows/connection_window.h"

#include <QQuickItem>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

class ConnectionWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    window = new ConnectionSetupWindow;
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, the reverse of SetUp.
    delete window;
    ShellTest::TearDown();
  }
  QQuickItem* root() { return window->view()->rootObject(); }
  ConnectionSetupWindow* window = nullptr;
};

// The password is scrambled with proxyPasswordKey(), as the agent delivers it, so the window has
// to decode it with the same key to show "p4ss". The field reconnect is not set here.
gui::ConnectionSettingsInfo sample() {
  gui::ConnectionSettingsInfo info;
  info.server = "example.org";
  info.serverPort = 5222;
  info.proxy = "proxy.local";
  info.proxyPort = 8080;
  info.proxyLogin = "pat";
  info.proxyPassword = encodePassword("p4ss", proxyPasswordKey());
  info.compress = false;
  info.cookies = false;
  return info;
}

TEST_F(ConnectionWindowTest, SettingsRoundTripWithTheProxyPasswordScrambled) {
  window->view()->show();
  spin(50);
  EXPECT_EQ(agent->count("requestConnectionSettings"), 1);
  emit agent->notifyConnectionSettings(sample(), false);
  EXPECT_EQ(root()->property("password").toString(), "p4ss");
  EXPECT_EQ(AgentOptions::instance()->getOption("connection.proxy.server.port").toInt(), 8080);
  EXPECT_EQ(AgentOptions::instance()->getOption("connection.proxy.encodePassword").toString(),
            sample().proxyPassword);

  window->save();
  ASSERT_EQ(agent->connectionSettings.size(), 1);
  const gui::ConnectionSettingsInfo sent = agent->connectionSettings[0];
  EXPECT_EQ(sent.server, "example.org");
  EXPECT_EQ(sent.serverPort, 5222);
  EXPECT_EQ(sent.proxyPort, 8080);
  // Comparing with a fresh sample() works because scrambling the same text with the same key gives
  // the same result.
  EXPECT_EQ(sent.proxyPassword, sample().proxyPassword);
  EXPECT_NE(sent.proxyPassword, "p4ss");
  EXPECT_FALSE(sent.compress);
  EXPECT_TRUE(sent.reconnect);
  EXPECT_TRUE(window->view()->isWaiting());

  emit agent->notifyConnectionSettings(sent, true);
  EXPECT_FALSE(window->view()->isVisible());
}

TEST_F(ConnectionWindowTest, EmptyLoginDropsThePasswordAndEmptyPortIsZero) {
  gui::ConnectionSettingsInfo info = sample();
  info.proxyLogin.clear();
  emit agent->notifyConnectionSettings(info, false);
  EXPECT_EQ(root()->property("password").toString(), "");
  // The password is typed after the settings arrived, while the login is still empty, so save()
  // itself must drop it.
  root()->setProperty("password", "typed");
  root()->setProperty("serverPort", "");
  window->save();
  ASSERT_EQ(agent->connectionSettings.size(), 1);
  EXPECT_EQ(agent->connectionSettings[0].proxyPassword, "");
  EXPECT_EQ(agent->connectionSettings[0].serverPort, 0);
}

TEST_F(ConnectionWindowTest, ReturnSavesAndEscapeHides) {
  window->view()->show();
  // Key events need an exposed window, so this waits for that, 200 ms at most.
  spin(200, [&] { return window->view()->isExposed(); });
  emit agent->notifyConnectionSettings(sample(), false);
  QQuickItem* server = root()->findChild<QQuickItem*>("serverField");
  ASSERT_TRUE(server);
  QMetaObject::invokeMethod(server, "forceInputFocus");
  QTest::keyClick(window->view(), Qt::Key_Return);
  EXPECT_EQ(agent->connectionSettings.size(), 1);
  emit agent->notifyConnectionSettings(sample(), false);  // rejected: shown again, enabled
  EXPECT_TRUE(window->view()->isVisible());
  EXPECT_FALSE(window->view()->isWaiting());
  // Focus leaves the text field first, so Escape is tried from the root item.
  QMetaObject::invokeMethod(root(), "forceActiveFocus");
  QTest::keyClick(window->view(), Qt::Key_Escape);
  EXPECT_FALSE(window->view()->isVisible());
}

TEST_F(ConnectionWindowTest, TitleAndPicture) {
  EXPECT_EQ(window->view()->title(), "Connection settings - Parlavo Desk");
  window->view()->show();
  emit agent->notifyConnectionSettings(sample(), false);
  spin(300);
  const QImage picture = grab(window->view(), "connection_setup");
  EXPECT_EQ(picture.size(), QSize(571, 400));
}

}  // namespace
