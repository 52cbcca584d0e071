#pragma once
// Automatic away: after the user has been idle for the statuses page's
// minutes the own status becomes away, then not available, with the page's
// message; input brings back the status and text the user had chosen.

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

#include "client/app/agent/gui_records.h"

struct AutoAwaySettings {
  bool useAway = true;
  int awayMinutes = 10;
  bool useNotAvailable = true;
  int notAvailableMinutes = 30;
  QString message = QStringLiteral("Auto status");

  // From the option values (a minute count that is not a whole number above
  // 0 turns its step off).
  static AutoAwaySettings from(const std::function<QVariant(const QString&)>& option);
};

class AutoAway {
 public:
  struct Change {
    gui::AccountStatus status;
    QString text;
    bool operator==(const Change& o) const { return status == o.status && text == o.text; }
  };

  // The user set a status: an automatic one is over.
  void userChose() { automatic_ = gui::StatusOffline; }
  // The idle time read now (-1: unknown) with the status in force: the
  // status to set, if any.
  std::optional<Change> idle(int64_t idleMs, const AutoAwaySettings& settings, const Change& now);
  // The status set automatically, or StatusOffline when none.
  gui::AccountStatus automatic() const { return automatic_; }

 private:
  Change chosen_{gui::StatusOffline, QString()};
  gui::AccountStatus automatic_ = gui::StatusOffline;
};
