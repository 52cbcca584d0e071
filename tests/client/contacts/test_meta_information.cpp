// The signed-in user's names and record.
#include <QSignalSpy>

#include "contacts_test_support.h"
#include "client/contacts/meta_information.h"

// Sets an account and a user record on the MetaInformation singleton and reads the derived names
// back, one case at a time. A second test counts the userInfoChanged signals: a record equal to
// the stored one stays quiet, and so does a change of account.
struct NameCase {
  const char *full, *given, *middle, *family, *nick, *account;
  const char *expectFull, *expectNick;
};

class MetaNamesTest : public ContactsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MetaNamesTest, FullAndNickNames) {
  const NameCase& c = GetParam();
  gui::UserInfo info;
  info.fullName = c.full;
  info.givenName = c.given;
  info.middleName = c.middle;
  info.familyName = c.family;
  info.nick = c.nick;
  MetaInformation* meta = MetaInformation::instance();
  // The singleton keeps its state between cases, so each case sets both account and record.
  meta->setAccount(c.account);
  meta->setUserInfo(info);
  EXPECT_EQ(meta->getFullName().toStdString(), c.expectFull);
  EXPECT_EQ(meta->getNickName().toStdString(), c.expectNick);
}

// A given full name wins over its parts. Empty parts leave no extra space: "Anna", "", "Berg"
// reads "Anna Berg". With no name at all, the account up to its '@' stands in, or the whole of it
// without one.
INSTANTIATE_TEST_SUITE_P(
    Records, MetaNamesTest,
    ::testing::Values(NameCase{"", "Anna", "", "Berg", "", "anna@example.org", "Anna Berg", "anna"},
                      NameCase{"", "", "Maria", "", "", "x@y", "Maria", "x"},
                      NameCase{"", "", "", "", "", "anna@example.org", "anna", "anna"},
                      NameCase{"Dr. A", "Anna", "", "Berg", "ab", "anna@example.org", "Dr. A", "ab"},
                      NameCase{"", "", "", "", "", "plain", "plain", "plain"},
                      NameCase{"", "", "", "", "", "", "", ""}));

TEST_F(ContactsTest, TheSameRecordTwiceNotifiesOnceAndTheAccountSilently) {
  MetaInformation* meta = MetaInformation::instance();
  QSignalSpy spy(meta, &MetaInformation::userInfoChanged);
  gui::UserInfo info;
  info.nick = "n";
  info.photo = "abc";
  meta->setUserInfo(info);
  meta->setUserInfo(info);
  EXPECT_EQ(spy.size(), 1);
  info.photo = "abd";
  meta->setUserInfo(info);
  EXPECT_EQ(spy.size(), 2);
  meta->setAccount("someone@x");
  EXPECT_EQ(spy.size(), 2);
  EXPECT_EQ(meta->getAccount(), "someone@x");
}
