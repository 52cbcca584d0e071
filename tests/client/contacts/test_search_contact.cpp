// The contact search form's queries and the results section.
#include <QSignalSpy>

#include "contacts_test_support.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/search_contact_result_window.h"
#include "client/contacts/search_contact_window.h"

namespace {
SearchContactWindow* form() {
  return qobject_cast<SearchContactWindow*>(WindowsController::instance()->getWindow(WindowsController::SearchContact));
}
SearchContactResultWindow* results() {
  return qobject_cast<SearchContactResultWindow*>(
      WindowsController::instance()->getWindow(WindowsController::SearchContactResult));
}
gui::SearchContactInfo hit(const QString& account, bool fromForm = true) {
  gui::SearchContactInfo h;
  h.account = account;
  h.fromSearchWindow = fromForm;
  return h;
}
}  // namespace

struct QueryCase {
  const char* label;
  QStringList fields;  // account, phone, email, fullName, country, city, nickName
  bool sent;
};

class SearchQueryTest : public ContactsTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(SearchQueryTest, EmptyOrLoneWildcardQueriesAreRefused) {
  SearchContactWindow* w = form();
  ASSERT_NE(w, nullptr);
  w->setAccount("me@x");
  const QStringList f = GetParam().fields;
  w->sendSearchInfo("Parlavo", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  EXPECT_EQ(agent->searches.size(), GetParam().sent ? 1 : 0);
  EXPECT_EQ(notices.texts.size(), GetParam().sent ? 0 : 1);
  if (!GetParam().sent) EXPECT_EQ(notices.texts.first(), "You must fill at least one of the fields");
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SearchQueryTest,
    ::testing::Values(QueryCase{"empty", {"", "", "", "", "", "", ""}, false},
                      QueryCase{"star", {"*", "", "", "", "", "", ""}, false},
                      QueryCase{"two stars", {"**", "", "", "", "", "", ""}, true},
                      QueryCase{"stars in two fields", {"*", "", "*", "", "", "", ""}, true},
                      QueryCase{"email", {"", "", "a@b.c", "", "", "", ""}, true}),
    [](const ::testing::TestParamInfo<QueryCase>& i) { return QString(i.param.label).replace(' ', '_').toStdString(); });

TEST_F(ContactsTest, AQueryCarriesItsSourceAndTheFormFlag) {
  SearchContactWindow* w = form();
  w->setAccount("me@x");
  w->sendSearchInfo("Parlavo", "", "", "a@b.c", "", "", "", "");
  ASSERT_EQ(agent->searches.size(), 1);
  const gui::SearchContactInfo q = agent->searches.first();
  EXPECT_EQ(q.contactType, 4);
  EXPECT_EQ(q.email, "a@b.c");
  EXPECT_TRUE(q.fromSearchWindow);
  EXPECT_EQ(agent->named("searchContacts").first().args.first(), "me@x");
  EXPECT_EQ(SearchContactWindow::contactTypeOf("Vkontakte"), 5);
  EXPECT_EQ(SearchContactWindow::contactTypeOf("VKontakte"), 0);
  EXPECT_EQ(SearchContactWindow::contactTypeOf("SoftPhone"), 3);
  EXPECT_EQ(SearchContactWindow::contactTypeOf(""), 0);
}

TEST_F(ContactsTest, ResultsTakeOnlyTheFormsAnswers) {
  SearchContactResultWindow* r = results();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->resultText(), "No user found");
  emit agent->notifySearchResult("me@x", {hit("a@x"), hit("b"), hit("c@x")});
  EXPECT_EQ(r->resultText(), "Search results:  3");
  SearchContactResultModel* m = r->model();
  EXPECT_EQ(m->data(m->index(0, 0), SearchContactResultModel::AccountRole).toString(), "a");
  EXPECT_EQ(m->data(m->index(0, 0), SearchContactResultModel::FullAccountRole).toString(), "a@x");
  EXPECT_EQ(m->data(m->index(1, 0), SearchContactResultModel::AccountRole).toString(), "b");
  EXPECT_FALSE(m->data(m->index(0, 0), 300).isValid());
  EXPECT_FALSE(m->data(m->index(-1, 0), 257).isValid());
  EXPECT_EQ(m->roleNames().size(), 12);

  // The contact list's own answers are not for this list.
  emit agent->notifySearchResult("me@x", {hit("z@x", false), hit("y@x")});
  EXPECT_EQ(m->rowCount(), 3);
  emit agent->notifySearchResult("me@x", {});
  EXPECT_EQ(r->resultText(), "No user found");

  r->add("a@x");
  EXPECT_EQ(agent->log, (QList<AgentCall>{{"addContact", {"a@x", "General"}}}));
  QSignalSpy profile(AgentActions::instance()->getAction("userInfoID"), &QAction::triggered);
  r->profile("c@x");
  EXPECT_EQ(profile.size(), 1);
  EXPECT_EQ(AgentActions::instance()->getAction("userInfoID")->data().toString(), "c@x");
}

TEST_F(ContactsTest, PlaceLinesAndSourceNames) {
  EXPECT_EQ(SearchContactResultModel::placeLine("Norway", ""), "Norway");
  EXPECT_EQ(SearchContactResultModel::placeLine("", "Oslo"), "Oslo");
  EXPECT_EQ(SearchContactResultModel::placeLine("Norway", "Oslo"), "Norway,Oslo");
  EXPECT_EQ(SearchContactResultModel::placeLine(QString(20, 'a'), QString(9, 'b')).size(), 30);
  EXPECT_EQ(SearchContactResultModel::placeLine(QString(20, 'a'), QString(10, 'b')),
            QString(20, 'a') + "," + QString(6, 'b') + "...");
  EXPECT_EQ(SearchContactResultModel::getStringContactType(5), "VKontakte");
  EXPECT_EQ(SearchContactResultModel::getStringContactType(1), "Unknown");
}
