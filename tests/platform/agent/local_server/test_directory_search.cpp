// The agent's contact search on run.sh's local server: with the server's
// directory (the conference service's component) the words find the demo
// accounts by name or address and the client's results section shows them;
// a word nobody has gives no hit; a server without a directory answers a
// full address only. slixmpp, a client that is not ours, checks that the
// directory answers the protocol.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "client/app/agent_loader.h"
#include "client/contacts/search_contact_result_window.h"
#include "client/contacts/search_contact_window.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/directory_search.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"

namespace {

// What one search brought. Empty hits mean an answer with nothing in it, or no answer within the
// time limit; search() reports the second as a failure of its own.
struct Answer {
  gui::SearchContactList hits;
  QStringList popups;
};

class DirectorySearchTest : public ::testing::Test {
 protected:
  // Runs after a failed start() too. The client's global agent pointer is cleared before the agent
  // it may point to is destroyed, and the agent goes before its server is stopped.
  void TearDown() override {
    setAgentApi(nullptr);
    demo1_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_));
    // A failed test keeps its folder, with the server's files and the agent's logs, for a look
    // afterwards.
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  // The server (with the conference service `confd`, or none; `more`
  // shell text run on its folder, %1, before it starts) and demo1 signed in
  // on it.
  // With `takeDirectoryPort` another program holds the directory's port
  // while the server starts, which moves it.
  void start(const QString& confd, const QString& more = QString(), bool takeDirectoryPort = false) {
    // Set before app() and the agent exist, so whatever reads it at start-up finds it.
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    // Setup and start are two separate script runs, so the directory's port is already on disk and
    // can be taken in between. The %1 in `more` is filled by replace(): arg(srv_) has run by the
    // time `more` is put in for %2, and would not reach it.
    ASSERT_TRUE(localServerScript(
        QString("ls_setup '%1'%2").arg(srv_).arg(more.isEmpty() ? QString() : " && " + QString(more).replace("%1", srv_)),
        confd));
    QTcpServer squatter;
    QByteArray taken;
    // The port the setup chose is occupied by a listener of this process, which stays open over
    // the whole server start.
    if (takeDirectoryPort) {
      QFile port(srv_ + "/directory-port");
      ASSERT_TRUE(port.open(QIODevice::ReadOnly));
      taken = port.readAll().trimmed();
      ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(taken.toInt())));
    }
    // The client's home is made beside the server's folder: '%1/../home1' is dir_/home1, where the
    // agent below looks for its settings.
    ASSERT_TRUE(localServerScript(QString("ls_open '%1' %2 && ls_client_home '%1' 1 '%1/../home1'")
                                      .arg(srv_)
                                      .arg(QCoreApplication::applicationPid()),
                                  confd))
        << "the local server did not start";
    // The file is read again because the start writes the new port into it. Without this check a
    // start that kept the old port would go unnoticed here.
    if (takeDirectoryPort) {
      QFile port(srv_ + "/directory-port");
      ASSERT_TRUE(port.open(QIODevice::ReadOnly));
      ASSERT_NE(taken, port.readAll().trimmed()) << "the taken port was not moved";
    }
    squatter.close();
    demo1_ = localServerAgent(dir_.path() + "/home1/.parlavo/parlavorc", dir_.path() + "/logs1");
    ASSERT_TRUE(demo1_);
    // A fatal assertion inside a helper returns from that helper alone; this wrapper makes start()
    // stop as well, and the tests wrap start() for the same reason.
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(demo1_.get()));
  }
  // start() does not wait for the directory, so a test that needs it polls the service's log here,
  // for up to 15 seconds. The file is opened anew at each poll, and a log that does not exist yet
  // counts as not connected.
  bool directoryConnected() {
    return waitFor(
        [&] {
          QFile log(srv_ + "/confd.log");
          return log.open(QIODevice::ReadOnly) && log.readAll().contains("directory connected");
        },
        15000);
  }
  // Sends one search as demo1 and waits for its answer. It returns a value, so it can't use
  // ASSERT: a timeout after 20 seconds is recorded as a failure and the test goes on with an empty
  // Answer.
  Answer search(const gui::SearchContactInfo& query) {
    Answer a;
    bool answered = false;
    // Both handlers are connected before the request, so an answer given at once is not missed.
    auto c1 = QObject::connect(demo1_.get(), &AgentApi::notifySearchResult,
                               [&](const QString&, const gui::SearchContactList& hits) {
                                 a.hits = hits;
                                 answered = true;
                               });
    auto c2 = QObject::connect(demo1_.get(), &AgentApi::showPopup,
                               [&](const QString& text, const QString&) { a.popups << text; });
    demo1_->searchContacts("demo1@localhost", query);
    EXPECT_TRUE(waitFor([&] { return answered; }, 20000)) << "no answer to the search";
    // A pop-up goes out just before its answer.
    QObject::disconnect(c1);
    // The handlers write into this call's locals, so neither may stay connected past the return; a
    // later search would otherwise call them too.
    QObject::disconnect(c2);
    return a;
  }
  // `fromForm` tells the search form's query from the one the contact list makes by itself. The
  // difference shows on a server without a directory, where the first brings a pop-up and the
  // second none.
  static gui::SearchContactInfo byName(const QString& name, bool fromForm = true) {
    gui::SearchContactInfo q;
    q.contactType = 4;
    q.fullName = name;
    q.fromSearchWindow = fromForm;
    return q;
  }

  // Declared first and so destroyed last: the folder outlives whatever still uses files in it.
  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> demo1_;
};

