// The flat contact model: which records become rows, roles, changes and
// the signals each change emits, groups and counts.
#include <QSignalSpy>

#include "contacts_test_support.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_filters.h"
#include "client/contacts/roster_list_model.h"

using feed::contact;

// Lets the tests name roles and contacts by text, so they depend neither on role numbers nor on
// the row a contact happens to occupy.
class RosterListModelTest : public ContactsTest {
 protected:
  // key() searches the role table backwards, from name to number. A name it doesn't hold yields 0,
  // which is Qt::DisplayRole, so a misspelt role reads the group rather than an invalid value.
  QVariant role(RosterListModel& m, int row, const char* name) {
    return m.data(m.index(row, 0), m.roleNames().key(name));
  }
  // Returns -1 for a contact without a row, which the tests also use to show that one is hidden.
  int rowOf(RosterListModel& m, const QString& jid) {
    for (int i = 0; i < m.rowCount(); ++i)
      if (role(m, i, "jid").toString() == jid) return i;
    return -1;
  }
};

// Of the eight records three become rows: Carl in group A, then Adam and Zoe in group B. Adam is
// offline and Zoe online, yet Adam comes first, because this model sorts by group and name only;
// status order is the proxy's work.
TEST_F(RosterListModelTest, OnlyListedVisibleContactsBecomeRowsSortedByGroupThenName) {
  // The account is set before the list so that the user's own record can be recognised and left
  // out.
  MetaInformation::instance()->setAccount("me@example.org");
  gui::ContactInfo removed = contact("gone@example.org", "Gone", "A", 1);
  removed.itemState = 3;
  gui::ContactInfo notInList = contact("hit@example.org", "Hit", "A", 1);
  notInList.inList = false;
  RosterListModel m;
  m.setContactList({contact("z@example.org", "Zoe", "B", 1), contact("a@example.org", "Adam", "B", 0),
                    contact("room(conf.plv)@example.org", "Room", "A", 1),
                    contact("svc(u.plv)@example.org", "Svc", "A", 1), contact("me@example.org", "Me", "A", 1),
                    removed, notInList, contact("c@example.org", "Carl", "A", 2)});
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(role(m, 0, "jid").toString(), "c@example.org");
  EXPECT_EQ(role(m, 1, "jid").toString(), "a@example.org");
  EXPECT_EQ(role(m, 2, "jid").toString(), "z@example.org");
  // Hidden ones stay known as records.
  EXPECT_EQ(m.getContact("room(conf.plv)@example.org").name, "Room");

  // A hidden contact never becomes a row through a change either; one not
  // in the list does.
  m.updateContact(contact("room(conf.plv)@example.org", "Room 2", "A", 1));
  // The same record got no row from setContactList() above. Through updateContact() it does get
  // one, taking the count from 3 to 4, while the room stays hidden on both paths.
  m.updateContact(notInList);
  EXPECT_EQ(m.rowCount(), 4);
  EXPECT_GE(rowOf(m, "hit@example.org"), 0);
  EXPECT_EQ(rowOf(m, "room(conf.plv)@example.org"), -1);
}

// An empty name falls back to the address up to its '@', or to the whole address if it has none;
// the domain is then empty. Status 2 counts as active, 8 as inactive.
TEST_F(RosterListModelTest, RolesOfARow) {
  RosterListModel m;
  m.setContactList({contact("anna@example.org", "", "Work", 2), contact("plain", "", "Work", 8)});
  const int anna = rowOf(m, "anna@example.org");
  const int plain = rowOf(m, "plain");
  EXPECT_EQ(role(m, anna, "name").toString(), "anna");
  EXPECT_EQ(role(m, anna, "domain").toString(), "example.org");
  EXPECT_EQ(role(m, plain, "name").toString(), "plain");
  EXPECT_EQ(role(m, plain, "domain").toString(), "");
  EXPECT_TRUE(role(m, anna, "contact_status_is_active").toBool());
  EXPECT_FALSE(role(m, plain, "contact_status_is_active").toBool());
  EXPECT_EQ(m.data(m.index(anna, 0), Qt::DisplayRole).toString(), "Work");
  // "account" is a declared role without a value. Were it missing from the table, the lookup would
  // fall back to the display role and return the valid text "Work".
  EXPECT_FALSE(role(m, anna, "account").isValid());
  EXPECT_FALSE(m.data(m.index(anna, 0), 999).isValid());
  EXPECT_FALSE(m.index(5, 0).isValid());
  EXPECT_FALSE(m.index(0, 1).isValid());
  // The table's sixteen roles and the contact's status text.
  EXPECT_EQ(m.roleNames().size(), 17);
  EXPECT_EQ(role(m, anna, "status_text").toString(), "");
  // Picture addresses stay the same while the picture does.
  EXPECT_EQ(role(m, anna, "avatar_url").toString(), role(m, anna, "avatar_url").toString());
  // The '@' inside the address is written as %40, which keeps it apart from the literal '@' signs
  // that follow it.
  EXPECT_TRUE(role(m, anna, "avatar_url").toString().startsWith("image://avatars/anna%40example.org@-@-@"));
}

