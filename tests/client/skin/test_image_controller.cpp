/*
 * Checks how emoticon texts, icon names and status numbers are turned into "qrc:" URLs for QML and
 * into QIcon objects for widgets. URLs and icons are tested apart because one status may give
 * different pictures in the two forms. Status URLs also depend on the selected skin, which is
 * shared through the Skin singleton. Numbers are cast to the enums so that values such as -1 and
 * 42 can be tried too.
 */
#include <gtest/gtest.h>

#include "client/skin/image_controller.h"
#include "client/skin/skin.h"
#include "skin_test_support.h"

namespace {
const QString kRoster = "qrc:/qml/icons/roster/default/";

// QIcon has no equality operator, so icons are compared by the pixels they give at 16x16.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
}  // namespace

TEST(ImageController, EmoticonTextsAndImages) {
  ImageController* images = ImageController::instance();
  const QStringList texts = images->getEmoticonsList();
  // The count and both ends pin the order of the list, not just its content.
  ASSERT_EQ(texts.size(), 46);
  EXPECT_EQ(texts.first(), ":-P");
  EXPECT_EQ(texts.last(), ":-)");
  const QString one = "qrc:/qml/icons/emoticons/default/1.png";
  // Several spellings may lead to one picture: ":p" and ":-P" both give 1.png.
  EXPECT_EQ(images->getEmoticonsUrl(":p"), one);
  EXPECT_EQ(images->getEmoticonsUrl(":-P"), one);
  EXPECT_EQ(images->getEmoticonsUrl(":'-("), "qrc:/qml/icons/emoticons/default/15.png");
  // The whole text has to match. One trailing space is a miss, and a miss gives a null string.
  EXPECT_TRUE(images->getEmoticonsUrl(":p ").isNull());
  EXPECT_TRUE(images->getEmoticonsUrl("").isNull());
  for (const QString& text : texts) EXPECT_FALSE(images->getEmoticonsUrl(text).isEmpty()) << text.toStdString();
}

TEST(ImageController, IconNamesAndUrls) {
  ImageController* images = ImageController::instance();
  EXPECT_EQ(images->getRosterList().size(), 23);
  EXPECT_EQ(images->getRosterList().first(), "status/online");
  EXPECT_EQ(images->getSystemList().size(), 10);
  EXPECT_EQ(images->getRosterUrl("status/online"), kRoster + "online.png");
  // Names are matched with their case, so "Status/Online" is unknown although "status/online"
  // exists.
  EXPECT_TRUE(images->getRosterUrl("Status/Online").isNull());
  EXPECT_EQ(images->getSystemUrl("agent/waiting"), "qrc:/qml/icons/system/default/waiting.png");
  EXPECT_EQ(images->advanceStatusToString(gui::AdvanceStatus(11)), "qrc:/qml/icons/system/default/send.png");
  // A number without a picture gives a null string here, unlike an account status, which falls
  // back to the offline picture.
  EXPECT_TRUE(images->advanceStatusToString(gui::AdvanceStatus(10)).isNull());
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {{":/qml/a.png", "qrc:/qml/a.png"}, {":/other/a.png", ":/other/a.png"},
               {"/home/a.png", "/home/a.png"},    {":/QML/a.png", ":/QML/a.png"},
               {"", ""}};
  // A path under ":/qml/" gets "qrc" put in front, so ":/qml/a.png" becomes "qrc:/qml/a.png".
  // Other resource paths, file paths, a different case and the empty path come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(ImageController::toQmlUrl(c.path), c.url) << c.path;
}

TEST(ImageController, EveryStatusGetsAnImage) {
  ImageController* images = ImageController::instance();
  struct Case {
    int status;
    const char* file;
  } cases[] = {{0, "offline"}, {1, "online"}, {2, "away"}, {3, "xa"},     {4, "dnd"},     {5, "invisible"},
               {6, "chatty"},  {7, "offline"}, {8, "offline"}, {9, "perr"}, {12, "offline"}, {-1, "offline"}};
  // The expected URL is put together from the row: status 3 gives kRoster + "xa" + ".png". The
  // values 7, 8, 12 and -1 all end at the offline picture.
  for (const Case& c : cases) {
    EXPECT_EQ(images->statusToString(gui::AccountStatus(c.status)), kRoster + c.file + ".png") << c.status;
  }
  // A skin that names the two status keys decides those rows.
  Skin::instance()->setSkin({{"url_status_offline", "qrc:/dark/off.png"}, {"url_status_online", QUrl("qrc:/dark/on.png")}});
  // One skin value is a string and the other a QUrl; both are accepted.
  EXPECT_EQ(images->statusToString(gui::AccountStatus(0)), "qrc:/dark/off.png");
  EXPECT_EQ(images->statusToString(gui::AccountStatus(8)), "qrc:/dark/off.png");
  EXPECT_EQ(images->statusToString(gui::AccountStatus(1)), "qrc:/dark/on.png");
  // Statuses 0 and 8 follow url_status_offline, but 12 reaches the offline picture by the
  // fallback, which does not ask the skin.
  EXPECT_EQ(images->statusToString(gui::AccountStatus(12)), kRoster + "offline.png");
}

TEST(ImageController, NotificationImages) {
  ImageController* images = ImageController::instance();
  struct Case {
    int state;
    const char* file;  // nullptr: the empty string
  } cases[] = {{0, nullptr},          {1, "online_with_one"}, {2, "online_with_one"}, {3, "online_with_one"},
               {4, "online_with_one"}, {5, "call"},           {6, "conference"},      {7, "offline"},
               {-1, "offline"}};
  for (const Case& c : cases) {
    const QString url = images->notificationToString(ImageController::NotificationStatus(c.state));
    if (!c.file) {
      // QString's == treats null and empty as equal, so isNull() is needed to tell the empty
      // string of state 0 from a null one.
      EXPECT_TRUE(url.isEmpty() && !url.isNull());
    } else {
      EXPECT_EQ(url, kRoster + c.file + ".png") << c.state;
    }
  }
}

TEST(ImageController, IconsComeFromTheRosterSet) {
  ImageController* images = ImageController::instance();
  auto status = [&](int s) { return iconImage(images->statusToIcon(gui::AccountStatus(s))); };
  auto notification = [&](int s) {
    return iconImage(images->notificationToIcon(ImageController::NotificationStatus(s)));
  };
  const QImage offline(":/qml/icons/roster/default/offline.png");
  // QImage's == is false when the pixel formats differ, so the loaded file is first converted to
  // the format the icon was rendered in.
  EXPECT_EQ(status(0), offline.convertToFormat(status(0).format()));
  EXPECT_NE(status(7), status(0));  // ask has its own picture
  // As URLs, 7 and 8 both show offline.png; as icons, each has a picture of its own.
  EXPECT_NE(status(8), status(0));
  EXPECT_NE(status(8), status(7));
  EXPECT_EQ(status(42), status(0));
  // Icons follow another table than the URLs: state 0 has an empty URL but the offline icon, and
  // state 2 has the plain online icon although its URL is online_with_one.png.
  EXPECT_EQ(notification(0), status(0));
  EXPECT_EQ(notification(2), status(1));
  EXPECT_NE(notification(1), status(1));
  EXPECT_FALSE(images->statusToIcon(gui::AccountStatus(4)).isNull());
}
