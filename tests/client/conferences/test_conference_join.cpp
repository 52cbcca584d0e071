// The "Enter the conference" dialog on the real contact list: which join
// links it accepts and what the agent is then asked, the refusals' texts,
// the agent's answer (only for its own conference), and its scene's two
// modes with the marks they draw.
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>

#include "client/app/agent_options.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/join/conference_id_pass_dialog.h"
#include "client/conferences/join/join_link.h"
#include "tests/client/conferences/listed_conference_fixture.h"

namespace {

// Each test drives one open join dialog against a recording agent. A request leaves through
// saveLink, save or the OK button and shows up as a startConference call in the agent's log; the
// reply is played by emitting notifyConferenceStarted. Refusals are read from the error pop-ups,
// and the scene's state from the properties of its named items. The options, the agent's log and
// the pop-up decks are shared between the rows of a table, so a row sets or clears what it relies
// on before it acts.
const QString kMe = "me@example.org";
const QString kDomain = "example.org";

// The fixture hands each test a dialog that is already open. The dialog may delete itself during a
// test, so whatever touches it after a close has to look at the pointer first.
class JoinTest : public ListedConferenceTest {
 protected:
  void SetUp() override {
    ListedConferenceTest::SetUp();
    setDomain(kDomain);
    AgentOptions::instance()->updateOption("options.conference.jid_suffix", "");
    // This status signal names the account that the tests later expect as the first argument of
    // startConference.
    emit agent->notifyStatusChanged(kMe, gui::StatusOnline);
    listAgain();
    clearPopUps();
    window->triggerAction("showEnterToConfID", QVariant());
    // The action hands back no window, so the dialog is picked out of the application's top-level
    // windows by its type.
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (auto* d = qobject_cast<ConferenceIdPassDialog*>(w)) dialog = d;
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // null dialog.
    ASSERT_NE(dialog, nullptr) << "\"Enter the conference\" opens no dialog";
    ASSERT_NE(dialog->rootObject(), nullptr);
  }
  // The dialog is deleted only if it still exists: Cancel or an accepted answer may have destroyed
  // it already. It goes before the base fixture is taken down.
  void TearDown() override {
    if (dialog) delete dialog.data();
    clearPopUps();
    ListedConferenceTest::TearDown();
  }
  static void setDomain(const QString& domain) { AgentOptions::instance()->updateOption("connection.domain", domain); }
  // Both values of the flag are passed so that no pop-up of either kind is left; errors() can then
  // be compared with an exact list.
  static void clearPopUps() {
    PopUpController::instance()->removeAll(true);
    PopUpController::instance()->removeAll(false);
  }
  static QStringList errors() {
    QStringList out;
    for (PopUpWindow* p : PopUpController::instance()->errorDeck()) out << p->message();
    return out;
  }
  // Items are looked up afresh in the current dialog at each call, because a test may have
  // replaced the dialog. text() uses the result without a check, so the name must exist in the
  // scene.
  QQuickItem* item(const char* name) const { return find(dialog, name); }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  QList<AgentCall> started() const { return agent->named("startConference"); }

