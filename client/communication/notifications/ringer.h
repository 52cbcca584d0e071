#pragma once
// Rings while something waits for an answer: the incoming-call sound at
// once and again every interval until stopped, when sounds and that
// sound's switch are on.

#include <QObject>
#include <QTimer>

class Ringer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 3000;

  explicit Ringer(QObject* parent = nullptr);

  void start();
  void stop();
  bool isRinging() const { return timer_.isActive(); }
  void setIntervalMs(int ms) { timer_.setInterval(ms); }

 private:
  void ring();

  QTimer timer_;
};