TEST_F(RosterListModelTest, EveryStatusPictureExistsInTheResources) {
  RosterListModel m;
  gui::RosterStruct all;
  for (int s = 0; s <= 10; ++s) all << contact(QString("s%1@x").arg(s), QString("S%1").arg(s), "G", s);
  m.setContactList(all);
  for (int row = 0; row < m.rowCount(); ++row) {
    const QString url = role(m, row, "status_img").toString();
    ASSERT_TRUE(url.startsWith("qrc:")) << url.toStdString();
    // Dropping the three letters "qrc" leaves a path that begins with ":/", the form in which
    // QFile opens resources.
    EXPECT_TRUE(QFile::exists(url.mid(3))) << url.toStdString();
  }
}

TEST_F(RosterListModelTest, AChangeEmitsOnlyTheRolesThatChanged) {
  RosterListModel m;
  m.setContactList({contact("a@x", "Anna", "G", 1), contact("b@x", "Ben", "G", 1)});
  // The spies start after the list is loaded, so that only the single changes below are counted.
  QSignalSpy changed(&m, &RosterListModel::dataChanged);
  QSignalSpy sorting(&m, &RosterListModel::requireSorting);
  QSignalSpy counts(&m, &RosterListModel::countChanged);
  QSignalSpy resets(&m, &RosterListModel::modelReset);

  // Only the status differs, so views are told of one role. It still asks for sorting and a new
  // count for group G, as both depend on the status.
  m.updateContact(contact("a@x", "Anna", "G", 0));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{RosterListModel::StatusRole});
  EXPECT_EQ(sorting.size(), 1);
  ASSERT_EQ(counts.size(), 1);
  EXPECT_EQ(counts.at(0).at(0).toString(), "G");

  // Equal under the record comparison: stored, nothing emitted.
  gui::ContactInfo same = contact("a@x", "Anna", "G", 0);
  // advanceStatus takes no part in the comparison, but the new value must still be stored, or
  // getContact() would return an old one.
  same.advanceStatus = 11;
  m.updateContact(same);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(m.getContact("a@x").advanceStatus, 11);

  // Group move: both groups' counts.
  counts.clear();
  m.updateContact(contact("a@x", "Anna", "H", 0));
  EXPECT_EQ(changed.last().at(2).value<QVector<int>>(), QVector<int>{RosterListModel::GroupRole});
  ASSERT_EQ(counts.size(), 2);
  // The new group is announced first, then the one left behind.
  EXPECT_EQ(counts.at(0).at(0).toString(), "H");
  EXPECT_EQ(counts.at(1).at(0).toString(), "G");

  // Removal by item state 3 and a new contact by insertion.
  gui::ContactInfo gone = contact("b@x", "Ben", "G", 1);
  // Item state 3 marks a removal that arrives as an ordinary update. One contact leaves and one
  // joins, so the count is 2 again, and no reset may occur, since it would cost views their
  // selection and scroll position.
  gone.itemState = 3;
  m.updateContact(gone);
  m.updateContact(contact("c@x", "Cleo", "G", 1));
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_FALSE(m.isExist("b@x"));
  EXPECT_TRUE(m.isExist("c@x"));
  EXPECT_EQ(resets.size(), 0);
}

// The empty name means different things to the two counters: getGroupOnlineCount("") covers the
// whole list (A and C, so 2), while getGroupTotalCount("") counts just the contacts without a
// group (C, so 1).
TEST_F(RosterListModelTest, GroupCountsAndCollapsedRuns) {
  RosterListModel m;
  m.setContactList({contact("a@x", "A", "One", 1), contact("b@x", "B", "One", 0), contact("c@x", "C", "", 1),
                    contact("d@x", "D", "Two", 9)});
  EXPECT_EQ(m.getGroupOnlineCount("One"), 1);
  EXPECT_EQ(m.getGroupOnlineCount(""), 2);
  EXPECT_EQ(m.getGroupTotalCount(""), 1);
  EXPECT_EQ(m.getGroupTotalCount("One"), 2);
  EXPECT_EQ(m.getOnlineCount(), 2);
  EXPECT_EQ(m.groupList(), (QStringList{"", "One", "Two"}));

  // Rows of one group that do not stand together: one signal per run.
  m.updateContact(contact("e@x", "E", "One", 1));
  QSignalSpy changed(&m, &RosterListModel::dataChanged);
  // The late contact E stands apart from A and B, so group One forms two runs and each switch
  // emits two signals. Repeating the current state emits none, which gives 2, 2 and then 4.
  m.setGroupVisible("One", false);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_FALSE(m.isGroupVisible("One"));
  m.setGroupVisible("One", false);
  EXPECT_EQ(changed.size(), 2);
  m.setGroupVisible("One", true);
  EXPECT_EQ(changed.size(), 4);
}

