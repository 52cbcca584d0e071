/*
 * Plays the frames of a picture through handles that share one reference-counted state. The state
 * decodes the bytes into frames, and its timer drives refresh(), which steps to the next frame,
 * announces it and sets the timer for that frame's delay. Changing methods call detach() first, so
 * pausing one handle leaves the others running. A new animation is paused until unpause() is
 * called.
 */
#include "client/skin/frame_animation.h"

#include <QBuffer>
#include <QImageReader>
#include <QObject>
#include <QSharedData>
#include <QThread>
#include <QTimer>

namespace {
// Read when a state is built, so it must be set before animations are created in other threads.
// While it is null, a state stays in the thread that created it.
QThread* g_mainThread = nullptr;
const int kStripFrameDelayMs = 120;

// Callers receive references, so the empty picture has to outlive the call.
const IconPixmap& emptyPicture() {
  static const IconPixmap empty;
  return empty;
}
}  // namespace

class FrameAnimation::Private : public QObject, public QSharedData {
  Q_OBJECT

 public:
  Private() { initState(); }

  explicit Private(const QByteArray& data) {
    initState();
    QBuffer device;
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    const bool animated = reader.supportsAnimation();
    while (reader.canRead()) {
      const QImage img = reader.read();
      // A frame that fails to decode ends the reading, and the frames before it are kept.
      if (img.isNull()) break;
      frameList.append(Frame{IconPixmap(img), reader.nextImageDelay()});
      if (!animated) break;  // a still format holds one picture
    }
    // Qt reports -1 for an animation that loops forever; 0 means the same here.
    loopLimit = qMax(0, reader.loopCount());
    if (!animated && frameList.size() == 1) {
      const QImage img = frameList.first().iconPixmap.image();
      const int w = img.width(), h = img.height();
      // A 160x32 still becomes five 32x32 frames and a 32x32 one becomes a single frame. A 100x32
      // picture leaves a remainder of 4 and stays whole, as does one taller than wide.
      if (h > 0 && w / h >= 1 && w % h == 0) {
        QList<Frame> cut;
        for (int i = 0; i < w / h; ++i) {
          cut.append(Frame{IconPixmap(img.copy(i * h, 0, h, h)), kStripFrameDelayMs});
        }
        frameList = cut;
        loopLimit = 0;
      }
    }
    reader.setDevice(nullptr);
    device.close();
  }

  // QObject cannot be copied, so the copy starts as a fresh object with its own timer and without
  // the receivers connected to the other state. An unpaused copy has to be scheduled here because
  // its timer is still idle.
  Private(const Private& other) : QObject(), QSharedData() {
    initState();
    speedPercent = other.speedPercent;
    lastInterval = other.lastInterval;
    loopLimit = other.loopLimit;
    loopsDone = other.loopsDone;
    currentFrame = other.currentFrame;
    pausedFlag = other.pausedFlag;
    frameList = other.frameList;
    if (!pausedFlag) scheduleFrame();
  }

  ~Private() override { delete frameTimer; }

  void scheduleFrame() {
    if (pausedFlag || frameList.isEmpty()) {
      frameTimer->stop();
      return;
    }
    const int interval = FrameAnimation::intervalFor(frameList.at(currentFrame).delayMs);
    // The timer repeats, so equal delays need no restart: two frames of 120 ms both give 100 ms
    // and it simply keeps ticking. The isActive() test matters for a copy, which inherits
    // lastInterval but not a running timer.
    if (interval == lastInterval && frameTimer->isActive()) return;
    lastInterval = interval;
    frameTimer->start(interval);
  }

  QTimer* frameTimer = nullptr;
  bool pausedFlag = true;
  int speedPercent = 120;
  int lastInterval = -1;
  int loopLimit = 0;
  int loopsDone = 0;
  QList<Frame> frameList;
  int currentFrame = 0;

 signals:
  void areaChanged();

 public slots:
  void refresh() {
    if (frameList.isEmpty()) {
      frameTimer->stop();
      return;
    }
    ++currentFrame;
    if (currentFrame >= frameList.size()) {
      currentFrame = 0;
      ++loopsDone;
      // With three frames and a limit of 2, the sixth step wraps for the second time and the
      // animation stops, paused on frame 0. A limit of 0 never stops it.
      if (loopLimit != 0 && loopsDone >= loopLimit) {
        pausedFlag = true;
        frameTimer->stop();
      }
    }
    // Receivers see the new frame number already set. Scheduling follows the signal and checks
    // pausedFlag again, so a stopped animation stays stopped.
    emit areaChanged();
    scheduleFrame();
  }

 private:
  void initState() {
    frameTimer = new QTimer;
    // Timer and state move together, because a QTimer can be started and stopped only from its own
    // thread and refresh() does both.
    if (g_mainThread && g_mainThread != QThread::currentThread()) {
      frameTimer->moveToThread(g_mainThread);
      moveToThread(g_mainThread);
    }
    QObject::connect(frameTimer, &QTimer::timeout, this, &Private::refresh);
  }
};

