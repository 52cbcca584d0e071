#include "platform/agent/auto_away.h"

namespace {

int minutesOf(const QVariant& value, int fallback) {
  if (!value.isValid()) return fallback;
  bool ok = false;
  const int minutes = value.toString().trimmed().toInt(&ok);
  return ok && minutes > 0 ? minutes : 0;
}

}  // namespace

AutoAwaySettings AutoAwaySettings::from(const std::function<QVariant(const QString&)>& option) {
  AutoAwaySettings s;
  QVariant v = option("options.status.auto-away.use-away");
  if (v.isValid()) s.useAway = v.toBool();
  v = option("options.status.auto-away.use-not-available");
  if (v.isValid()) s.useNotAvailable = v.toBool();
  s.awayMinutes = minutesOf(option("options.status.auto-away.away-after"), s.awayMinutes);
  s.notAvailableMinutes =
      minutesOf(option("options.status.auto-away.not-availible-after"), s.notAvailableMinutes);
  v = option("options.status.auto-away.message");
  if (v.isValid()) s.message = v.toString();
  return s;
}

std::optional<AutoAway::Change> AutoAway::idle(int64_t idleMs, const AutoAwaySettings& s,
                                               const Change& now) {
  if (idleMs < 0) return std::nullopt;
  // Only from a status that says the user is there: away, busy or
  // invisible chosen by the user stay as they are.
  if (automatic_ == gui::StatusOffline && now.status != gui::StatusOnline &&
      now.status != gui::StatusChatty)
    return std::nullopt;
  constexpr int64_t kMinute = 60000;
  gui::AccountStatus due = gui::StatusOffline;
  if (s.useNotAvailable && s.notAvailableMinutes > 0 && idleMs >= s.notAvailableMinutes * kMinute)
    due = gui::StatusXa;
  else if (s.useAway && s.awayMinutes > 0 && idleMs >= s.awayMinutes * kMinute)
    due = gui::StatusAway;
  if (due == automatic_) return std::nullopt;
  if (automatic_ == gui::StatusOffline) chosen_ = now;
  automatic_ = due;
  if (due == gui::StatusOffline) return chosen_;
  return Change{due, s.message};
}
