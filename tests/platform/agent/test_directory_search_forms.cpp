// The directory search's forms and hits as other servers send them: the
// legacy fields (first, last, nick, email), data forms with their own
// field names, hidden and preset fields, and result rows whose address
// column has another name.
#include <gtest/gtest.h>

#include "platform/agent/directory_search.h"
#include "platform/agent/file_transfer/stanza_reader.h"

namespace {

// The <query> of one IQ stanza given as text.
XmlNode queryOf(const QString& iq) {
  StanzaReader reader;
  reader.feed(QByteArray("<stream:stream xmlns='jabber:client' "
                         "xmlns:stream='http://etherx.jabber.org/streams'>") +
              iq.toUtf8());
  XmlNode node;
  EXPECT_TRUE(reader.next(node)) << reader.error().toStdString();
  const XmlNode* q = node.child("query", "jabber:iq:search");
  return q ? *q : XmlNode();
}

const char kLegacy[] =
    "<iq type='result' id='1'><query xmlns='jabber:iq:search'>"
    "<instructions>Fill in a field</instructions><first/><last/><nick/><email/></query></iq>";

const char kDataForm[] =
    "<iq type='result' id='1'><query "
    "xmlns='jabber:iq:search'><instructions>old</instructions><first/>"
    "<x xmlns='jabber:x:data' type='form'>"
    "<field type='hidden' var='FORM_TYPE'><value>jabber:iq:search</value></field>"
    "<field type='text-single' var='user' label='User'/>"
    "<field type='text-single' var='Name'/>"
    "<field type='text-single' var='email'/>"
    "<field type='boolean' var='online-only'><value>0</value></field>"
    "<field type='list-single' var='sort'><option><value>a</value></option></field>"
    "</x></query></iq>";

gui::SearchContactInfo query(const QString& account, const QString& email, const QString& name) {
  gui::SearchContactInfo q;
  q.account = account;
  q.email = email;
  q.fullName = name;
  return q;
}

using Values = QList<QMap<QString, QString>>;

TEST(DirectoryForms, TheUsersWordsGoToTheFieldsTheFormHas) {
  DirectorySearch::Form legacy, data;
  ASSERT_TRUE(DirectorySearch::readForm(queryOf(kLegacy), &legacy));
  ASSERT_TRUE(DirectorySearch::readForm(queryOf(kDataForm), &data));
  EXPECT_FALSE(legacy.dataForm);
  EXPECT_EQ(legacy.fields.size(), 4);
  EXPECT_TRUE(data.dataForm);  // the data form wins over the legacy fields beside it
  EXPECT_EQ(data.fields.size(), 6);

  struct Case {
    const char* what;
    const DirectorySearch::Form* form;
    gui::SearchContactInfo query;
    Values sent;
  };
  const std::vector<Case> cases{
      // One name word may be a first or a last name: both are asked.
      {"legacy, one word",
       &legacy,
       query("", "", " Two "),
       {{{"first", "Two"}}, {{"last", "Two"}}}},
      {"legacy, two words",
       &legacy,
       query("", "", "Demo  Two"),
       {{{"first", "Demo"}, {"last", "Two"}}}},
      {"legacy, the login as nick",
       &legacy,
       query("bob", "b@x", ""),
       {{{"nick", "bob"}, {"email", "b@x"}}}},
      {"data form, its own names",
       &data,
       query("bob", "", "Bob Smith"),
       {{{"user", "bob"}, {"Name", "Bob Smith"}}}},
      {"data form, e-mail", &data, query("", "b@x", ""), {{{"email", "b@x"}}}},
      {"nothing given", &data, query("", "", "  "), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DirectorySearch::fillings(*c.form, c.query), c.sent);
  }
  // No field for what was given: nothing to send.
  DirectorySearch::Form onlyEmail;
  ASSERT_TRUE(DirectorySearch::readForm(
      queryOf("<iq type='result'><query xmlns='jabber:iq:search'><email/></query></iq>"),
      &onlyEmail));
  EXPECT_TRUE(DirectorySearch::fillings(onlyEmail, query("bob", "", "Bob")).isEmpty());
  EXPECT_FALSE(DirectorySearch::readForm(
      queryOf("<iq type='result'><query xmlns='jabber:iq:search'><instructions>x</instructions>"
              "</query></iq>"),
      &onlyEmail));
}

TEST(DirectoryForms, ASubmissionCarriesTheHiddenAndPresetFieldsAndEscapesTheWords) {
  DirectorySearch::Form legacy, data;
  ASSERT_TRUE(DirectorySearch::readForm(queryOf(kLegacy), &legacy));
  ASSERT_TRUE(DirectorySearch::readForm(queryOf(kDataForm), &data));
  EXPECT_EQ(DirectorySearch::submission(data, {{"Name", "<Bob & \"Al\">"}}),
            "<query xmlns=\"jabber:iq:search\"><x xmlns=\"jabber:x:data\" type=\"submit\">"
            "<field var=\"FORM_TYPE\"><value>jabber:iq:search</value></field>"
            "<field var=\"Name\"><value>&lt;Bob &amp; &quot;Al&quot;&gt;</value></field>"
            "<field var=\"online-only\"><value>0</value></field></x></query>");
  EXPECT_EQ(DirectorySearch::submission(legacy, {{"first", "A<"}, {"last", "B"}}),
            "<query xmlns=\"jabber:iq:search\"><first>A&lt;</first><last>B</last></query>");
  // A field name that is no element name is not sent as one.
  DirectorySearch::Form odd{false, {{"a b", {}, {}}}};
  EXPECT_EQ(DirectorySearch::submission(odd, {{"a b", "x"}}),
            "<query xmlns=\"jabber:iq:search\"></query>");
}

TEST(DirectoryForms, HitsFromItemsAndFromReportedRows) {
  const QList<DirectorySearch::Hit> legacy = DirectorySearch::readHits(queryOf(
      "<iq type='result'><query xmlns='jabber:iq:search'>"
      "<item jid='juliet@capulet.com/balcony'><first>Juliet</first><last>Capulet</last>"
      "<nick>JuliC</nick><email>juliet@shakespeare.lit</email></item>"
      "<item><first>no address</first></item>"
      "<item jid='tybalt@shakespeare.lit'><first>Tybalt</first><last/><nick/><email/></item>"
      "</query></iq>"));
  ASSERT_EQ(legacy.size(), 2);
  const gui::SearchContactInfo juliet = DirectorySearch::contactOf(legacy[0]);
  EXPECT_EQ(juliet.account, "juliet@capulet.com");
  EXPECT_EQ(juliet.fullName, "Juliet Capulet");
  EXPECT_EQ(juliet.nickName, "JuliC");
  EXPECT_EQ(juliet.email, "juliet@shakespeare.lit");
  EXPECT_EQ(DirectorySearch::contactOf(legacy[1]).fullName, "Tybalt");

  // The address column named otherwise but typed as an address.
  const QList<DirectorySearch::Hit> rows = DirectorySearch::readHits(queryOf(
      "<iq type='result'><query xmlns='jabber:iq:search'><x xmlns='jabber:x:data' type='result'>"
      "<reported><field var='fn' label='Name'/><field var='user' type='jid-single'/>"
      "<field var='locality'/></reported>"
      "<item><field var='fn'><value>Demo Two</value></field>"
      "<field var='user'><value>demo2@localhost</value></field>"
      "<field var='locality'><value>Oslo</value></field></item>"
      "<item><field var='fn'><value>nobody</value></field></item>"
      "</x></query></iq>"));
  ASSERT_EQ(rows.size(), 1);
  const gui::SearchContactInfo two = DirectorySearch::contactOf(rows[0]);
  EXPECT_EQ(two.account, "demo2@localhost");
  EXPECT_EQ(two.fullName, "Demo Two");
  EXPECT_EQ(two.city, "Oslo");

  // A long answer is cut.
  QString many = "<iq type='result'><query xmlns='jabber:iq:search'>";
  for (int i = 0; i < DirectorySearch::kMaxHits + 5; ++i)
    many += QString("<item jid='u%1@x'/>").arg(i);
  EXPECT_EQ(DirectorySearch::readHits(queryOf(many + "</query></iq>")).size(),
            DirectorySearch::kMaxHits);
}

}  // namespace
