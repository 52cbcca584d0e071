// The conferences' accounts made and removed through the server's
// administration commands, on prosody and on ejabberd: an account the
// service made signs in with the password it keeps, a second make keeps it,
// a user's account of that name is found taken and left alone, a removed
// account no longer signs in, and a server that refuses the commands (the
// service no administrator there) gives an error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/conference_service/account_admin.h"
#include "platform/conference_service/conference_accounts.h"
#include "platform/conference_service/room_admin.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/conference_service/qt_spin.h"
#include "tests/support/temp_folder.h"

namespace {

using confd::ConferenceAccounts;
using Outcome = ConferenceAccounts::Outcome;
using service_test::SpinUntil;

const char* const kUsersOwn = "theUsersOwn1";

class ConferenceAccountsOnServers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    service_test::QtApp();
    const std::map<std::string, std::string> users = {
        {"conference", "servicePw1"}, {"demo1", kUsersOwn}, {"plain", "plainPw1"}};
    if (GetParam() == "prosody") {
      prosody.EnableAdminCommands("conference");
      ASSERT_TRUE(prosody.Start(users));
      port = prosody.port();
      ca = prosody.ca_file();
    } else {
      ejabberd.EnableAdminCommands("conference");
      ASSERT_TRUE(ejabberd.Start(users));
      port = ejabberd.port();
      ca = ejabberd.ca_file();
    }
    ASSERT_EQ(0, ::mkdir((folder.path() + "/conferences").c_str(), 0700));
  }
  void TearDown() override {
    if (HasFailure())
      std::printf("%s\n", GetParam() == "prosody" ? prosody.Log().c_str() : ejabberd.Log().c_str());
  }

  // The service's side, signed in as `user`.
  void Connect(const std::string& user, const std::string& password) {
    confd::RoomAdmin::Account a;
    a.port = port;
    a.domain = "localhost";
    a.user = QString::fromStdString(user);
    a.password = QString::fromStdString(password);
    a.caFile = QString::fromStdString(ca);
    connection = std::make_unique<confd::RoomAdmin>(a);
    admin = std::make_unique<confd::AccountAdmin>(connection.get(), "localhost");
    accounts =
        std::make_unique<ConferenceAccounts>(folder.path(), admin.get(), [this] { return next; });
    connection->start();
  }

  Outcome Make(const QString& id, std::string* error) {
    bool done = false;
    Outcome outcome = Outcome::Failed;
    accounts->Make(id,
                   [&](Outcome o, const std::string& e) { done = true, outcome = o, *error = e; });
    EXPECT_TRUE(SpinUntil([&] { return done; }, 30000)) << "no outcome for " << id.toStdString();
    return outcome;
  }
  bool Remove(const QString& id, std::string* error) {
    bool done = false, ok = false;
    accounts->Remove(id, [&](bool k, const std::string& e) { done = true, ok = k, *error = e; });
    EXPECT_TRUE(SpinUntil([&] { return done; }, 30000)) << "no outcome for " << id.toStdString();
    return ok;
  }

  // An independent client's sign-in: "signed in" or "refused".
  std::string SignIn(const std::string& user, const QString& password) {
    const std::string script = std::string(getenv("LC_SOURCE_DIR")) +
                               "/tests/platform/conference_service/slixmpp_sign_in.py";
    // The password through standard input, not the command line.
    const std::string secret = folder.path() + "/sign-in-password";
    std::ofstream(secret) << password.toStdString() << "\n";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + user +
                                "@localhost/check' " + std::to_string(port) + " '" + ca + "' < '" +
                                secret + "' 2>>'" + folder.path() + "/sign-in.err'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  bool HasPasswordFile(const QString& id) {
    struct stat st {};
    return ::stat((folder.path() + "/conferences/" + id.toStdString() + ".password").c_str(),
                  &st) == 0;
  }

  xmpp_test::ProsodyServer prosody;
  xmpp_test::EjabberdServer ejabberd;
  uint16_t port = 0;
  std::string ca;
  TempFolder folder;
  QString next = "A1b2C3d4E5f6G7h8J9k0";
  std::unique_ptr<confd::RoomAdmin> connection;
  std::unique_ptr<confd::AccountAdmin> admin;
  std::unique_ptr<ConferenceAccounts> accounts;
};

TEST_P(ConferenceAccountsOnServers, OnlyTheServicesOwnAccountsAreMadeKeptAndRemoved) {
  Connect("conference", "servicePw1");
  std::string error;
  ASSERT_EQ(Outcome::Made, Make("700800900", &error)) << error;
  const QString password = accounts->Password("700800900");
  EXPECT_EQ(next, password);
  struct stat st {};
  ASSERT_EQ(0, ::stat((folder.path() + "/conferences/700800900.password").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ("signed in", SignIn("700800900", password));

  // Made again (the service restarted, a conference on record): the same.
  next = "Z9y8X7w6V5u4T3s2R1q0";
  EXPECT_EQ(Outcome::Kept, Make("700800900", &error)) << error;
  EXPECT_EQ(password, accounts->Password("700800900"));
  EXPECT_EQ("signed in", SignIn("700800900", password));

  // A user's account and the service's own are taken, and stay as they were.
  for (auto owner :
       {std::make_pair("demo1", kUsersOwn), std::make_pair("conference", "servicePw1")}) {
    SCOPED_TRACE(owner.first);
    EXPECT_EQ(Outcome::Taken, Make(owner.first, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(HasPasswordFile(owner.first));
    EXPECT_TRUE(Remove(owner.first, &error)) << error;
    EXPECT_EQ("signed in", SignIn(owner.first, owner.second));
    EXPECT_EQ("refused", SignIn(owner.first, next));
  }

  EXPECT_TRUE(Remove("700800900", &error)) << error;
  EXPECT_FALSE(HasPasswordFile("700800900"));
  EXPECT_TRUE(accounts->Password("700800900").isEmpty());
  EXPECT_EQ("refused", SignIn("700800900", password));
  // Its name is free again.
  EXPECT_EQ(Outcome::Made, Make("700800900", &error)) << error;
  EXPECT_EQ("signed in", SignIn("700800900", next));
}

TEST_P(ConferenceAccountsOnServers, CommandsTheServerRefusesAreErrors) {
  Connect("plain", "plainPw1");
  std::string error;
  EXPECT_EQ(Outcome::Failed, Make("700800901", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(HasPasswordFile("700800901"));
  EXPECT_EQ("refused", SignIn("700800901", next));

  // A password held for a user's account is no licence to delete it.
  { std::ofstream(folder.path() + "/conferences/demo1.password") << "theUsersOwn1\n"; }
  EXPECT_FALSE(Remove("demo1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(HasPasswordFile("demo1"));
  EXPECT_EQ("signed in", SignIn("demo1", kUsersOwn));
}

INSTANTIATE_TEST_SUITE_P(Servers, ConferenceAccountsOnServers,
                         ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