// Five records give three rows: the one without an address is dropped, and of the two with the
// same address the later replaces the earlier. Markup and a name of 10000 characters come back
// from the model unchanged, neither escaped nor cut.
TEST_F(RosterListModelTest, BadRecordsAreShownSafelyOrLeftOutWithALogLine) {
  RosterListModel m;
  const QString longName(10000, QChar('x'));
  m.setContactList({contact("", "No address", "G", 1), contact("dup@x", "First", "G", 1),
                    contact("dup@x", "Second", "G", 2), contact("html@x", "<b>bold</b><img src=x>", "G", 1),
                    contact("long@x", longName, "Unknown group \u2603", 1)});
  EXPECT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.getContact("dup@x").name, "Second");
  EXPECT_EQ(role(m, rowOf(m, "html@x"), "name").toString(), "<b>bold</b><img src=x>");
  EXPECT_EQ(role(m, rowOf(m, "long@x"), "name").toString().size(), 10000);
  const QString log = warningLines().join("\n");
  EXPECT_TRUE(log.contains("without an address")) << log.toStdString();
  EXPECT_TRUE(log.contains("listed twice")) << log.toStdString();
  m.updateContact(contact("", "Still none", "G", 1));
  EXPECT_EQ(m.rowCount(), 3);
}

TEST_F(RosterListModelTest, GetContactFallsBackToTheCompleteListThenToAFreshRecord) {
  RosterListModel m;
  gui::ContactInfo off = contact("off@x", "Off", "G", 1);
  off.inList = false;
  m.setContactList({off});
  EXPECT_EQ(m.getContact("off@x").name, "Off");
  // An unknown address yields a made-up record rather than an empty one, and its inList is true.
  // That flag alone therefore doesn't tell a known contact from an unknown one.
  const gui::ContactInfo fresh = m.getContact("nobody@example.org");
  EXPECT_EQ(fresh.name, "nobody");
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(fresh.advanceStatus, 10);
  EXPECT_TRUE(fresh.inList);
}

struct SearchCase {
  const char* text;
  bool accepted;
};

class SearchFilterTest : public ContactsTest, public ::testing::WithParamInterface<SearchCase> {};

// Each typed word must begin some word of the name, in any case of letters. "an be" fits Anna
// Berg; "an x" fails on its second word, "erg" because it starts inside a word, and "example"
// because it occurs only in the address.
TEST_P(SearchFilterTest, WordsBeginNameWords) {
  const gui::ContactInfo anna = contact("anna@example.org", "Anna Berg", "G", 1);
  EXPECT_EQ(SearchFilter(GetParam().text).check(anna), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, SearchFilterTest,
                         ::testing::Values(SearchCase{"an", true}, SearchCase{"an be", true},
                                           SearchCase{"BERG", true}, SearchCase{"", true},
                                           SearchCase{"an x", false}, SearchCase{"erg", false},
                                           SearchCase{"example", false}));

// A combination without filters accepts every contact; otherwise all held filters must agree.
// Status 6 still passes as online and 7 does not, and group names are compared with their case, so
// "work" is not "Work".
TEST_F(ContactsTest, ComboFiltersCheckEveryHeldFilterAndCloneDeeply) {
  ComboFilter empty;
  EXPECT_TRUE(empty.check(contact("a@x", "A", "G", 0)));
  ComboFilter combo;
  combo.addFilter(new OnlineFilter);
  combo.addFilter(new GroupFilter("Work"));
  EXPECT_TRUE(combo.check(contact("a@x", "A", "Work", 6)));
  EXPECT_FALSE(combo.check(contact("a@x", "A", "Work", 7)));
  EXPECT_FALSE(combo.check(contact("a@x", "A", "work", 1)));
  // clone() returns a plain pointer that the caller must delete. The copy still refuses group
  // Home, so it carries the held filters too.
  std::unique_ptr<RosterFilter> copy(combo.clone());
  EXPECT_TRUE(copy->check(contact("a@x", "A", "Work", 1)));
  EXPECT_FALSE(copy->check(contact("a@x", "A", "Home", 1)));
}
