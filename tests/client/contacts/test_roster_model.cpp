// The contact list proxy: grouping and order of a large roster, the
// filters, presence changes without a rebuild, server search and groups.
#include <QSignalSpy>

#include "contacts_test_support.h"
#include "client/app/agent_proxy_options.h"
#include "client/contacts/roster_filters.h"
#include "client/contacts/roster_list_model.h"
#include "client/contacts/roster_model.h"

using feed::contact;

namespace {

// A plain copy of one shown row, which stays valid after the model changes, so lists from before
// and after an update can be compared.
struct Row {
  QString group, jid, name;
  int status;
};

// Reads through the proxy, so the result has the order and filtering that a view would see.
QList<Row> rows(RosterModel* m) {
  QList<Row> out;
  const auto names = m->roleNames();
  for (int i = 0; i < m->rowCount(); ++i) {
    const QModelIndex at = m->index(i, 0);
    out << Row{at.data(names.key("group")).toString(), at.data(names.key("jid")).toString(),
               at.data(names.key("name")).toString(), at.data(names.key("contact_status")).toInt()};
  }
  return out;
}

// Active before inactive within a group, then by name.
bool inOrder(const Row& a, const Row& b, bool byGroup) {
  if (byGroup && a.group != b.group) return a.group < b.group;
  const bool ai = roster::isInactiveStatus(a.status), bi = roster::isInactiveStatus(b.status);
  if (ai != bi) return !ai;
  // Equal names pass, as either order of two such contacts is right.
  return a.name <= b.name;
}

// Qt signals are public functions, so the test can emit the agent's signal itself and the model
// reacts as it would to a real option change.
void emitOption(ContactsAgent* agent, const QString& key, const QVariant& value) {
  emit agent->optionChanged(key, value);
}

}  // namespace

// The model and the proxy options are singletons that outlive a test. Offline contacts are
// therefore switched on before and after each one, and every test loads its own list with
// setModel().
class RosterModelTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    AgentProxyOptions::instance()->setShowOfflineContacts(true);
    model = RosterModel::instance();
  }
  void TearDown() override {
    AgentProxyOptions::instance()->setShowOfflineContacts(true);
    ContactsTest::TearDown();
  }
  RosterModel* model = nullptr;
};

TEST_F(RosterModelTest, FiveHundredContactsAreGroupedAndSorted) {
  model->setModel("me@example.org", feed::roster(500, 20));
  const QList<Row> shown = rows(model);
  ASSERT_EQ(shown.size(), 500);
  QStringList groups;
  // Counts runs, not distinct names: a group split in two places would be added twice and push the
  // number above 20.
  for (const Row& r : shown)
    if (groups.isEmpty() || groups.last() != r.group) groups << r.group;
  EXPECT_EQ(groups.size(), 20) << "each group forms one run";
  for (int i = 1; i < shown.size(); ++i)
    ASSERT_TRUE(inOrder(shown.at(i - 1), shown.at(i), true))
        << shown.at(i - 1).name.toStdString() << " before " << shown.at(i).name.toStdString();
  EXPECT_EQ(model->getGroupList().size(), 20);
  EXPECT_EQ(model->getTotalCount(), 500);

  // Without groups, online before offline across the whole list.
  emitOption(agent, "options.ui.roster.show.hidden-contacts-group", true);
  // With this option on, the list is flat, so inOrder() ignores the group and compares activity
  // and name across all contacts.
  const QList<Row> flat = rows(model);
  for (int i = 1; i < flat.size(); ++i) ASSERT_TRUE(inOrder(flat.at(i - 1), flat.at(i), false));
  emitOption(agent, "options.ui.roster.show.hidden-contacts-group", false);
}

