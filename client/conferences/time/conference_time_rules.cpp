/*
 * Compares the times it is handed and keeps no state, so the caller decides what "now" is; only
 * the two texts also depend on the translation or the local time zone.
 */
#include "client/conferences/time/conference_time_rules.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdlib>

namespace conference_time {

bool isOnline(const QDateTime& start, const QDateTime& stop, const QDateTime& now) {
  return !(now < start.addSecs(-60)) && !(stop < now);
}

// Turns true a full second past the stop. During that second a conference is neither online nor
// finished.
bool isFinished(const QDateTime& stop, const QDateTime& now) {
  // Whole seconds, cut toward zero: 500 ms past the stop is still 0.
  return (now.msecsTo(stop) / 1000) < 0;
}

// For 10:00 to 11:00, everybody may enter from 9:45 to 11:00. At 9:30 only the owner may, and at
// 11:05 only the owner of a conference that was online at its last update.
bool allowEnter(const QDateTime& start, const QDateTime& stop, const QDateTime& now, bool onlineAtUpdate,
                bool mine) {
  if ((!(now < start.addSecs(-900)) && !(stop < now)) || isOnline(start, stop, now)) return true;
  if (!onlineAtUpdate && isFinished(stop, now)) return false;
  return mine;
}

bool isOver(const QDateTime& stop, const QDateTime& now, bool onlineAtUpdate) {
  return onlineAtUpdate ? false : isFinished(stop, now);
}

bool wasReminded(bool reminded, const QDateTime& start, const QDateTime& stop) {
  // 16 hours are 57600 seconds, so exactly 16 hours already counts.
  return reminded || start.secsTo(stop) > 57599;
}

int duration(const QDateTime& start, const QDateTime& stop) { return int(start.secsTo(stop)); }

// Goes up to the next step: 2701 seconds read "1 hour". Anything above 7200 reads "4 hours", and
// zero or less "15 minutes".
QString durationText(int d) {
  const char* text = d <= 900    ? "15 minutes"
                     : d <= 1800 ? "30 minutes"
                     : d <= 2700 ? "45 minutes"
                     : d <= 3600 ? "1 hour"
                     : d <= 7200 ? "2 hours"
                                 : "4 hours";
  return QCoreApplication::translate("Conference", text);
}

QString utcOffsetString(const QDateTime& t) {
  // The local wall-clock reading of t taken as UTC, less the instant.
  const QDateTime local = t.toLocalTime();
  QDateTime wall(local.date(), local.time(), Qt::UTC);
  const qint64 offset = local.secsTo(wall);
  if (offset == 0) return QStringLiteral("0");
  // Division cuts toward zero and the sign is added last: -12600 seconds give 3 and 30, so "-
  // 3:30".
  const qint64 h = std::llabs(offset / 3600);
  const qint64 m = std::llabs((offset % 3600) / 60);
  const QString number = m == 0 ? QString("%1").arg(h) : QString("%1:%2").arg(h).arg(m);
  return (offset > 0 ? QStringLiteral("+ ") : QStringLiteral("- ")) + number;
}

}  // namespace conference_time
