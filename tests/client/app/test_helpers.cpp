// Shared helper functions: texts, addresses, contact records, placement.
#include <gtest/gtest.h>

#include <QScreen>

#include "client/app/helpers.h"
#include "tests/client/support/qt_test_support.h"

namespace {

TEST(StatusText, EveryValue) {
  const struct {
    int status;
    const char* text;
  } rows[] = {{0, "offline"}, {1, "online"},    {2, "away"},   {3, "xa"},     {4, "dnd"},
              {5, "invisible"}, {6, "chatty"}, {7, "ask"},     {8, "offline"}, {9, "offline"},
              {-1, "offline"}};
  for (const auto& row : rows)
    EXPECT_EQ(statusToString(static_cast<gui::AccountStatus>(row.status)), row.text) << row.status;
}

TEST(Addresses, ConferenceMarkerAndNick) {
  EXPECT_EQ(getConferenceSuffix(), "conf.plv");
  EXPECT_TRUE(isJidForConf("room42@conf.plv.example.org"));
  EXPECT_FALSE(isJidForConf("room42@CONF.PLV.example.org"));
  EXPECT_FALSE(isJidForConf("alice@example.org"));
  EXPECT_EQ(getNick("alice@example.org"), "alice");
  EXPECT_EQ(getNick("a@b@c"), "a");
  EXPECT_EQ(getNick("@example.org"), "");
  EXPECT_EQ(getNick("bob"), "bob");
  EXPECT_EQ(getResourceUrl("/login.qml"), "qrc:/qml/login.qml");
}

TEST(ContactRecords, FilledForTheType) {
  const gui::ContactInfo xmpp = createContactInfo("alice@example.org", gui::ContactXmpp);
  EXPECT_EQ(xmpp.jid, "alice@example.org");
  EXPECT_EQ(xmpp.name, "alice@example.org");
  EXPECT_TRUE(xmpp.sip.isEmpty());
  EXPECT_EQ(xmpp.contactType, 0);
  EXPECT_EQ(xmpp.advanceStatus, 10);
  EXPECT_TRUE(xmpp.inList);

  const gui::ContactInfo sip = createContactInfo("sip:100@pbx", gui::ContactSip);
  EXPECT_EQ(sip.sip, "sip:100@pbx");
  EXPECT_EQ(sip.name, "sip:100@pbx");
  EXPECT_TRUE(sip.jid.isEmpty());
  EXPECT_EQ(sip.contactType, 1);

  const gui::ContactInfo other = createContactInfo("x", static_cast<gui::ContactType>(7));
  EXPECT_TRUE(other.jid.isEmpty() && other.sip.isEmpty() && other.name.isEmpty());

  EXPECT_EQ(getContactType("sip"), gui::ContactSip);
  EXPECT_EQ(getContactType("SIP"), gui::ContactXmpp);
  EXPECT_EQ(getContactType(""), gui::ContactXmpp);
}

TEST(Placement, StackedBesideTheOpenWindow) {
  testApp();
  const QRect screen(0, 0, 1000, 800);
  const QRect central = getCentralRect(300, 200);
  const struct {
    const char* name;
    QRect view;
    int margin, w, h;
    QRect expected;
  } rows[] = {
      // Wider than half the screen: centred whatever its position.
      {"wide", QRect(600, 100, 501, 300), 2, 300, 200, central},
      // On the right half: placed on the left, filling the gap to the view.
      {"right half", QRect(600, 100, 200, 300), 2, 300, 200, QRect(2, 2, 594, 398)},
      // On the right half but too close to the left edge for w: w kept.
      {"right half, narrow gap", QRect(501, 10, 100, 100), 3, 600, 500, QRect(-105, 3, 600, 500)},
      // On the left half: placed on the right, filling the gap to the edge.
      {"left half", QRect(100, 50, 200, 100), 4, 300, 200, QRect(308, 4, 684, 200)},
      // On the left half, w runs past the edge: w kept.
      {"left half, no room", QRect(400, 50, 100, 700), 4, 600, 200, QRect(508, 4, 600, 746)},
  };
  for (const auto& row : rows)
    EXPECT_EQ(stackedRect(screen, row.view, row.margin, row.w, row.h), row.expected) << row.name;
}

TEST(Placement, ScreenRectangles) {
  testApp();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(getCentralRect(100, 50),
            QRect((area.width() - 100) / 2, (area.height() - 50) / 2, 100, 50));
  EXPECT_EQ(getBottomRightRect(100, 50), QRect(area.right() - 105, area.bottom() - 70, 100, 50));
  EXPECT_EQ(getLastPosition(), QRect(area.right() - 320, area.bottom() - 640, 320, 600));
  EXPECT_EQ(getPathForQML(), QCoreApplication::applicationDirPath() + "/qml");
  EXPECT_EQ(getPathForIcons(), QCoreApplication::applicationDirPath() + "/qml/icons");
  EXPECT_EQ(getPathForImages(), QCoreApplication::applicationDirPath() + "/qml/images");
}

}  // namespace