TEST_F(RosterModelTest, APresenceChangeMovesOneContactWithoutAReset) {
  model->setModel("me@example.org", feed::roster(500, 20));
  const QList<Row> before = rows(model);
  // An offline contact of the first group goes online.
  Row target;
  // The loop doesn't stop at a match, so the last contact of the group with status 0 is taken.
  // Going online, it has to pass the other offline ones and really move.
  for (const Row& r : before)
    if (r.group == "Group 01" && r.status == 0) target = r;
  ASSERT_FALSE(target.jid.isEmpty());

  // Both layers are watched, since a reset of the source model would also rebuild whatever is
  // shown through the proxy.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy sourceResets(model->mainModel(), &QAbstractItemModel::modelReset);
  gui::ContactInfo changed = contact(target.jid, target.name, target.group, 1);
  model->updateModel("me@example.org", {changed});

  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(sourceResets.size(), 0);
  QList<Row> after = rows(model);
  ASSERT_EQ(after.size(), 500);
  int moved = -1;
  for (int i = 0; i < after.size(); ++i)
    if (after.at(i).jid == target.jid) moved = i;
  EXPECT_EQ(after.at(moved).status, 1);
  // Everything else keeps its relative order.
  QStringList rest, restBefore;
  // The moved contact is left out of both lists, so they are equal only if no other contact
  // changed places.
  for (const Row& r : after)
    if (r.jid != target.jid) rest << r.jid;
  for (const Row& r : before)
    if (r.jid != target.jid) restBefore << r.jid;
  EXPECT_EQ(rest, restBefore);
  for (int i = 1; i < after.size(); ++i) ASSERT_TRUE(inOrder(after.at(i - 1), after.at(i), true));
  // The communication window hears of it.
  ASSERT_FALSE(communications.updates.isEmpty());
  EXPECT_EQ(communications.updates.last().jid, target.jid);
}

// "berg" fits Anna, Boris and Dan, so 3 rows. Hiding offline contacts drops Boris (status 0),
// leaving 2. Clearing the text lets Clara match again, but her status 7 counts as offline, so 2
// remain until offline contacts are shown again.
TEST_F(RosterModelTest, OfflineAndSearchFiltersAct) {
  model->setModel("me@example.org",
                  {contact("anna@x", "Anna Berg", "G", 1), contact("boris@x", "Boris Berg", "G", 0),
                   contact("clara@x", "Clara Dorn", "G", 7), contact("dan@x", "Dan Berg", "H", 2)});
  EXPECT_EQ(model->rowCount(), 4) << "no filter before the first search";
  model->setSearch("berg");
  EXPECT_EQ(model->rowCount(), 3);
  AgentProxyOptions::instance()->setShowOfflineContacts(false);
  // The option is changed first and the model told afterwards, so that it filters by the new
  // value.
  model->showOfflineContactsChanged();
  EXPECT_EQ(model->rowCount(), 2);
  model->setSearch("");
  EXPECT_EQ(model->rowCount(), 2) << "offline ones stay hidden with an empty text";
  AgentProxyOptions::instance()->setShowOfflineContacts(true);
  model->showOfflineContactsChanged();
  EXPECT_EQ(model->rowCount(), 4);
}

TEST_F(RosterModelTest, TypingSendsOneServerSearchAfterThePause) {
  model->setModel("me@example.org", {contact("anna@x", "Anna", "G", 1)});
  QSignalSpy searchChanged(model, &RosterModel::searchChanged);
  model->setSearch("a");
  model->setSearch("an");
  model->setSearch("ann");
  model->setSearch("ann");
  // Four calls but three different texts: the repeated "ann" emits nothing. The local filter
  // follows each change at once, whereas the server request waits for the pause and carries the
  // last text alone.
  EXPECT_EQ(searchChanged.size(), 3);
  EXPECT_TRUE(agent->named("searchContacts").isEmpty());
  spin(800, [&] { return !agent->named("searchContacts").isEmpty(); });
  ASSERT_EQ(agent->named("searchContacts").size(), 1);
  EXPECT_EQ(agent->named("searchContacts").first(),
            (AgentCall{"searchContacts", {"me@example.org", "ann", "false"}}));

  // Hits not in the list show in the search model; the form's answers do not.
  gui::SearchContactInfo hit;
  hit.account = "annika@y";
  hit.fullName = "Annika";
  gui::SearchContactInfo listed = hit;
  listed.account = "anna@x";
  listed.inList = true;
  // The contact already in the list is skipped, so one of the two answers becomes a row.
  emit agent->notifySearchResult("me@example.org", {hit, listed});
  ASSERT_EQ(model->getSearchModel()->rowCount(), 1);
  EXPECT_FALSE(model->getSearchModel()->getContact("annika@y").inList);
  gui::SearchContactInfo fromForm = hit;
  fromForm.fromSearchWindow = true;
  emit agent->notifySearchResult("me@example.org", {fromForm});
  EXPECT_EQ(model->getSearchModel()->rowCount(), 1);
  // An empty answer is a result too, and it clears the earlier hits.
  emit agent->notifySearchResult("me@example.org", {});
  EXPECT_EQ(model->getSearchModel()->rowCount(), 0);

  // The log still holds the request for "ann" and must be emptied, or the check below would find
  // that one. An empty text sends no request even after the pause has passed.
  agent->clearLog();
  model->setSearch("");
  spin(700);
  EXPECT_TRUE(agent->named("searchContacts").isEmpty());
}