  // QPointer turns null when the dialog is destroyed, which is how the tests tell a dialog that
  // was let go from one that was merely hidden.
  QPointer<ConferenceIdPassDialog> dialog;
};

// The links go straight to saveLink, past the scene, so a link for which the OK button would be
// disabled still reaches the check and its error text.
TEST_F(JoinTest, TheLinkTable) {
  const QString ok = "started";
  struct Case {
    const char* what;
    QString domain, link;
    QString result;  // "started" or the error pop-up's text
    // Filled only in the rows that start a conference; the refused rows leave both empty and never
    // read them.
    QString id, pass;
  } cases[] = {
      {"https", kDomain, "https://example.org/service/join/?confid=555&confpass=pw1&lng=en", ok, "555", "pw1"},
      {"no scheme", kDomain, "example.org/service/join/?confid=555&confpass=pw1&lng=en", ok, "555", "pw1"},
      {"http", kDomain, "http://example.org/service/join/?confid=555&confpass=pw1&lng=en", ok, "555", "pw1"},
      {"items in another order, no language", kDomain, "example.org/service/join/?confpass=pw1&confid=555", ok,
       "555", "pw1"},
      {"the later identifier wins", kDomain, "https://example.org/service/join/?confid=1&confid=2&confpass=pw1", ok,
       "2", "pw1"},
      {"the host's text inside the identifier is kept", "conf1", "https://conf1/service/join/?confid=conf123&confpass=9",
       ok, "conf123", "9"},
      {"domain in another letter case", kDomain, "https://Example.org/service/join/?confid=555&confpass=pw1",
       "Can not get conference information from server: Example.org"},
      {"domain with a port", kDomain, "https://example.org:443/service/join/?confid=555&confpass=pw1",
       "Can not get conference information from server: example.org:443"},
      {"domain with a path", kDomain, "https://example.org/x/service/join/?confid=555&confpass=pw1",
       "Can not get conference information from server: example.org/x"},
      {"another server", kDomain, "https://evil.example/service/join/?confid=555&confpass=pw1",
       "Can not get conference information from server: evil.example"},
      {"no join path", kDomain, "https://example.org/join/?confid=555&confpass=pw1", "Incorrect link"},
      {"empty", kDomain, "", "Incorrect link"},
      {"only a password", kDomain, "https://example.org/service/join/?confpass=pw1&lng=en", "Incorrect conference ID"},
      {"only an identifier", kDomain, "https://example.org/service/join/?confid=555&lng=en",
       "Incorrect conference password"},
      {"an empty identifier whatever the password", kDomain, "https://example.org/service/join/?confid=&confpass=pw1",
       "Incorrect conference ID"},
      {"an item with both counts as identifier only", kDomain,
       "https://example.org/service/join/?confid=7confpass=9&lng=en", "Incorrect conference password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The domain changes under a dialog that is already open, so saveLink has to judge each link
    // by the option's present value. The "conf1" row depends on this.
    setDomain(c.domain);
    agent->clearLog();
    clearPopUps();
    dialog->saveLink(c.link);
    if (c.result == ok) {
      // For the "conf1" row this gives conf123@conf1. The same address is also the second argument
      // of encodePassword, so a wrong address would spoil the expected password as well.
      const QString jid = c.id + "@" + c.domain;
      EXPECT_EQ(started(), (QList<AgentCall>{{"startConference", {kMe, jid, encodePassword(c.pass, jid)}}}));
      EXPECT_TRUE(errors().isEmpty());
    } else {
      EXPECT_TRUE(started().isEmpty());
      // Comparing the whole list also proves that a refusal raises exactly one pop-up, not one for
      // each thing wrong with the link.
      EXPECT_EQ(errors(), QStringList{c.result});
    }
    // Sending the request does not close the dialog even when the link is good; that waits for the
    // agent's answer.
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
  }
}

// save() fixes which conference the dialog is waiting for, and the emitted answer is then matched
// against it. Rows differ in the answer's address, its success flag and its text, and state
// whether the dialog closes, what is listed and which fields survive.
TEST_F(JoinTest, ItTakesOnlyTheAnswerForItsOwnConference) {
  const QString jid = "555@example.org";
  struct Case {
    const char* what;
    QString id;  // saved before the answer
    bool ok;
    QString answerJid, text;
    bool closed;
    QString listedJid;  // a conference newly listed, empty for none
    QString idAfter, passAfter;
  } cases[] = {
      {"started: listed and closed", "555", true, jid, "", true, jid, "", ""},
      {"another letter case: the same conference", "555", true, "555@EXAMPLE.org", "", true, jid, "", ""},
      {"another conference: ignored", "555", true, "556@example.org", "", false, "", "555", "pw1"},
      {"refused over the password: only it cleared", "555", false, jid, "Wrong password", false, "", "555", ""},
      {"refused over the ID: both cleared", "555", false, jid, "Unknown conference ID", false, "", "", ""},
      {"started, already listed: nothing added", "123456789", true, kJid, "", true, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that close the dialog destroy it, so the next row opens another. The rows from "another
    // conference" onwards share one dialog, since none of them before the last closes it.
    if (!dialog) {
      window->triggerAction("showEnterToConfID", QVariant());
      for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* d = qobject_cast<ConferenceIdPassDialog*>(w)) dialog = d;
      ASSERT_NE(dialog, nullptr);
    }
    dialog->show();
    listAgain();
    // The fields are filled as well as passed to save(), so that the texts after a refusal show
    // which of them was cleared.
    item("leID")->setProperty("text", c.id);
    item("lePass")->setProperty("text", "pw1");
    dialog->save(c.id, "pw1");
    const int before = ConferenceListModel::instance()->count();
    emit agent->notifyConferenceStarted(c.ok, c.answerJid, c.text);
    Conference* added = c.listedJid.isEmpty() ? nullptr : ConferenceListModel::instance()->getConference(c.listedJid);
    EXPECT_EQ(ConferenceListModel::instance()->count(), before + (c.listedJid.isEmpty() ? 0 : 1));
    if (!c.listedJid.isEmpty()) {
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(added->getPassword(), "pw1");
    }
    // Deletions put off with deleteLater wait for the event loop. Delivering them here makes the
    // pointer's state final before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog.isNull(), c.closed) << "a dialog closed by the answer is let go";
    // The dialog is gone at this point, and item() would search a null window.
    if (c.closed) continue;
    EXPECT_EQ(text("leID"), c.idAfter);
    EXPECT_EQ(text("lePass"), c.passAfter);
    if (!c.ok) EXPECT_EQ(text("confLinkEdit"), dialog->linkFor(c.idAfter, c.passAfter)) << "the link is rebuilt";
  }
}

// Pixels of the mark's colour inside the item's box.
int colouredPixels(const QImage& picture, QQuickItem* mark, QRgb colour) {
  // The item's box is turned into scene coordinates and used directly as pixel positions, so the
  // picture must have one pixel per scene unit.
  const QRectF box = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
  int n = 0;
  for (int y = int(box.top()); y < int(box.bottom()); ++y)
    for (int x = int(box.left()); x < int(box.right()); ++x) {
      const QColor p = picture.pixelColor(x, y);
      const QColor want(colour);
      // Each channel may be off by up to 39, which takes in blended edges. The two mark colours
      // cannot be confused: their red parts are 208 and 46, so the accepted ranges 169 to 247 and
      // 7 to 85 do not meet.
      if (qAbs(p.red() - want.red()) < 40 && qAbs(p.green() - want.green()) < 40 && qAbs(p.blue() - want.blue()) < 40)
        ++n;
    }
  return n;
}

// One dialog passes through all the steps, and each step starts from the texts and mode the one
// before left behind, so their order matters.
TEST_F(JoinTest, TheSceneFillsTheFieldsFromAPastedLinkAndTheLinkFromTypedFields) {
  const QRgb red = qRgb(0xd0, 0x30, 0x2c), green = qRgb(0x2e, 0x9e, 0x3e);
  EXPECT_EQ(text("titleText"), "\u2014 Enter the conference");
  EXPECT_FALSE(item("linkRadio")->property("checked").toBool());
  EXPECT_FALSE(item("idRadio")->property("checked").toBool()) << "neither mode is chosen at first";
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?confid=&confpass=&lng=en");
  EXPECT_FALSE(item("okButton")->isEnabled());
  EXPECT_FALSE(item("toolBarHide")->isVisible());
  EXPECT_TRUE(item("toolBarClose")->isVisible());
  QImage picture = grab(dialog, "join_dialog_empty");
  // More than five pixels are asked for, so that a few stray ones do not pass for a mark. The
  // opposite colour must be absent altogether.
  EXPECT_GT(colouredPixels(picture, item("idMark"), red), 5) << "an empty row shows no red mark";
  EXPECT_EQ(colouredPixels(picture, item("idMark"), green), 0);

  // A pasted link: link mode, the fields filled, the marks green, OK sends it.
  QGuiApplication::clipboard()->setText("https://example.org/service/join/?confid=555&confpass=pw1&lng=en");
  // Pasting does two things at once: it takes the clipboard's text as the link and chooses link
  // mode, though neither mode was chosen before.
  click(dialog, item("pasteButton"));
  EXPECT_TRUE(item("linkRadio")->property("checked").toBool());
  EXPECT_EQ(text("leID"), "555");
  EXPECT_EQ(text("lePass"), "pw1");
  EXPECT_FALSE(item("leID")->isEnabled()) << "the fields belong to the other mode";
  ASSERT_TRUE(item("okButton")->isEnabled());
  picture = grab(dialog, "join_dialog_link");
  for (const char* mark : {"idMark", "passMark", "linkMark"}) {
    SCOPED_TRACE(mark);
    EXPECT_GT(colouredPixels(picture, item(mark), green), 5);
    EXPECT_EQ(colouredPixels(picture, item(mark), red), 0);
  }
  click(dialog, item("okButton"));
  EXPECT_EQ(started(), (QList<AgentCall>{{"startConference", {kMe, "555@example.org",
                                                              encodePassword("pw1", "555@example.org")}}}));

  // A link to another server is marked bad: OK and copy off, the link mark red.
  item("confLinkEdit")->setProperty("text", "https://other.example/service/join/?confid=555&confpass=pw1");
  EXPECT_FALSE(item("okButton")->isEnabled());
  EXPECT_FALSE(item("copyButton")->isEnabled());
  picture = grab(dialog, "join_dialog_bad_link");
  EXPECT_GT(colouredPixels(picture, item("linkMark"), red), 5);

  // ID mode puts the bad link back; typed fields drop "&" and the link follows them.
  click(dialog, item("idRadio"));
  EXPECT_FALSE(item("linkRadio")->property("checked").toBool());
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?confid=555&confpass=pw1&lng=en");
  // "&" separates the items of the link, so inside an identifier it would cut the value short;
  // 77&7 becomes 777.
  item("leID")->setProperty("text", "77&7");
  EXPECT_EQ(text("leID"), "777");
  item("lePass")->setProperty("text", "secret9");
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?confid=777&confpass=secret9&lng=en");
  item("confLinkEdit")->setProperty("text", "example.org/service/join/?lng=en");
  item("leID")->setProperty("text", "778");
  // Only the item of the edited field is written. The password's item joins the link when its own
  // field changes, two steps further on, and "lng" keeps its place in front.
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?lng=en&confid=778") << "a missing item is appended";
  EXPECT_FALSE(item("copyButton")->isEnabled()) << "a link without a password is copied";
  item("lePass")->setProperty("text", "secret8");
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?lng=en&confid=778&confpass=secret8");

  click(dialog, item("copyButton"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text("confLinkEdit"));
  // The earlier OK on the pasted link is still in the log; without clearing it the count below
  // would be 2.
  agent->clearLog();
  click(dialog, item("okButton"));
  EXPECT_EQ(started().size(), 1);
  // Only the account and the address are compared here; the scrambled password that follows them
  // is left out.
  EXPECT_EQ(started().first().args.mid(0, 2), (QStringList{kMe, "778@example.org"}));

  click(dialog, item("cleanButton"));
  EXPECT_EQ(text("leID"), "");
  EXPECT_EQ(text("lePass"), "");
  // Cleaning brings back the very text the dialog opened with, so the "lng" item is first again no
  // longer but last, whatever order the edited link had.
  EXPECT_EQ(text("confLinkEdit"), "example.org/service/join/?confid=&confpass=&lng=en");
  EXPECT_FALSE(item("cleanButton")->isEnabled());

  click(dialog, item("cancelButton"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull()) << "Cancel does not close and let go of the dialog";
}

// The option's name is compared exactly: neither a longer name nor one in another letter case
// announces a change.
TEST_F(JoinTest, TheDomainFollowsTheOptionAndTheWindowIsTheDialogsSize) {
  QSignalSpy changed(dialog.data(), &ConferenceIdPassDialog::domainChanged);
  emit agent->optionChanged("connection.domainx", "a");
  emit agent->optionChanged("Connection.domain", "a");
  EXPECT_EQ(changed.count(), 0);
  setDomain("other.example");
  emit agent->optionChanged("connection.domain", "other.example");
  // Writing the option and then emitting the agent's signal must together announce one change, not
  // two.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(dialog->domain(), "other.example");
  EXPECT_EQ(dialog->minimumSize(), QSize(490, 360));
  // The size equals the minimum size, so the window opens as small as it can be made.
  EXPECT_EQ(dialog->geometry().size(), QSize(490, 360));
  EXPECT_TRUE(dialog->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(join_link::write("example.org", "1", "2", "en"), "example.org/service/join/?confid=1&confpass=2&lng=en");
}

}  // namespace
