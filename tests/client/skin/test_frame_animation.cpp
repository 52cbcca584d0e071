/*
 * Tests how picture bytes become frames and how the animation timer steps through them. Strips and
 * generated GIFs supply frames coloured by stripColor(), so a pixel tells which frame is shown.
 * Steps are counted through connectUpdate() while spin() lets real time pass, so the checks on
 * running timers use bounds, or waits far longer than the run needs. The last tests cover shared
 * state, restarting and dropping frames.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QSignalSpy>

#include "client/resources/images/tool/gif_writer.h"
#include "client/skin/frame_animation.h"
#include "skin_test_support.h"

namespace {

// Counts areaChanged() steps through connectUpdate.
class StepCounter : public QObject {
  Q_OBJECT
 public:
  int steps = 0;
 public slots:
  // Connected with the string form SLOT(step()), which is looked up in the moc data. The class
  // therefore needs Q_OBJECT, and the .moc include at the end of the file.
  void step() { ++steps; }
};

// Delays are in hundredths of a second, so 2 means 20 ms; a loop count of 0 means endless.
QByteArray gifBytes(int frames, int delayCentiseconds, int loops) {
  QVector<QImage> images;
  for (int i = 0; i < frames; ++i) {
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(stripColor(i));
    images << img;
  }
  return writeAnimatedGif(images, delayCentiseconds, loops);
}

}  // namespace

TEST(FrameAnimation, StillStripsAreCutIntoSquareFrames) {
  FrameAnimation strip(stripBytes(20, 16));  // 320 x 16
  ASSERT_EQ(strip.numFrames(), 20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(strip.frame(i).image().size(), QSize(16, 16));
    EXPECT_EQ(strip.frame(i).image().pixel(8, 8), stripColor(i).rgb());  // x = 16 i
    // A still strip stores no timing, so each frame gets 120 ms.
    EXPECT_EQ(strip.frameDelay(i), 120);
  }
  EXPECT_EQ(strip.loopLimit(), 0);
  EXPECT_TRUE(strip.paused());
  EXPECT_EQ(strip.frameNumber(), 0);

  // A strip is cut when its width is a whole multiple of its height: 48 x 16 gives 3 frames. 30 x
  // 16 leaves a remainder of 14 and 16 x 17 is narrower than it is high, so both stay one uncut
  // frame.
  struct Case {
    int w, h, frames;
  } cases[] = {{16, 16, 1}, {30, 16, 1}, {16, 17, 1}, {48, 16, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    FrameAnimation a(pngBytes(c.w, c.h));
    EXPECT_EQ(a.numFrames(), c.frames);
    EXPECT_EQ(a.frame(0).image().width(), c.frames > 1 || c.w == c.h ? c.h : c.w);
  }
  EXPECT_EQ(FrameAnimation(pngBytes(16, 16)).frameDelay(0), 120);
}

TEST(FrameAnimation, BytesThatAreNoPictureGiveANullAnimationThatNeverRuns) {
  FrameAnimation none(QByteArray("nothing"));
  EXPECT_TRUE(none.isNull());
  none.unpause();
  none.restart();
  none.pause();
  EXPECT_TRUE(none.paused());
  // No timer is running, which is reported as -1.
  EXPECT_EQ(none.timerInterval(), -1);
  EXPECT_TRUE(none.framePixmap().isNull());  // no frames: an empty picture, no crash
  EXPECT_TRUE(none.frame(3).image().isNull());
}

// The timer runs at 100/120 of the stored delay, rounded down, and not below 20 ms: 100 gives 83,
// 30 gives 25, and 16 would give 13 and is raised to 20. Zero and negative delays end at the same
// floor.
TEST(FrameAnimation, TimerIntervalFollowsTheDelayWithAFloor) {
  struct Case {
    int delayMs;
    int interval;
  } cases[] = {{120, 100}, {100, 83}, {30, 25}, {16, 20}, {1, 20}, {0, 20}, {-5, 20}};
  for (const Case& c : cases) EXPECT_EQ(FrameAnimation::intervalFor(c.delayMs), c.interval) << c.delayMs;

  struct GifCase {
    int delayCs;
    int interval;
  } gifs[] = {{12, 100}, {10, 83}, {2, FrameAnimation::kMinIntervalMs}};
  for (const GifCase& c : gifs) {
    SCOPED_TRACE(c.delayCs);
    FrameAnimation a(gifBytes(3, c.delayCs, 0));
    ASSERT_EQ(a.numFrames(), 3);
    a.unpause();
    EXPECT_EQ(a.timerInterval(), c.interval);
  }
}

TEST(FrameAnimation, TinyDelaysDoNotSpinTheEventLoop) {
  FrameAnimation a(gifBytes(4, 2, 0));  // 20 ms stored, 16 ms at the fixed speed
  StepCounter counter;
  a.connectUpdate(&counter, SLOT(step()));
  a.unpause();
  spin(300);
  EXPECT_GE(counter.steps, 3);
  // At 20 ms a step, 300 ms allows 15 steps; the 2 extra are slack for timer jitter.
  EXPECT_LE(counter.steps, 300 / FrameAnimation::kMinIntervalMs + 2);
}

TEST(FrameAnimation, LoopLimitEndsTheRunAtTheFirstFrame) {
  FrameAnimation a(gifBytes(3, 2, 2));  // 20 ms frames, two passes
  ASSERT_EQ(a.loopLimit(), 2);
  StepCounter counter;
  a.connectUpdate(&counter, SLOT(step()));
  a.unpause();
  spin(600);
  EXPECT_TRUE(a.paused());
  EXPECT_EQ(a.frameNumber(), 0);
  // Three frames times two passes make 6 steps, about 120 ms at the 20 ms floor, so the 600 ms
  // wait is ample.
  EXPECT_EQ(counter.steps, 6);  // the last step, back to frame 0, is announced too
  a.unpause();
  spin(400);
  // Unpausing after the limit does not grant two fresh passes: 6 + 3 = 9.
  EXPECT_EQ(counter.steps, 9);  // one pass more
  EXPECT_TRUE(a.paused());
}

TEST(FrameAnimation, AForeverLoopingGifNeverStops) {
  FrameAnimation a(gifBytes(3, 2, 0));
  a.unpause();
  // 400 ms is about 20 steps, or six passes of three frames, so a small loop limit would have
  // ended the run by now.
  spin(400);
  EXPECT_FALSE(a.paused());
}

TEST(FrameAnimation, CopiesShareStateUntilChangedAndConnectionsStayWithTheirState) {
  FrameAnimation a(stripBytes(4, 8));
  // Plain assignment shares the state until one side makes a change, and connecting counts as one.
  FrameAnimation b = a;
  StepCounter forB;
  b.connectUpdate(&forB, SLOT(step()));  // b detaches; a keeps the old state
  StepCounter forA;
  a.connectUpdate(&forA, SLOT(step()));
  a.unpause();
  spin(250);
  EXPECT_GT(forA.steps, 0);
  EXPECT_EQ(forB.steps, 0);
  EXPECT_TRUE(b.paused());

  // Unlike assignment, copy() separates the state at once and takes over that the animation is
  // running, so pausing a does not stop c.
  FrameAnimation c = a.copy();  // runs its own timer from a's current frame
  EXPECT_FALSE(c.paused());
  EXPECT_EQ(c.timerInterval(), 100);
  a.pause();
  EXPECT_FALSE(c.paused());
}

TEST(FrameAnimation, RestartOnARunningAnimationKeepsTheTimerPhase) {
  FrameAnimation a(stripBytes(4, 8));
  a.unpause();
  // 130 ms is past the first tick at 100 ms, so the animation has normally left frame 0 before
  // restart() brings it back.
  spin(130);
  a.restart();
  EXPECT_EQ(a.frameNumber(), 0);
  EXPECT_EQ(a.timerInterval(), 100);
  EXPECT_FALSE(a.paused());
}

TEST(FrameAnimation, DropFirstFrameKeepsTheLastFrameAndAValidIndex) {
  FrameAnimation one(pngBytes(16, 16));
  // The sole frame of an animation is not dropped, so there is still something to show.
  one.dropFirstFrame();
  EXPECT_EQ(one.numFrames(), 1);

  FrameAnimation a(stripBytes(3, 8));
  a.unpause();
  // Waits until frame 2 is reached, for at most 3 seconds, and then pauses so that the index stays
  // put for the checks below.
  spin(3000, [&] { return a.frameNumber() == 2; });
  a.pause();
  ASSERT_EQ(a.frameNumber(), 2);
  a.dropFirstFrame();
  EXPECT_EQ(a.numFrames(), 2);
  // Frames 1 and 2 move down to 0 and 1, so index 2 has to become 1 to show the same picture.
  EXPECT_EQ(a.frameNumber(), 1);  // still the last frame, not past the end
  EXPECT_EQ(a.frameImage().pixel(4, 4), stripColor(2).rgb());
}

#include "test_frame_animation.moc"
