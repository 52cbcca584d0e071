#pragma once

// A room made through the service's room administration, waited for.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/conference_service/room_admin.h"
#include "tests/platform/conference_service/qt_spin.h"

namespace service_test {

// Starts `admin`, makes `room` with its owner and members and waits for the
// answer; the failure says why the server refused.
inline ::testing::AssertionResult RoomMade(confd::RoomAdmin& admin, const QString& room, const QString& owner,
                                           const QStringList& members, int ms = 20000) {
  bool made = false, ok = false;
  QString why;
  const QMetaObject::Connection c =
      QObject::connect(&admin, &confd::RoomAdmin::roomMade, [&](const QString&, bool good, const QString& text) {
        made = true;
        ok = good;
        why = text;
      });
  admin.start();
  admin.makeRoom(room, owner, members);
  const bool answered = SpinUntil([&] { return made; }, ms);
  QObject::disconnect(c);
  if (!answered) return ::testing::AssertionFailure() << "no answer to making " << room.toStdString();
  if (!ok) return ::testing::AssertionFailure() << room.toStdString() << ": " << why.toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace service_test
