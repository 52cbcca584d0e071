#pragma once
// When a planned conference is online, may be entered, is finished or
// over, and the texts of its length and of the local offset from UTC.
// Every rule takes "now" from the caller (ConferenceClock::current()).

#include <QDateTime>
#include <QString>

namespace conference_time {

// From 60 s before the start until the stop, both ends included.
bool isOnline(const QDateTime& start, const QDateTime& stop, const QDateTime& now);
// The whole seconds from now to the stop are negative.
bool isFinished(const QDateTime& stop, const QDateTime& now);
// Everybody from 900 s before the start until the stop; the owner also
// before that, and after the end when the conference was online at its
// last update.
bool allowEnter(const QDateTime& start, const QDateTime& stop, const QDateTime& now, bool onlineAtUpdate,
                bool mine);
bool isOver(const QDateTime& stop, const QDateTime& now, bool onlineAtUpdate);
// Conferences of 16 hours or longer never raise the online reminder.
bool wasReminded(bool reminded, const QDateTime& start, const QDateTime& stop);
// Whole seconds from start to stop.
int duration(const QDateTime& start, const QDateTime& stop);
// "15 minutes" ... "4 hours", translated.
QString durationText(int seconds);
// The local offset from UTC in force at t: "0", "+ 3", "- 3:30", "+ 5:45".
QString utcOffsetString(const QDateTime& t);

}  // namespace conference_time
