// An animated picture: frames with their delays, stepped by a timer of the
// animation's own state object, which announces each step with areaChanged().
// Copies share the state until one of them changes it.
#pragma once

#include <QByteArray>
#include <QList>

#include "client/skin/icon_pixmap.h"

class QObject;
class QThread;

class FrameAnimation {
 public:
  struct Frame {
    IconPixmap iconPixmap;
    int delayMs = 0;
  };

  // Timer intervals below this are raised to it, so that frames stored with
  // a delay of a millisecond or none do not keep the event loop busy.
  static constexpr int kMinIntervalMs = 20;

  // The timer interval for a stored delay: the delay at the fixed speed of
  // 120 percent, at least kMinIntervalMs.
  static int intervalFor(int delayMs);

  FrameAnimation();
  // Reads every frame of an animated format; a still strip whose width is a
  // whole multiple of its height is cut into square frames of 120 ms.
  explicit FrameAnimation(const QByteArray& data);
  FrameAnimation(const FrameAnimation& other);
  FrameAnimation& operator=(const FrameAnimation& other);
  ~FrameAnimation();

  // The current frame. An animation without frames answers empty pictures.
  const QPixmap& framePixmap() const;
  const QImage& frameImage() const;
  const IconPixmap& frameIconPixmap() const;
  int numFrames() const;
  int frameNumber() const;
  // The n-th frame; an empty picture when n is out of range.
  const IconPixmap& frame(int n) const;
  bool isNull() const;
  bool paused() const;

  void unpause();
  void pause();
  void restart();
  void connectUpdate(QObject* receiver, const char* member);
  void disconnectUpdate(QObject* receiver, const char* member);
  FrameAnimation copy() const;
  void detach();
  void dropFirstFrame();

  // Interval the timer runs with now; -1 when it is stopped.
  int timerInterval() const;
  int loopLimit() const;
  int frameDelay(int n) const;

  static void setMainThread(QThread* thread);
  static QThread* mainThread();

  class Private;

 private:
  Private* d;
};
