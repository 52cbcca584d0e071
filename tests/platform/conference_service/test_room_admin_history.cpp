// The history a conference room keeps as the service makes it, on prosody
// and on ejabberd: the owner's form, read back, holds the service's number
// of texts wherever the server offers the field.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "platform/conference_service/room_admin.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/conference_service/qt_spin.h"
#include "tests/platform/conference_service/room_made.h"

namespace {

using service_test::QtApp;
using service_test::RoomMade;
using service_test::SpinUntil;

// Starts a real XMPP server, makes a room on it through confd::RoomAdmin, then asks for the
// owner's form and reads the history length out of it. The test parameter decides which of the two
// server fixtures SetUp starts and where the account's port and CA file come from; the other
// fixture stays idle. The test body completes that account with a history length before it builds
// a RoomAdmin from it. The form arrives through a callback, so the test spins until the callback
// has set its flag.
const QString kOwner = QStringLiteral("http://jabber.org/protocol/muc#owner");

class RoomAdminHistory : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::map<std::string, std::string> accounts = {{"alice", "pw"}, {"service", "spw"}};
    if (GetParam() == "prosody") {
      prosody.EnableDefaultRooms();
      ASSERT_TRUE(prosody.Start(accounts));
      account.port = prosody.port();
      account.caFile = QString::fromStdString(prosody.ca_file());
    } else {
      ASSERT_TRUE(ejabberd.Start(accounts));
      account.port = ejabberd.port();
      account.caFile = QString::fromStdString(ejabberd.ca_file());
    }
    account.domain = "localhost";
    account.user = "service";
    account.password = "spw";
  }
  void TearDown() override {
    if (HasFailure())
      std::printf("%s\n", GetParam() == "prosody" ? prosody.Log().c_str() : ejabberd.Log().c_str());
  }

  xmpp_test::ProsodyServer prosody;
  xmpp_test::EjabberdServer ejabberd;
  confd::RoomAdmin::Account account;
};

// The parameter itself becomes the test's name suffix, so a value added here may hold only
// letters, digits and underscores, and must be unique.
INSTANTIATE_TEST_SUITE_P(Servers, RoomAdminHistory, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_P(RoomAdminHistory, TheRoomKeepsTheServicesNumberOfTexts) {
  QtApp();
  // Two different numbers, so that a server's fixed default cannot satisfy both passes. The number
  // is also part of the room's name, keep200 and then keep35, which gives each pass a new room.
  for (int history : {200, 35}) {
    SCOPED_TRACE(history);
    const QString room = QStringLiteral("keep%1@conference.localhost").arg(history);
    account.historyLength = history;
    confd::RoomAdmin admin(account);
    ASSERT_TRUE(RoomMade(admin, room, "alice@localhost", {"alice@localhost"}));

    bool answered = false;
    QString fields, kept;
    admin.request(room, "get", QStringLiteral("<query xmlns='%1'/>").arg(kOwner),
                  [&](const confd::Element* answer) {
                    answered = true;
                    const confd::Element* query = answer ? answer->child("query", kOwner) : nullptr;
                    const confd::Element* form =
                        query ? query->child("x", "jabber:x:data") : nullptr;
                    // The flag is already set here, so an answer without a form ends the wait at
                    // once, and the empty fields string fails the assertion below instead of a
                    // timeout.
                    if (!form) return;
                    for (const confd::Element& f : form->children) {
                      const QString var = f.attribute("var");
                      // The space closes each name, so the later search for the field name with a
                      // space after it cannot match a longer name that merely begins the same way.
                      fields += var + ' ';
                      const confd::Element* value = f.child("value");
                      if (var == "muc#roomconfig_historylength" && value) kept = value->text;
                    }
                  });
    ASSERT_TRUE(SpinUntil([&] { return answered; }, 20000));
    std::printf("%s offers: %s\n", GetParam().c_str(), qPrintable(fields));
    ASSERT_FALSE(fields.isEmpty()) << "the owner's form is read";
    // Prosody offers the field; ejabberd has none and keeps its server-wide
    // number.
    if (fields.contains("muc#roomconfig_historylength "))
      EXPECT_EQ(QString::number(history), kept);
    else
      EXPECT_NE("prosody", GetParam());
  }
}

}  // namespace
