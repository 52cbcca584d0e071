// The network page's scene: what it shows from the stored values, what
// typing in it leaves pending, and what it draws.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QRegularExpression>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/settings/pages/options_network.h"
#include "client/settings/window/setup_main.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Loads the network settings page by itself in a SetupMain view and checks it against the option
// store: values written before loading must appear in the controls, and typing must end up in
// changedOptions, the set of edits not yet sent. open stores the options, builds the view and
// loads the page; the small helpers then find controls, send keys and read the pending set.
// AgentOptions is a singleton, so that set is emptied in SetUp and again once the page is up. open
// may be called repeatedly within a test, each call replacing the view.
class NetworkSceneTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    initShellResources();
    AgentOptions::instance()->changedOptions().clear();
  }
  void TearDown() override {
    // Without this the view would live until the fixture object is destroyed, which is after the
    // base TearDown has run.
    view_.reset();
    FakeAgentTest::TearDown();
  }
  // Opens the page on these stored values.
  void open(const gui::OptionsHash& stored) {
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
      AgentOptions::instance()->updateOption(it.key(), it.value());
    view_ = std::make_unique<SetupMain>();
    // Both names lead to the same view. They are set before setSource because the page's bindings
    // look them up while it loads.
    view_->rootContext()->setContextProperty("widget", view_.get());
    view_->rootContext()->setContextProperty("setupMain", view_.get());
    view_->setSource(QUrl("qrc:/qml/SetupNetwork.qml"));
    ASSERT_NE(view_->rootObject(), nullptr) << qmlWarnings().join("\n").toStdString();
    view_->resize(560, 560);
    // The qualified name is needed because SetupMain has a show of its own that takes a page file
    // and hides the base class's.
    view_->QQuickView::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    AgentOptions::instance()->changedOptions().clear();  // the controls' own first reports
  }
  QQuickItem* item(const char* name) { return find(view_.get(), name); }
  // A field is a composite item; focus and text belong to the inner item it exposes as its "input"
  // property.
  QQuickItem* input(const char* name) { return item(name)->property("input").value<QQuickItem*>(); }
  void type(const char* field, const QString& text) {
    input(field)->forceActiveFocus();
    // Real key events give the input a chance to refuse a single character, which setting the
    // whole text would not show.
    for (QChar ch : text) QTest::keyClick(view_.get(), ch.toLatin1());
  }
  // A key with no edit gives an invalid QVariant, so a comparison with "0" also fails when nothing
  // was recorded.
  QVariant pending(const char* key) { return AgentOptions::instance()->changedOptions().value(key); }

  std::unique_ptr<SetupMain> view_;
};

TEST_F(NetworkSceneTest, PasswordsArePendingOnlyScrambled) {
  const QString stored = encodePassword("old", proxyPasswordKey());
  open({{"connection.proxy.encodePassword", stored}, {"connection.domain", "xmpp.example.org"}});
  EXPECT_EQ(item("proxyPasswordField")->property("text").toString(), "old") << "read through the page";
  EXPECT_EQ(input("proxyPasswordField")->property("echoMode").toInt(), 2) << "masked";
  EXPECT_EQ(item("serverField")->property("text").toString(), "xmpp.example.org");
  EXPECT_FALSE(item("serverField")->isEnabled());
  input("proxyPasswordField")->setProperty("text", QString());
  type("proxyPasswordField", "abc");
  const QString scrambled = pending("connection.proxy.encodePassword").toString();
  // Three characters become twelve lowercase hex digits, four for each character typed.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(scrambled).hasMatch()) << scrambled.toStdString();
  EXPECT_EQ(decodePassword(scrambled, proxyPasswordKey()), "abc");
  // Looks at every pending value, so clear text recorded under some other key fails as well.
  for (const QVariant& v : AgentOptions::instance()->changedOptions())
    EXPECT_NE(v.toString(), "abc") << "no password in the clear";
  expectNoQmlWarnings();
}

TEST_F(NetworkSceneTest, BitRateLimitFollowsItsCheckBox) {
  struct Case {
    const char* what;
    QVariant stored;
    bool checked;
    QString shown;
  };
  // Zero is tried as a number and as text because unchecking the box records the text "0", which
  // must read as no limit next time.
  const Case cases[] = {
      {"no limit", 0, false, "0"},
      {"no limit as text", QString("0"), false, "0"},
      {"a limit", 512, true, "512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open({{"call.video_max_kbps", c.stored}});
    EXPECT_EQ(item("limitCheck")->property("checked").toBool(), c.checked);
    EXPECT_EQ(item("limitField")->isEnabled(), c.checked);
    EXPECT_EQ(item("limitField")->property("text").toString(), c.shown);
  }
  // Unchecking records the text "0" and disables the field.
  click(view_.get(), item("limitCheck"));
  EXPECT_FALSE(item("limitField")->isEnabled());
  EXPECT_EQ(pending("call.video_max_kbps"), QVariant(QString("0")));
  // Checked again: the field takes numbers up to 1000000 only.
  click(view_.get(), item("limitCheck"));
  ASSERT_TRUE(item("limitField")->isEnabled());
  input("limitField")->setProperty("text", QString());
  type("limitField", "1000001");
  EXPECT_EQ(item("limitField")->property("text").toString(), "100000") << "the seventh digit refused";
  EXPECT_EQ(pending("call.video_max_kbps"), QVariant(QString("100000")));
  // "100000" plus this digit makes 1000000, exactly the limit, while the "1" refused above would
  // have made 1000001.
  type("limitField", "0");
  EXPECT_EQ(item("limitField")->property("text").toString(), "1000000") << "the largest limit taken";
}

// The server field is drawn disabled (the window's grey), the proxy field
// as an open field (white); the SIP group takes no room while SIP is off.
TEST_F(NetworkSceneTest, DrawsDisabledAndOpenFieldsAndHidesTheSipGroup) {
  open({{"connection.domain", "xmpp.example.org"}});
  const QImage shot = grab(view_.get(), "settings_network_page");
  // Three pixels are cut from each side so that the field's border is not counted.
  const QRect server = picture_checks::regionOf(item("serverField"), shot).adjusted(3, 3, -3, -3);
  const QRect proxy = picture_checks::regionOf(item("proxyServerField"), shot).adjusted(3, 3, -3, -3);
  // The stored domain is drawn in this field and its letters take up part of the area, hence a
  // lower bar than for the proxy field.
  EXPECT_GT(picture_checks::shareOf(shot, server, QColor("#f4f6f9"), 6), 0.6) << "disabled server field";
  EXPECT_GT(picture_checks::shareOf(shot, proxy, QColor("#ffffff"), 6), 0.9) << "open proxy field";
  EXPECT_FALSE(item("sipGroup")->isVisible());
  EXPECT_EQ(item("sipGroup")->height(), 0);
}

}  // namespace
