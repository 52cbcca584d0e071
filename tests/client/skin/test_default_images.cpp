/*
 * Checks that the built-in pictures can be reached through the skin and really decode. The first
 * test walks the default table and compares each entry with the skin's hash, the second walks the
 * skin's URL properties by reflection, and the third pins single keys whose names or targets are
 * irregular. The totals are exact, so adding or removing a picture or a URL property means
 * updating the numbers here.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QMetaProperty>
#include <QSet>

#include "client/skin/default_images.h"
#include "client/skin/skin.h"
#include "skin_test_support.h"

namespace {

// The resource behind a "qrc:/qml/..." URL must exist and decode.
void expectDecodes(const QUrl& url, const std::string& what) {
  SCOPED_TRACE(what + " " + url.toString().toStdString());
  ASSERT_TRUE(url.toString().startsWith("qrc:/qml/"));
  // Turns the URL into a resource file name: "qrc:/qml/images/waiting.gif" has the path
  // "/qml/images/waiting.gif", and the leading colon makes it readable by QFile and QImageReader.
  const QString path = ":" + url.path();
  ASSERT_TRUE(QFile::exists(path));
  QImageReader reader(path);
  const QImage img = reader.read();
  EXPECT_FALSE(img.isNull()) << reader.errorString().toStdString();
}

}  // namespace

TEST(DefaultImages, EveryEntryNamesAResourcePictureThatDecodes) {
  int count = 0;
  const DefaultImage* images = defaultImages(&count);
  ASSERT_EQ(count, 333);
  const gui::OptionsHash& table = Skin::instance()->getSkinHash();
  QSet<QString> keys;
  QHash<QString, int> byFolder;
  for (int i = 0; i < count; ++i) {
    const QString key = images[i].key;
    const QString path = images[i].path;
    EXPECT_FALSE(keys.contains(key)) << key.toStdString();
    keys.insert(key);
    // Sections 0 to -2 drop the file name, so "/images/chat/btn_smile_pressed.png" is counted
    // under "/images/chat".
    byFolder[path.section('/', 0, -2)]++;
    const QVariant value = table.value(key);
    // The stored type is checked first, because toUrl() would also convert a plain string.
    ASSERT_EQ(value.userType(), QMetaType::QUrl) << key.toStdString();
    EXPECT_EQ(value.toUrl(), QUrl("qrc:/qml" + path)) << key.toStdString();
    expectDecodes(value.toUrl(), key.toStdString());
  }
  // The six folder counts add up to 333, so no entry lies in any other folder.
  EXPECT_EQ(byFolder.value("/images/conference"), 127);
  EXPECT_EQ(byFolder.value("/images/roster"), 108);
  EXPECT_EQ(byFolder.value("/images"), 32);
  EXPECT_EQ(byFolder.value("/images/settings"), 26);
  EXPECT_EQ(byFolder.value("/images/wizard"), 23);
  EXPECT_EQ(byFolder.value("/images/chat"), 17);
  // 618 is the 333 pictures plus the 285 style entries that test_default_styles.cpp expects. A key
  // used in both tables would make the hash smaller than that sum.
  EXPECT_EQ(table.size(), 618);
}

TEST(DefaultImages, EveryFallbackPictureOfTheNamedPropertiesDecodes) {
  Skin* skin = Skin::instance();
  const QMetaObject* meta = skin->metaObject();
  int urls = 0;
  // Starting at propertyOffset() leaves out the properties inherited from base classes.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.userType() != QMetaType::QUrl) continue;
    ++urls;
    const QUrl url = p.read(skin).toUrl();
    const QString name = p.name();
    // These three have no fallback picture and must stay empty; the remaining URL properties must
    // each lead to a picture.
    if (name == "buttonHoverUrl" || name == "buttonFocusUrl" || name == "buttonPressedUrl") {
      EXPECT_TRUE(url.isEmpty()) << p.name();
    } else if (name == "waitingUrl") {
      EXPECT_EQ(url, QUrl("qrc:/qml/icons/system/default/waiting.png"));
      expectDecodes(url, p.name());
    } else {
      expectDecodes(url, p.name());
    }
  }
  // Guards the loop itself: a property that changed its type would be skipped above without
  // failing.
  EXPECT_EQ(urls, 79);
  // An unknown skin name still yields a preview, the placeholder picture.
  const QUrl placeholder = skin->getPreviewUrl("no such skin");
  expectDecodes(placeholder, "placeholder");
  EXPECT_EQ(QImage(":" + placeholder.path()).size(), QSize(312, 191));
}

// Keys and paths are matched letter by letter, oddities included: "speacker" in a file name, a
// "url." prefix with a dot, "original" leading to a "normal" picture, and two keys sharing one
// picture.
TEST(DefaultImages, NamedEdgeEntries) {
  const gui::OptionsHash& t = Skin::instance()->getSkinHash();
  auto url = [&](const char* key) { return t.value(key).toUrl().toString(); };
  EXPECT_EQ(url("url_waiting"), "qrc:/qml/images/waiting.gif");
  EXPECT_EQ(url("url_conf_userblock_original"), "qrc:/qml/images/conference/btn_userblock_normal.png");
  EXPECT_EQ(url("url_wizard_speaker_hover"), "qrc:/qml/images/wizard/btn_speacker_hover.png");
  EXPECT_EQ(url("url_ico_edit_conf_hover"), "qrc:/qml/images/roster/ico_editconf_hover.png");
  EXPECT_EQ(url("url_ico_btn_cam_hover"), url("url_logo_mini"));
  EXPECT_EQ(url("url_conf_btn_moder_menu_disabled"), "qrc:/qml/images/conference/btn_moder_menu.png");
  EXPECT_EQ(url("url_smile_pressed"), "qrc:/qml/images/chat/btn_smile_pressed.png");
  EXPECT_EQ(url("url.ico_btn_fastvideo_hover"), "qrc:/qml/images/roster/btn_fastvideo_hover.png");
  EXPECT_FALSE(t.contains("url_status_online"));
  EXPECT_FALSE(t.contains("url.waiting"));
  QImageReader gif(":/qml/images/waiting.gif");
  EXPECT_TRUE(gif.supportsAnimation());
  // supportsAnimation() speaks for the format, so the frame count is needed to show that this file
  // really moves.
  EXPECT_GT(gif.imageCount(), 1);
}