TEST_F(RosterModelTest, ARemovedContactMatchingTheSearchBecomesAHit) {
  model->setModel("me@example.org", {contact("anna@x", "Anna", "G", 1), contact("ben@x", "Ben", "G", 1)});
  model->setSearch("ann");
  // The removal comes in as an update with item state 3. Because Anna fits the current search
  // "ann", she moves to the search model, where her record is marked as not in the list.
  gui::ContactInfo gone = contact("anna@x", "Anna", "G", 1);
  gone.itemState = 3;
  model->updateModel("me@example.org", {gone});
  EXPECT_FALSE(model->containJid("anna@x"));
  ASSERT_EQ(model->getSearchModel()->rowCount(), 1);
  EXPECT_FALSE(model->getSearchModel()->getContact("anna@x").inList);
  // Adding it back takes it out of the hits; an empty group becomes "General".
  model->updateModel("me@example.org", {contact("anna@x", "Anna", "", 1)});
  EXPECT_EQ(model->getSearchModel()->rowCount(), 0);
  EXPECT_EQ(model->getGroupForJid("anna@x"), "General");
}

TEST_F(RosterModelTest, GroupMovesAskTheAgentOnlyWhenTheGroupChanges) {
  model->setModel("me@example.org", {contact("anna@x", "Anna", "Work", 1), contact("gen@x", "Gen", "General", 1)});
  // None of these three calls changes anything: Anna is already in Work, she is not in General,
  // and Gen is not in Work. The agent must not be asked.
  model->addJidToGroup("anna@x", "Work");
  model->removeJidFromGroup("anna@x", "General");
  model->removeJidFromGroup("gen@x", "Work");
  EXPECT_TRUE(agent->log.isEmpty());
  model->addJidToGroup("anna@x", "Home");
  // Leaving a group is sent as a move to General. Anna still counts as a member of Work here
  // although a move to Home was just requested, so the request alone doesn't change the model's
  // own record.
  model->removeJidFromGroup("anna@x", "Work");
  EXPECT_EQ(agent->log, (QList<AgentCall>{{"addContactsToGroup", {"Home", "anna@x"}},
                                          {"addContactsToGroup", {"General", "anna@x"}}}));
  EXPECT_EQ(model->getGroupForJid("stranger@x"), "General");
}

// Group comes before status: On is active but stands last, because group B follows A. Within A the
// active contacts precede Off.
TEST_F(RosterModelTest, OrderWithAndWithoutGroups) {
  model->setModel("me@example.org", {contact("on@x", "On", "B", 1), contact("off@x", "Off", "A", 0),
                                     contact("noname@x", "", "A", 1), contact("named@x", "n", "A", 1)});
  QList<Row> r = rows(model);
  EXPECT_EQ(r.at(0).jid, "named@x");
  EXPECT_EQ(r.at(1).jid, "noname@x") << "an empty name sorts by its jid";
  EXPECT_EQ(r.at(2).jid, "off@x");
  EXPECT_EQ(r.at(3).jid, "on@x");
  emitOption(agent, "options.ui.roster.show.hidden-contacts-group", true);
  r = rows(model);
  // Without groups the status decides across the whole list, and the one offline contact goes to
  // the end.
  EXPECT_EQ(r.last().jid, "off@x");
  // Read as false, the invalid value would bring the groups back and put On last. Off staying last
  // shows that it was ignored.
  emitOption(agent, "options.ui.roster.show.hidden-contacts-group", QVariant());
  EXPECT_EQ(rows(model).last().jid, "off@x") << "an invalid value changes nothing";
  // Grouping is restored because the shared model would otherwise carry the flat order into later
  // tests.
  emitOption(agent, "options.ui.roster.show.hidden-contacts-group", false);
}