// The count of a new state starts at 0, so each constructor adds the reference of its own handle.
// d is never null.
FrameAnimation::FrameAnimation() : d(new Private) { d->ref.ref(); }

FrameAnimation::FrameAnimation(const QByteArray& data) : d(new Private(data)) { d->ref.ref(); }

FrameAnimation::FrameAnimation(const FrameAnimation& other) : d(other.d) { d->ref.ref(); }

FrameAnimation& FrameAnimation::operator=(const FrameAnimation& other) {
  if (d != other.d) {
    // The other state is referenced before the own one is released. Handles that already share a
    // state, self-assignment included, skip all this.
    other.d->ref.ref();
    if (!d->ref.deref()) delete d;
    d = other.d;
  }
  return *this;
}

FrameAnimation::~FrameAnimation() {
  if (!d->ref.deref()) delete d;
}

const QPixmap& FrameAnimation::framePixmap() const { return frameIconPixmap().pixmap(); }

const QImage& FrameAnimation::frameImage() const { return frameIconPixmap().image(); }

const IconPixmap& FrameAnimation::frameIconPixmap() const { return frame(d->currentFrame); }

int FrameAnimation::numFrames() const { return d->frameList.size(); }

int FrameAnimation::frameNumber() const { return d->currentFrame; }

const IconPixmap& FrameAnimation::frame(int n) const {
  if (n < 0 || n >= d->frameList.size()) return emptyPicture();
  return d->frameList.at(n).iconPixmap;
}

bool FrameAnimation::isNull() const { return d->frameList.isEmpty(); }

bool FrameAnimation::paused() const { return d->pausedFlag; }

void FrameAnimation::unpause() {
  // Testing before detach() keeps a call that changes nothing from splitting a shared state.
  if (d->frameList.isEmpty() || !d->pausedFlag) return;
  detach();
  d->pausedFlag = false;
  d->scheduleFrame();
}

void FrameAnimation::pause() {
  if (d->frameList.isEmpty() || d->pausedFlag) return;
  detach();
  d->pausedFlag = true;
  d->frameTimer->stop();
}

// Goes back to frame 0 without unpausing, and the loops already played still count.
void FrameAnimation::restart() {
  if (d->frameList.isEmpty()) return;
  detach();
  d->currentFrame = 0;
  if (!d->pausedFlag) d->scheduleFrame();
}

void FrameAnimation::connectUpdate(QObject* receiver, const char* member) {
  // Detaching first ties the receiver to this handle's steps rather than to those of every handle
  // sharing the state.
  detach();
  QObject::connect(d, SIGNAL(areaChanged()), receiver, member);
}

void FrameAnimation::disconnectUpdate(QObject* receiver, const char* member) {
  detach();
  QObject::disconnect(d, SIGNAL(areaChanged()), receiver, member);
}

FrameAnimation FrameAnimation::copy() const {
  FrameAnimation out;
  // The deep copy replaces the empty state that out was built with, and an unpaused copy runs on
  // its own timer from then on.
  Private* state = new Private(*d);
  state->ref.ref();
  if (!out.d->ref.deref()) delete out.d;
  out.d = state;
  return out;
}

void FrameAnimation::detach() {
  if (d->ref.loadAcquire() == 1) return;
  Private* state = new Private(*d);
  state->ref.ref();
  if (!d->ref.deref()) delete d;
  d = state;
}

void FrameAnimation::dropFirstFrame() {
  detach();
  // At least one frame always remains, so currentFrame stays a valid index.
  if (d->frameList.size() < 2) return;
  d->frameList.removeFirst();
  // A paused animation that showed its last frame keeps showing the last one.
  if (d->currentFrame >= d->frameList.size()) d->currentFrame = d->frameList.size() - 1;
  if (!d->pausedFlag) restart();
}

int FrameAnimation::timerInterval() const {
  return d->frameTimer->isActive() ? d->frameTimer->interval() : -1;
}

int FrameAnimation::loopLimit() const { return d->loopLimit; }

int FrameAnimation::frameDelay(int n) const {
  return (n >= 0 && n < d->frameList.size()) ? d->frameList.at(n).delayMs : 0;
}

int FrameAnimation::intervalFor(int delayMs) {
  const int speedPercent = 120;  // every animation plays at this speed
  // A delay of 100 gives 10000 / 120 = 83 ms. A delay of 10 gives 8 and is raised to 20, as are
  // zero and negative delays.
  return qMax(delayMs < 0 ? 0 : delayMs * 100 / speedPercent, kMinIntervalMs);
}

void FrameAnimation::setMainThread(QThread* thread) { g_mainThread = thread; }

QThread* FrameAnimation::mainThread() { return g_mainThread; }

#include "frame_animation.moc"
