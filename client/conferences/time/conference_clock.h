#pragma once
// The one clock every conference time rule reads (the conference's states,
// the list's periodic check, the scheduled window's tick). Tests put a
// FakeConferenceClock in its place.

#include <QDateTime>

class ConferenceClock {
 public:
  virtual ~ConferenceClock() = default;
  // The current local date-time.
  virtual QDateTime now() const = 0;

  // The clock in use: the system's unless one was installed.
  static ConferenceClock* current();
  // Installs `clock` (not owned); null puts the system's back.
  static void install(ConferenceClock* clock);
};
