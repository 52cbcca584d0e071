// Draws a scene with every contact-list status picture, the notification
// pictures, the emoticon picker grid and a row of skin pictures, checks
// that each picture loaded, and saves the screenshot for a person to look at
// under $LC_BINARY_DIR/artifacts/.

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "client/skin/emoticons_model.h"
#include "client/skin/image_controller.h"
#include "client/skin/skin.h"
#include "skin_test_support.h"

namespace {

// The bare names used here, such as statuses and font_color_title, resolve as context properties,
// so the test has to set them before it loads this text. Images to be checked carry the objectName
// "picture"; the BorderImage has none and stays out of the count. The grid is 8 cells wide and 2
// high, with 26-pixel cells, so it shows up to 16 emoticons without scrolling.
const char* const kScene = R"(
import QtQuick 2.0
Rectangle {
  width: 520; height: 330; color: "#ffffff"
  Column {
    x: 12; y: 10; spacing: 6
    Text { text: "Contact statuses"; font.family: font_family_title; font.pixelSize: font_size_title; color: font_color_title }
    Row {
      spacing: 10
      Repeater {
        model: statuses
        Column {
          spacing: 2
          Image { objectName: "picture"; width: 16; height: 16; source: modelData.url; anchors.horizontalCenter: parent.horizontalCenter }
          Text { text: modelData.name; font.family: font_family_small_text; font.pixelSize: 10; color: font_color_small_text }
        }
      }
    }
    Text { text: "Notifications and contact balls"; font.family: font_family_title; font.pixelSize: font_size_title; color: font_color_title }
    Row {
      spacing: 10
      Repeater {
        model: notifications
        Column {
          spacing: 2
          Image { objectName: "picture"; width: 16; height: 16; source: modelData.url; anchors.horizontalCenter: parent.horizontalCenter }
          Text { text: modelData.name; font.pixelSize: 10; font.family: font_family_small_text; color: font_color_small_text }
        }
      }
      Repeater {
        model: [url_roster_status_online, url_roster_status_away, url_roster_status_dnd, url_roster_status_offline,
                url_roster_status_half, url_contact_status_online, url_contact_status_dnd]
        Image { objectName: "picture"; source: modelData; y: 1 }
      }
    }
    Text { text: "Emoticons"; font.family: font_family_title; font.pixelSize: font_size_title; color: font_color_title }
    BorderImage {
      width: 26 * 8 + 16; height: 26 * 2 + 16
      source: url_roster_menu_bg
      border { left: 26; top: 26; right: 26; bottom: 26 }
      GridView {
        x: 8; y: 8; width: 26 * 8; height: 26 * 2
        cellWidth: 26; cellHeight: 26; interactive: false
        model: emoticonsModel
        delegate: Item {
          width: 26; height: 26
          Image { objectName: "picture"; anchors.centerIn: parent; width: 24; height: 24; source: image }
        }
      }
    }
    Text { text: "Skin pictures"; font.family: font_family_title; font.pixelSize: font_size_title; color: font_color_title }
    Row {
      spacing: 6
      Image { objectName: "picture"; source: skin.bigLogoUrl; height: 32; fillMode: Image.PreserveAspectFit }
      Image { objectName: "picture"; source: url_btn_end_call_normal }
      Image { objectName: "picture"; source: url_conf_layout_grid_hover }
      Image { objectName: "picture"; source: url_conf_userblock_mic_off }
      Image { objectName: "picture"; source: url_checkbox_on_normal }
      Image { objectName: "picture"; source: url_radiobutton_selected_original }
      Image { objectName: "picture"; source: url_numpad_normal_5 }
      Image { objectName: "picture"; source: url_wizard_scale_60 }
      AnimatedImage { objectName: "picture"; source: url_waiting }
    }
  }
}
)";

// Pairs each name with the URL made from its index, so the order of names has to follow the
// numbers that url expects: "dnd" is at index 4 and gets url(4).
QVariantList entries(const QStringList& names, const std::function<QString(int)>& url) {
  QVariantList list;
  for (int i = 0; i < names.size(); ++i) list << QVariantMap{{"name", names[i]}, {"url", url(i)}};
  return list;
}

}  // namespace

