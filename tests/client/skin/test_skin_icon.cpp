/*
 * Checks an icon that holds a still picture and, optionally, an animation, together with its name,
 * sound and texts. Activations are counted: the animation runs while the count is above zero, and
 * the last stop() pauses it and returns it to frame 0. Changes are announced by two signals whose
 * order the tests record as a string. Tests of running animations turn the event loop with spin(),
 * as frames advance only there.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>

#include "client/skin/skin_icon.h"
#include "skin_test_support.h"

namespace {

// Records the icon's signals in order: "p" for pixmapChanged, "m" for iconModified.
struct SignalLog {
  // The handlers keep a pointer to this log, so it must stay where it was built: a copy would
  // receive nothing.
  explicit SignalLog(SkinIcon& icon) {
    QObject::connect(&icon, &SkinIcon::pixmapChanged, [this] { order += "p"; });
    QObject::connect(&icon, &SkinIcon::iconModified, [this] { order += "m"; });
  }
  std::string order;
};

}  // namespace

TEST(SkinIcon, NewIconIsStillAndEmpty) {
  SkinIcon icon;
  EXPECT_FALSE(icon.isAnimated());
  EXPECT_EQ(icon.frameNumber(), 0);
  EXPECT_TRUE(icon.name().isNull());
  EXPECT_TRUE(icon.sound().isNull());
  EXPECT_TRUE(icon.imageUrl().isNull());
  EXPECT_TRUE(icon.text().isEmpty());
  EXPECT_TRUE(icon.defaultText().isNull());
  EXPECT_EQ(icon.activationCount(), 0);
  // A stop without an activation is harmless, and the count stays at 0.
  icon.stop();
  EXPECT_EQ(icon.activationCount(), 0);
}

TEST(SkinIcon, LoadFromDataSignalsAsEachPathSays) {
  struct Case {
    const char* what;
    QByteArray data;
    bool animation;
    bool ok;
    bool animated;
    // Two letters make one pair of signals. A successful animation load sends three pairs, even
    // when the data has a single frame and no animation is kept. Garbage loaded as an animation
    // returns false but still sends one pair, while garbage loaded as a still picture sends
    // nothing.
    std::string order;
  } cases[] = {
      {"strip as animation", stripBytes(20, 16), true, true, true, "pmpmpm"},
      {"one frame as animation", pngBytes(16, 16), true, true, false, "pmpmpm"},
      {"garbage as animation", "garbage", true, false, false, "pm"},
      {"still picture", pngBytes(8, 8), false, true, false, "pm"},
      {"garbage as still", "garbage", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so that neither the picture nor the recorded signals carry over.
    SkinIcon icon;
    SignalLog log(icon);
    EXPECT_EQ(icon.loadFromData(c.data, c.animation), c.ok);
    EXPECT_EQ(icon.isAnimated(), c.animated);
    EXPECT_EQ(log.order, c.order);
  }
}

TEST(SkinIcon, SetAnimKeepsOnlyAnimationsOfTwoFramesOrMore) {
  SkinIcon icon;
  icon.activated();
  icon.activated();
  // Three activations are pending on an icon without an animation. setAnim below restarts the
  // count, so 3 becomes 1 and a single stop() is enough to pause.
  icon.activated();
  SignalLog log(icon);
  icon.setAnim(FrameAnimation(stripBytes(20, 16)));
  EXPECT_TRUE(icon.isAnimated());
  EXPECT_EQ(icon.activationCount(), 1);  // runs at once, counted once
  EXPECT_FALSE(icon.anim()->paused());
  // Setting an animation also makes its first frame the still picture.
  EXPECT_EQ(icon.iconPixmap().image().pixel(1, 1), stripColor(0).rgb());
  EXPECT_EQ(log.order, "pmpm");
  icon.stop();
  EXPECT_TRUE(icon.anim()->paused());
  EXPECT_EQ(icon.frameNumber(), 0);

  SkinIcon still;
  still.activated();
  SignalLog stillLog(still);
  // A single frame is not kept as an animation but becomes the still picture, with the same
  // signals as above. The earlier activation stays counted.
  still.setAnim(FrameAnimation(pngBytes(16, 16)));
  EXPECT_FALSE(still.isAnimated());
  EXPECT_EQ(still.activationCount(), 1);
  EXPECT_EQ(still.iconPixmap().image().size(), QSize(16, 16));
  EXPECT_EQ(stillLog.order, "pmpm");
}

TEST(SkinIcon, ActivationsNestAndStepsReachListeners) {
  SkinIcon icon;
  ASSERT_TRUE(icon.loadFromData(stripBytes(4, 8), true));
  QSignalSpy steps(&icon, &SkinIcon::pixmapChanged);
  icon.activated();
  // An activation with false counts like the other one, so the count is now 2.
  icon.activated(false);
  spin(250);
  // Only a lower bound is checked, because the number of frames shown in 250 ms depends on timing.
  EXPECT_GE(steps.count(), 1);
  icon.stop();
  EXPECT_FALSE(icon.anim()->paused());  // one activation is left
  icon.stop();
  EXPECT_TRUE(icon.anim()->paused());
  EXPECT_EQ(icon.frameNumber(), 0);
  // The count went 2, 1, 0 and must not go below zero; otherwise the next activation would not
  // start the animation.
  icon.stop();
  EXPECT_EQ(icon.activationCount(), 0);
  const int before = steps.count();
  spin(150);
  EXPECT_EQ(steps.count(), before);
}

TEST(SkinIcon, RemoveAnimAndStillLoadOnAnAnimatedIcon) {
  SkinIcon icon;
  ASSERT_TRUE(icon.loadFromData(stripBytes(4, 8), true));
  ASSERT_TRUE(icon.loadFromData(pngBytes(5, 5, Qt::blue), false));
  EXPECT_TRUE(icon.isAnimated());  // the animation stays
  // The two getters now differ: pixmap() still gives the 8x8 animation frame, while iconPixmap()
  // holds the new 5x5 still picture.
  EXPECT_EQ(icon.pixmap().size(), QSize(8, 8));
  EXPECT_EQ(icon.iconPixmap().image().size(), QSize(5, 5));
  icon.activated();
  SignalLog log(icon);
  // Removal drops the pending activation too and sends pixmapChanged alone. The second call finds
  // no animation and does nothing.
  icon.removeAnim();
  EXPECT_FALSE(icon.isAnimated());
  EXPECT_EQ(icon.activationCount(), 0);
  EXPECT_EQ(log.order, "p");
  icon.removeAnim();
  EXPECT_EQ(log.order, "p");
}

TEST(SkinIcon, QIconIsMadeFromTheStillPictureAndRenewedWithIt) {
  SkinIcon icon;
  ASSERT_TRUE(icon.loadFromData(stripBytes(4, 8), true));
  icon.activated();
  // Time for the animation to move on: the QIcon must show the first frame whatever frame is
  // current.
  spin(150);
  const QIcon first = icon.icon();
  EXPECT_EQ(first.pixmap(8, 8).toImage().pixel(4, 4), stripColor(0).rgb());
  icon.setIconPixmap(IconPixmap(QImage::fromData(pngBytes(8, 8, Qt::blue))));
  // A QIcon kept from the old still picture would give the wrong colour here, so setting a new one
  // has to renew it.
  EXPECT_EQ(icon.icon().pixmap(8, 8).toImage().pixel(4, 4), QColor(Qt::blue).rgb());
}

TEST(SkinIcon, CopiesAndAssignmentKeepTheirOwnRecordAndListeners) {
  SkinIcon source;
  ASSERT_TRUE(source.loadFromData(stripBytes(4, 8), true));
  source.setName("a");
  source.activated();
  SkinIcon copy(source);
  // The copy takes over the count but not the link to the running animation, so a count of 1 does
  // not mean that the copy reports steps.
  EXPECT_EQ(copy.activationCount(), 1);
  EXPECT_EQ(copy.name(), "a");
  QSignalSpy sourceSteps(&source, &SkinIcon::pixmapChanged);
  QSignalSpy copySteps(&copy, &SkinIcon::pixmapChanged);
  spin(250);
  EXPECT_GE(sourceSteps.count(), 1);
  EXPECT_EQ(copySteps.count(), 0);  // until the copy itself is activated

  SkinIcon a, b;
  SignalLog logA(a);
  // Assignment takes b's content but leaves a's listeners with a. Neither the assignment nor the
  // later change to b is reported to logA; a change to a itself is.
  a = b;
  b.setIconPixmap(IconPixmap(QImage(2, 2, QImage::Format_ARGB32)));
  EXPECT_EQ(logA.order, "");
  a.setIconPixmap(IconPixmap(QImage(2, 2, QImage::Format_ARGB32)));
  EXPECT_EQ(logA.order, "pm");

  // copy() returns a heap object that the caller must delete. Renaming it leaves the source's name
  // alone.
  SkinIcon* owned = source.copy();
  EXPECT_EQ(owned->name(), "a");
  owned->setName("b");
  EXPECT_EQ(source.name(), "a");
  delete owned;
}

TEST(SkinIcon, BlockedSignalsAreNotReplayed) {
  SkinIcon icon;
  SignalLog log(icon);
  icon.blockSignals(true);
  icon.setIconPixmap(IconPixmap(QImage(2, 2, QImage::Format_ARGB32)));
  icon.blockSignals(false);
  // Signals sent while blocked are lost, not queued, so unblocking brings none of them back.
  EXPECT_EQ(log.order, "");
  icon.setIconPixmap(IconPixmap(QImage(2, 2, QImage::Format_ARGB32)));
  EXPECT_EQ(log.order, "pm");
  // Name, sound and text are not part of the picture, and setting them sends neither signal.
  icon.setName("x");
  icon.setSound("y");
  icon.setText({{"", "z"}});
  EXPECT_EQ(log.order, "pm");
}

TEST(SkinIcon, DefaultTextPrefersEnglishThenNoLanguage) {
  // Keeps the language part of the locale name, so "de_DE" gives "de".
  const QString sys = QLocale::system().name().section('_', 0, 0);
  // A language code that is sure to differ from the system's.
  const QString other = sys == "xx" ? "yy" : "xx";
  // Of two texts in one language the first wins, and an empty text is passed over for the next. A
  // text without a language beats the system language unless that is English, hence the expected
  // value worked out from sys in the third row.
  struct Case {
    QList<SkinIcon::IconText> texts;
    QString expected;
  } cases[] = {
      {{{"", ":-P"}, {"", ":P"}}, ":-P"},
      {{{"", "plain"}, {"en", "english"}}, "english"},
      {{{sys, "system"}, {"", "plain"}}, sys == "en" ? "system" : "plain"},
      {{{sys, "system"}}, "system"},
      {{{other, ""}, {other, "second"}}, "second"},
  };
  for (const Case& c : cases) {
    SkinIcon icon;
    icon.setText(c.texts);
    EXPECT_EQ(icon.defaultText(), c.expected) << c.expected.toStdString();
  }
}
