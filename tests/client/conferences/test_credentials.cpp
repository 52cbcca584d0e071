// New conferences' credentials: nine-digit identifiers and eight-digit
// passwords from the system's random source, never twice in a row.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "client/app/agent_options.h"
#include "client/conferences/credentials/credentials_controller.h"

namespace {

TEST(Credentials, DigitsAndFormOfNewCredentials) {
  const QRegularExpression jid("^agnt[1-9][0-9]{8}\\.conf@example\\.org$");
  const QRegularExpression password("^[1-9][0-9]{7}$");
  QSet<QString> jids, passwords;
  QSet<QChar> firstDigits;
  for (int i = 0; i < 2000; ++i) {
    const QString j = CredentialsController::conferenceJid(".conf", "example.org");
    const QString p = CredentialsController::conferencePassword();
    ASSERT_TRUE(jid.match(j).hasMatch()) << j.toStdString();
    ASSERT_TRUE(password.match(p).hasMatch()) << p.toStdString();
    jids << j;
    passwords << p;
    firstDigits << p[0];
  }
  // Two in one millisecond differ (a clock-seeded generator gave one).
  EXPECT_GE(jids.size(), 1999);
  EXPECT_GE(passwords.size(), 1990);
  EXPECT_EQ(9, firstDigits.size());
  EXPECT_EQ("agnt", CredentialsController::conferenceJid("", "d").left(4));
  EXPECT_TRUE(CredentialsController::conferenceJid("", "d").endsWith("@d"));
  EXPECT_TRUE(CredentialsController::instance()->getCredential(2).isEmpty());
}

// A new conference's address carries the stored suffix and the account's
// domain; its password is a fresh one each time.
TEST(Credentials, TheConferenceAddressTakesTheStoredSuffixAndDomain) {
  AgentOptions::instance()->updateOption("options.conference.jid_suffix", ".meet");
  AgentOptions::instance()->updateOption("connection.domain", "example.net");
  CredentialsController* c = CredentialsController::instance();
  const QString jid = c->getCredential(CredentialsController::CONFERENCE_JID);
  EXPECT_TRUE(QRegularExpression("^agnt[1-9][0-9]{8}\\.meet@example\\.net$").match(jid).hasMatch())
      << jid.toStdString();
  const QString a = c->getCredential(CredentialsController::CONFERENCE_PASSWORD);
  const QString b = c->getCredential(CredentialsController::CONFERENCE_PASSWORD);
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]{7}$").match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
}

}  // namespace
