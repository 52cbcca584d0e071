#pragma once
// A repeating timer behind a small interface, so tests can drive it from a
// fake clock. QtRepeatingTimer is the real one; FakeRepeatingTimer, beside
// it, fires when the test moves its clock on.

#include <QObject>
#include <QTimer>

class RepeatingTimer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void start(int intervalMs) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual int interval() const = 0;

 signals:
  void timeout();
};

class QtRepeatingTimer : public RepeatingTimer {
  Q_OBJECT

 public:
  explicit QtRepeatingTimer(QObject* parent = nullptr);
  void start(int intervalMs) override { timer_.start(intervalMs); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  int interval() const override { return timer_.interval(); }

 private:
  QTimer timer_;
};

class FakeRepeatingTimer : public RepeatingTimer {
  Q_OBJECT

 public:
  using RepeatingTimer::RepeatingTimer;
  void start(int intervalMs) override;
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  int interval() const override { return interval_; }
  // Moves the clock on by `ms`, firing once per interval that ends in it.
  void advance(int ms);

 private:
  bool active_ = false;
  int interval_ = 0;
  // Time since the last start or tick.
  int elapsed_ = 0;
};
