#include "client/app/shell/devices/repeating_timer.h"

QtRepeatingTimer::QtRepeatingTimer(QObject* parent) : RepeatingTimer(parent) {
  connect(&timer_, &QTimer::timeout, this, &RepeatingTimer::timeout);
}

void FakeRepeatingTimer::start(int intervalMs) {
  active_ = true;
  interval_ = intervalMs;
  elapsed_ = 0;
}

void FakeRepeatingTimer::advance(int ms) {
  while (active_ && interval_ > 0 && elapsed_ + ms >= interval_) {
    ms -= interval_ - elapsed_;
    elapsed_ = 0;
    emit timeout();
  }
  if (active_) elapsed_ += ms;
}