// The queries go straight to the agent first, then two of the words go through the client's form,
// so a failure in the second half alone points to the windows and not to the directory.
TEST_F(DirectorySearchTest, WordsFindTheDemoAccountsInTheServersDirectory) {
  ASSERT_NO_FATAL_FAILURE(start(QString(CONFD)));
  ASSERT_TRUE(directoryConnected()) << "the conference service's directory did not connect";

  // `accounts` and `names` run in parallel: the first name belongs to the first account.
  struct Case {
    const char* what;
    gui::SearchContactInfo query;
    QStringList accounts;  // the hits, in order
    QStringList names;
    QString popup;  // empty: none
  };
  gui::SearchContactInfo byLogin;
  byLogin.account = "demo3";
  byLogin.fromSearchWindow = true;
  gui::SearchContactInfo byEmail;
  byEmail.email = "nobody";
  byEmail.fromSearchWindow = true;
  const std::vector<Case> cases{
      {"a part of a name", byName("Two"), {"demo2@localhost"}, {"Demo Two"}, ""},
      {"without regard to case", byName("demo two"), {"demo2@localhost"}, {"Demo Two"}, ""},
      {"a part of an address", byLogin, {"demo3@localhost"}, {"Demo Three"}, ""},
      {"a word nobody has", byName("Zyxwv"), {}, {}, ""},
      {"a pattern is plain text", byName(".*"), {}, {}, ""},
      {"a word the directory refuses", byName(QString(300, 'x')), {}, {}, "A word is too long."},
      {"a field the directory has not",
       byEmail,
       {},
       {},
       "The server's directory cannot search by the fields given."},
      {"a full address it lacks",
       byName("zed@elsewhere.example"),
       {"zed@elsewhere.example"},
       {"zed"},
       ""},
      // The user is left out of the hits.
      {"the contact list's own search",
       byName("Demo", false),
       {"demo2@localhost", "demo3@localhost"},
       {"Demo Two", "Demo Three"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = search(c.query);
    QStringList accounts, names;
    for (const gui::SearchContactInfo& h : a.hits) {
      accounts << h.account;
      names << h.fullName;
      // A hit carries the flag of the query it answers, so a receiver can tell the form's results
      // from the contact list's.
      EXPECT_EQ(h.fromSearchWindow, c.query.fromSearchWindow);
    }
    EXPECT_EQ(accounts, c.accounts);
    EXPECT_EQ(names, c.names);
    // The whole list is compared, so a second pop-up fails too. An expected empty text has to
    // become an empty list, not a list holding one empty string.
    EXPECT_EQ(a.popups, c.popup.isEmpty() ? QStringList() : QStringList{c.popup});
  }
  EXPECT_EQ(demo1_->directorySearch()->service(), "directory.localhost");

  // Through the client's search form and results section: demo2 is in
  // demo1's list already.
  setAgentApi(demo1_.get());
  // Neither window is handed an agent; they work through the one just set for the client, so that
  // has to come first.
  SearchContactWindow form;
  SearchContactResultWindow results;
  form.setAccount("demo1@localhost");
  form.sendSearchInfo("Parlavo", "", "", "", "Two", "", "", "");
  ASSERT_TRUE(waitFor([&] { return results.model()->rowCount() == 1; }, 20000))
      << results.resultText().toStdString();
  EXPECT_EQ(results.resultText(), "Search results:  1");
  SearchContactResultModel* m = results.model();
  EXPECT_EQ(m->data(m->index(0, 0), SearchContactResultModel::FullAccountRole).toString(),
            "demo2@localhost");
  EXPECT_EQ(m->data(m->index(0, 0), SearchContactResultModel::AccountRole).toString(), "demo2");
  EXPECT_EQ(m->data(m->index(0, 0), SearchContactResultModel::FullNameRole).toString(), "Demo Two");
  EXPECT_TRUE(m->data(m->index(0, 0), SearchContactResultModel::InListRole).toBool());
  form.sendSearchInfo("Parlavo", "", "", "", "Zyxwv", "", "", "");
  // The model still holds the row of the search before, so reaching zero rows shows that the new
  // answer replaced the old one.
  ASSERT_TRUE(waitFor([&] { return results.model()->rowCount() == 0; }, 20000));
  EXPECT_EQ(results.resultText(), "No user found");
}

// The path given for the conference service names nothing in the fresh folder, so the server comes
// up with no directory to find.
TEST_F(DirectorySearchTest, AServerWithoutADirectoryAnswersAFullAddressOnly) {
  ASSERT_NO_FATAL_FAILURE(start(dir_.path() + "/no-conference-service"));
  const Answer byWord = search(byName("Two"));
  EXPECT_TRUE(byWord.hits.isEmpty());
  EXPECT_EQ(byWord.popups, QStringList{"No directory on this server: enter the full address"});
  // The contact list's own search, as the user types, is answered silently.
  const Answer fromTheList = search(byName("Two", false));
  EXPECT_TRUE(fromTheList.hits.isEmpty());
  EXPECT_TRUE(fromTheList.popups.isEmpty());
  // Typed with a capital D, the address comes back in lower case and is still recognised as a
  // contact in demo1's list.
  const Answer byAddress = search(byName("Demo2@localhost"));
  ASSERT_EQ(byAddress.hits.size(), 1);
  EXPECT_EQ(byAddress.hits[0].account, "demo2@localhost");
  EXPECT_TRUE(byAddress.hits[0].inList);
  EXPECT_TRUE(byAddress.popups.isEmpty());
  EXPECT_TRUE(demo1_->directorySearch()->service().isEmpty());
}

// Another server's directory, a slixmpp component whose data form has a
// first and a last name: one word is asked as either, two words as both.
// The component's port is taken when the server starts: the start moves it
// and keeps the component added to the configuration.
TEST_F(DirectorySearchTest, AnotherDirectoryIsSearchedThroughItsOwnForm) {
  // The extra shell text appends a component section to the server's configuration, with the
  // secret the setup wrote. It runs after ls_setup and before ls_open, so the server reads it when
  // it starts.
  ASSERT_NO_FATAL_FAILURE(start(dir_.path() + "/no-conference-service",
                                R"sh(printf 'Component "people.localhost"\n  component_secret = "%s"\n' )sh"
                                R"sh("$(cat '%1/directory-secret')" >> '%1/prosody.cfg.lua')sh",
                                true));
  // Read after start(), because the port file now holds the moved port; the one the setup chose
  // belonged to the listener.
  QFile secret(srv_ + "/directory-secret"), port(srv_ + "/directory-port");
  ASSERT_TRUE(secret.open(QIODevice::ReadOnly) && port.open(QIODevice::ReadOnly));
  QProcess people;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DIRECTORY_SECRET", QString::fromUtf8(secret.readAll()).trimmed());
  people.setProcessEnvironment(env);
  people.start("/usr/bin/python3", {qEnvironmentVariable("LC_SOURCE_DIR") +
                                        "/tests/platform/agent/local_server/directory_component.py",
                                    "people.localhost", QString::fromUtf8(port.readAll()).trimmed()});
  QByteArray said;
  ASSERT_TRUE(waitFor(
      [&] {
        // Reading drains the process's output, so the pieces are added up: "ready" may arrive
        // split over two polls, and the lines are compared as a whole at the end.
        said += people.readAllStandardOutput();
        return said.contains("ready\n");
      },
      20000))
      << people.readAllStandardError().toStdString();

  struct Case {
    QString name;
    QStringList accounts;
    QStringList names;
  };
  const std::vector<Case> cases{
      {"capulet", {"juliet@capulet.example"}, {"Juliet Capulet"}},
      {"Romeo Montague", {"romeo@montague.example"}, {"Romeo Montague"}},
      {"Zyxwv", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const Answer a = search(byName(c.name));
    QStringList accounts, names;
    for (const gui::SearchContactInfo& h : a.hits) {
      accounts << h.account;
      names << h.fullName;
    }
    EXPECT_EQ(accounts, c.accounts);
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(a.popups.isEmpty()) << a.popups.join('|').toStdString();
  }
  EXPECT_EQ(demo1_->directorySearch()->service(), "people.localhost");
  // Closing its input lets the component end by itself, so what it printed last can still be
  // collected below.
  people.closeWriteChannel();
  ASSERT_TRUE(people.waitForFinished(10000));
  said += people.readAllStandardOutput();
  // The component prints a line for each query it gets, which shows how words were spread over its
  // fields. "capulet" takes two queries, first and then last; "Romeo Montague" takes one with
  // both; "Zyxwv" takes two again. Juliet is listed once although two queries were made for her.
  EXPECT_EQ(QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts),
            (QStringList{"ready", "search first=capulet", "search last=capulet",
                         "search first=Romeo last=Montague", "search first=Zyxwv",
                         "search last=Zyxwv"}));
}

// slixmpp's XEP-0055 plugin against the directory: the service is found
// through disco, its form offered, and the data form and the legacy fields
// both searched.
TEST_F(DirectorySearchTest, AnotherClientSearchesTheDirectory) {
  ASSERT_NO_FATAL_FAILURE(start(QString(CONFD)));
  ASSERT_TRUE(directoryConnected());
  QProcess peer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QFile passwords(srv_ + "/demo-passwords");
  ASSERT_TRUE(passwords.open(QIODevice::ReadOnly));
  QString password;
  // A line is the account's name, a space and the password; mid(6) drops the six characters of
  // "demo3 ".
  for (const QByteArray& line : passwords.readAll().split('\n'))
    if (line.startsWith("demo3 ")) password = QString::fromUtf8(line.mid(6)).trimmed();
  env.insert("DIRECTORY_PEER_PASSWORD", password);
  peer.setProcessEnvironment(env);
  QFile port(srv_ + "/port");
  ASSERT_TRUE(port.open(QIODevice::ReadOnly));
  // After the address, the client port and the server's certificate file come the four words to
  // search: a hit, a miss, an empty word and one with a space inside.
  peer.start("/usr/bin/python3", {qEnvironmentVariable("LC_SOURCE_DIR") +
                                      "/tests/platform/agent/local_server/directory_peer.py",
                                  "demo3@localhost", QString::fromUtf8(port.readAll()).trimmed(),
                                  srv_ + "/ca.pem", "Two", "Zyxwv", "", "o Th"});
  ASSERT_TRUE(peer.waitForFinished(60000));
  const QStringList lines =
      QString::fromUtf8(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // Names are printed with an underscore for the space. The empty word is refused in both ways of
  // asking. "o Th" finds Demo Three because it is matched as one piece of text across the space,
  // not split into two words.
  EXPECT_EQ(
      lines,
      (QStringList{"service directory.localhost", "form FORM_TYPE fn jid",
                   "hits form Two: demo2@localhost=Demo_Two",
                   "hits legacy Two: demo2@localhost=Demo_Two",
                   "hits form Zyxwv: ", "hits legacy Zyxwv: ", "error form : not-acceptable",
                   "error legacy : not-acceptable", "hits form o Th: demo3@localhost=Demo_Three",
                   "hits legacy o Th: demo3@localhost=Demo_Three"}))
      << peer.readAllStandardError().toStdString();
}

}  // namespace