// Writes the scene to disk, loads it with the skin's values in its context, waits for the
// pictures, then measures the grabbed image. ASSERT guards the steps that later ones depend on,
// while EXPECT lets one run report several bad pictures.
TEST(SkinScene, StatusPicturesAndEmoticonGridScreenshot) {
  ImageController* images = ImageController::instance();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile qml(dir.path() + "/scene.qml");
  ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
  qml.write(kScene);
  // Closing flushes the text, so the QML engine reads a complete file below.
  qml.close();

  QQuickView view;
  QQmlContext* context = view.rootContext();
  context->setContextProperty("skin", Skin::instance());
  const gui::OptionsHash defaults = Skin::instance()->getSkinHash();
  // Puts each default skin value into the context under its own key, which lets the scene use it
  // as a bare name.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) context->setContextProperty(it.key(), it.value());
  context->setContextProperty("emoticonsModel", EmoticonsModel::instance());
  // The index is cast straight to AccountStatus, so the list order gives the label its status.
  context->setContextProperty(
      "statuses", entries({"offline", "online", "away", "xa", "dnd", "invisible", "chatty", "ask", "noauth", "error"},
                          [&](int s) { return images->statusToString(gui::AccountStatus(s)); }));
  context->setContextProperty(
      "notifications", entries({"message", "file", "call", "conf"}, [&](int i) {
        // The wanted notification states are not consecutive, so this table maps the index to the
        // value: "call" is at index 2 and takes state 5.
        const int states[] = {1, 3, 5, 6};
        return images->notificationToString(ImageController::NotificationStatus(states[i]));
      }));
  view.setSource(QUrl::fromLocalFile(qml.fileName()));
  // A local file loads synchronously, so the status is final here. If there is no error, value(0)
  // yields an empty one instead of reading past the list.
  ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const QList<QQuickItem*> pictures = findAll(view.rootObject(), "picture");
  // Statuses, notifications, roster and contact balls, emoticons, then the last row: 45 in all. A
  // delegate that was not created shows up here, since the loops below see only the items that
  // were found.
  EXPECT_EQ(pictures.size(), 10 + 4 + 7 + 15 + 9);
  // The result is ignored on purpose: after a timeout, the loop below names the source of each
  // picture that is not ready.
  spin(5000, [&] {
    for (QQuickItem* p : pictures) {
      if (p->property("status").toInt() != 1) return false;  // Image.Ready
    }
    return true;
  });
  for (QQuickItem* p : pictures) {
    EXPECT_EQ(p->property("status").toInt(), 1) << p->property("source").toString().toStdString();
  }

  const QSharedPointer<QQuickItemGrabResult> grab = view.rootObject()->grabToImage();
  ASSERT_TRUE(grab);
  bool grabbed = false;
  // The grab completes asynchronously, while events are processed. Connecting before spin runs
  // means the signal cannot be missed, and holding the shared pointer keeps the result alive until
  // then.
  QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&] { grabbed = true; });
  spin(5000, [&] { return grabbed; });
  const QImage shot = grab->image();
  // Also catches a grab that timed out, as its image is still null.
  ASSERT_FALSE(shot.isNull());
  // Every picture put ink on the white background.
  for (QQuickItem* p : pictures) {
    // Scene coordinates serve directly as pixel positions in the shot, because the root item sits
    // at the scene's origin and is grabbed at its own size.
    const QRectF r = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    int ink = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y) {
      for (int x = int(r.left()); x < int(r.right()); ++x) {
        // Parts of an item outside the shot are skipped and so add no ink.
        if (shot.valid(x, y) && shot.pixel(x, y) != qRgb(255, 255, 255)) ++ink;
      }
    }
    // More than a tenth of the area must differ from white: a 16 by 16 picture has 256 pixels, the
    // limit is 25, so it needs at least 26. An item of zero size fails too, as 0 is not greater
    // than 0.
    EXPECT_GT(ink, int(r.width() * r.height() / 10)) << p->property("source").toString().toStdString();
  }
  const QString artifacts = artifactsDir();
  QDir().mkpath(artifacts);
  EXPECT_TRUE(shot.save(artifacts + "/skin_scene.png"));
}
