// The planning window: the planned conference made on show, the scene's
// values and invitees sent to the agent, and the agent's answer handing the
// conference to the list (with the empty topic filled and materials sent)
// or ending the window with nothing kept; the three pages and their
// buttons; the recording-rights question.
#include <algorithm>

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/communication/notifications/pop_up_window.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/planning/conference_planning_window.h"
#include "client/contacts/invited_users_model.h"
#include "tests/client/conferences/conference_test_support.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Each test makes its own window and stores it here, where TearDown finds it even after a failed
// ASSERT has ended the test early.
class PlanningTest : public ConferenceTest {
 protected:
  void TearDown() override {
    // Deleting null does nothing, so tests that delete their window themselves must set the
    // pointer back to null. The list is emptied after the window, as a finished plan may have been
    // handed to it.
    delete window;
    ConferenceListModel::instance()->clearAll();
    spin(20);
    ConferenceTest::TearDown();
  }
  // Looks in the current window's scene, so window has to be set first. The result is not checked
  // here, and a caller that uses it at once relies on the name being there.
  QQuickItem* item(const char* name) { return find(window->view(), name); }
  ConferencePlanningWindow* window = nullptr;
};

TEST_F(PlanningTest, CreateSendsThePlannedConferenceAndTheAnswerHandsItToTheList) {
  window = new ConferencePlanningWindow;
  window->show();
  // The planned conference exists from the first show on. A second show must not replace it, or
  // values and invitees would be tied to a different jid from the one kept.
  Conference* planned = window->planned();
  ASSERT_NE(nullptr, planned);
  window->show();  // visible: only raised, the same planned conference
  EXPECT_EQ(planned, window->planned());
  EXPECT_EQ(planned->getJid(), window->materials()->conferenceJid());

  // The date is typed with dots here and with slashes in the refusal test; the field takes both.
  item("calendarTextInput")->setProperty("text", "24.03.2027");
  item("hoursField")->setProperty("text", "16");
  item("minsField")->setProperty("text", "45");
  // 7200 seconds are two hours, so a start at 16:45 gives the stop at 18:45 checked below.
  QMetaObject::invokeMethod(item("duration_7200"), "clicked");
  item("waitOwnerCheckBox")->setProperty("checked", true);
  EXPECT_FALSE(item("dateWarning")->isVisible());
  window->invitedUsers()->addUser("a@example.org", "Amy");
  window->invitedUsers()->addUser("b@example.org", "Ben");
  // The same address again under another name: the first entry stays and the participants sent
  // hold it once.
  window->invitedUsers()->addUser("a@example.org", "Amy again");
  // The function takes the place of the file dialog and returns at once, so the test does not wait
  // for a user.
  window->materials()->setOpenFiles([](const QString&, const QString&, const QString&) {
    return QStringList{"/tmp/agenda.pdf"};
  });
  window->materials()->addMaterial();
  // The create button is on the second page, which has to be showing for the grab and the click.
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  QImage shot = grab(window->view(), "conference_planning_invitees");
  // Over 60 percent of the button's area must be the blue face; the rest leaves room for its
  // label.
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("createButton"), shot), QColor("#2f7bd0")),
            0.6);
  QMetaObject::invokeMethod(item("createButton"), "clicked");

  // An ASSERT, since first() on an empty list is not allowed.
  ASSERT_EQ(1, conferenceAgent()->created.size());
  const gui::ConferenceInfo sent = conferenceAgent()->created.first();
  EXPECT_EQ(planned->getJid(), sent.jid);
  EXPECT_EQ(QDateTime(QDate(2027, 3, 24), QTime(16, 45)), sent.start);
  EXPECT_EQ(QDateTime(QDate(2027, 3, 24), QTime(18, 45)), sent.stop);
  EXPECT_EQ((QStringList{"a@example.org", "b@example.org"}), sent.participants);
  EXPECT_TRUE(sent.waitOwner);
  // No quality was chosen: the box starts at index 3 and the plan carries the index plus one.
  EXPECT_EQ(4, sent.videoQualityMode);
  // The password travels encoded with the jid, so decoding needs the jid that was sent along with
  // it.
  EXPECT_EQ(planned->getPassword(), decodePassword(sent.password, sent.jid));
  EXPECT_TRUE(window->view()->property("waiting").toBool());

  // Another conference's answer is ignored; this one's hands it over.
  window->onConferenceCreated(true, "other@example.org", QString());
  EXPECT_EQ(planned, window->planned());
  // A raw pointer cannot show whether the conference survives, so a QPointer is taken before the
  // handover.
  QPointer<Conference> alive = planned;
  window->onConferenceCreated(true, sent.jid, QString());
  EXPECT_EQ(nullptr, window->planned());
  // The list holds the very same object, not a copy, and the window has let go of it.
  EXPECT_EQ(planned, ConferenceListModel::instance()->getConference(sent.jid));
  EXPECT_EQ("Conference 24/03/2027", planned->getTopic());  // the empty topic filled
  // The chosen file is uploaded only after the agent's yes, when the conference exists to take it.
  EXPECT_TRUE(conferenceAgent()->log.contains("upload:" + sent.jid + ":/tmp/agenda.pdf"));
  EXPECT_FALSE(window->view()->isVisible());
  // The event loop runs once so that a delayed deletion would take effect; the conference must
  // still be alive in the list afterwards.
  spin(20);
  EXPECT_TRUE(alive);
  expectNoQmlWarnings();
}

TEST_F(PlanningTest, ARefusalOrCancelEndsTheWindowWithNothingKept) {
  window = new ConferencePlanningWindow;
  // The spy is connected before show, so no early signal is missed.
  QSignalSpy ended(window, &ConferencePlanningWindow::closeAndDelete);
  window->show();
  QPointer<Conference> planned = window->planned();
  item("topicField")->setProperty("text", "Kept?");
  item("hoursField")->setProperty("text", "00");
  // Midnight at the start of 2020 lies in the past, which brings up the warning and disables the
  // way to page 2.
  item("calendarTextInput")->setProperty("text", "01/01/2020");
  EXPECT_TRUE(item("dateWarning")->isVisible());
  EXPECT_FALSE(item("inviteButton")->isEnabled());
  // With the invite button disabled the scene offers no way on, so the method is called directly.
  window->createConference();
  window->onConferenceCreated(false, planned->getJid(), "No");
  // At least one signal is asked for, so a repeated one does not fail the test. The window only
  // asks to be deleted; here nobody answers, and it can still be used below.
  EXPECT_GE(ended.count(), 1);
  // No event loop runs in between, so the refused conference must be deleted at once, not later.
  EXPECT_FALSE(planned);
  EXPECT_EQ(0, ConferenceListModel::instance()->count());

  const QString password = window->newBroadcastPassword();
  // From 1000 to 9999 every value has four digits and none starts with a zero, so turning it into
  // a number loses nothing.
  EXPECT_GE(password.toInt(), 1000);
  EXPECT_LE(password.toInt(), 9999);
}

// The question windows on screen.
QList<MessageWindow*> questionsShown() {
  // Goes through all top-level windows of the application, so a question is found without the
  // planning window giving access to it. Hidden ones are left out, as a closed question may exist
  // until the event loop has run.
  QList<MessageWindow*> shown;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w); m && m->isVisible() && m->isQuestion()) shown << m;
  return shown;
}

// A null item counts as not shown, so the result of a lookup can be passed in directly.
bool shown(QQuickItem* item) { return item && item->isVisible(); }

TEST_F(PlanningTest, ThePagesTheirButtonsAndWhatTheyCarryToThePlan) {
  window = new ConferencePlanningWindow;
  window->show();
  const QString jid = window->planned()->getJid();
  const QColor face("#2f7bd0");
  // One digit per page, in the order parameters, participants, materials. "010" means that page 2
  // is showing and the other two are not, so one comparison also proves that pages do not overlap.
  auto page = [this] {
    return QString("%1%2%3").arg(shown(item("planningPage"))).arg(shown(item("participantsPage")))
        .arg(shown(item("materialsPage")));
  };
  ASSERT_EQ("100", page());

  // Without materials page 2 ends in "Create conference".
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  ASSERT_EQ("010", page());
  EXPECT_TRUE(shown(item("createButton")));
  EXPECT_FALSE(shown(item("addMaterialsButton")));
  EXPECT_FALSE(shown(find(item("participantsPicker"), "pickerCreate")));  // the picker's own buttons stay away
  // A contact picked there is invited and handed to the contact list.
  QMetaObject::invokeMethod(item("participantsPicker"), "addParty", Q_ARG(QString, "c@example.org"),
                            Q_ARG(QString, "Cy"));
  // Adding a party has two effects: the invitee list of this window gets the address, and so does
  // the contact list.
  EXPECT_EQ(QStringList{"c@example.org"}, window->invitedUsers()->getUsersList());
  EXPECT_EQ(QStringList{"c@example.org"}, testRoster()->addedToConference);

  QMetaObject::invokeMethod(item("parametersButton"), "clicked");
  ASSERT_EQ("100", page());
  // The box changes how page 2 ends: the create button gives way to the one that leads on to page
  // 3.
  item("materialsCheckBox")->setProperty("checked", true);
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  ASSERT_EQ("010", page());
  EXPECT_FALSE(shown(item("createButton")));
  ASSERT_TRUE(shown(item("addMaterialsButton")));
  QImage shot = grab(window->view(), "conference_planning_with_materials");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("addMaterialsButton"), shot), face), 0.6);

  // Page 3: two files from the add button, one dropped by its mark.
  QMetaObject::invokeMethod(item("addMaterialsButton"), "clicked");
  ASSERT_EQ("001", page());
  const QString kept = "/tmp/thirty_characters_name.pdf";  // shown whole: long names clipped at 80
  // The name is captured by copy, so the stored function does not depend on the local variable.
  window->materials()->setOpenFiles([kept](const QString&, const QString&, const QString&) {
    return QStringList{kept, "/tmp/dropped.txt"};
  });
  QMetaObject::invokeMethod(item("addFileButton"), "clicked");
  spin(20);
  // The model and the view are both counted, because the rows are looked up in the view by their
  // index next.
  ASSERT_EQ(2, window->materials()->rowCount());
  EXPECT_EQ(2, item("planningMaterials")->property("count").toInt());
  QQuickItem* first = find(item("planningMaterials"), "materialRow_0");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("thirty_characters_name.pdf", find(first, "materialName")->property("text").toString());
  shot = grab(window->view(), "conference_planning_materials");
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(find(first, "materialName"), shot),
                                    QColor("#1f6fc5"), 60),
            0.05);  // the name drawn as a link
  EXPECT_GT(picture_checks::shareOf(shot, picture_checks::regionOf(item("createWithMaterialsButton"), shot), face),
            0.6);
  EXPECT_TRUE(shown(item("backToInviteButton")));
  // Row 1 is the second file returned, so dropping it must leave the first one in place.
  QQuickItem* second = find(item("planningMaterials"), "materialRow_1");
  ASSERT_NE(nullptr, second);
  QQuickItem* mark = find(second, "deleteMark");
  ASSERT_TRUE(shown(mark));
  // A real click at the mark's position, so it also shows that nothing lies over the mark and
  // takes the click.
  click(window->view(), mark);
  spin(20);
  ASSERT_EQ(1, window->materials()->rowCount());
  EXPECT_TRUE(window->materials()->pendingDeletions().isEmpty());  // a pending file is only dropped

  // Going back to page 2 and on again must not lose the file that was kept; the upload checked at
  // the end proves it.
  QMetaObject::invokeMethod(item("backToInviteButton"), "clicked");
  ASSERT_EQ("010", page());
  QMetaObject::invokeMethod(item("addMaterialsButton"), "clicked");
  QMetaObject::invokeMethod(item("createWithMaterialsButton"), "clicked");
  ASSERT_EQ(1, conferenceAgent()->created.size());
  EXPECT_EQ(QStringList{"c@example.org"}, conferenceAgent()->created.first().participants);
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());  // files go once the conference exists
  // The yes releases the one remaining file. The log must hold exactly that upload, so the dropped
  // file leaves no trace.
  window->onConferenceCreated(true, jid, QString());
  EXPECT_EQ(QStringList{"upload:" + jid + ":" + kept}, conferenceAgent()->log);
  expectNoQmlWarnings();
}

TEST_F(PlanningTest, TheRecordingQuestionOnlyForRQXAndOnlyAYesKeepsTheBoxChecked) {
  // The ways a question can end. Closed hides the question itself, PlanningHidden hides the
  // planning window behind it, and None is for the cases where no question is asked.
  enum Answer { None, Yes, No, Closed, PlanningHidden };
  struct Case {
    const char* what;
    // The value must match exactly: "rqx" and "RQXA" bring no question, and neither does an option
    // without a value.
    QVariant customSet;
    Answer answer;
    bool asked, checked;
  } cases[] = {
      {"RQX, confirmed", "RQX", Yes, true, true},
      {"RQX, refused", "RQX", No, true, false},
      {"RQX, question closed", "RQX", Closed, true, false},
      {"RQX, planning hidden", "RQX", PlanningHidden, true, false},
      {"lower case", "rqx", None, false, true},
      {"another value", "RQXA", None, false, true},
      {"no value", QVariant(), None, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The option is set before the window is made, so the window meets it from the start.
    AgentOptions::instance()->updateOption("custom_set", c.customSet);
    window = new ConferencePlanningWindow;
    window->show();
    QQuickItem* root = window->view()->rootObject();
    item("recCheckBox")->setProperty("checked", true);
    const QList<MessageWindow*> asked = questionsShown();
    // The question appears while the box is being set, without a turn of the event loop, so it can
    // be looked for at once.
    ASSERT_EQ(c.asked ? 1 : 0, asked.size());
    if (c.asked) {
      MessageWindow* q = asked.first();
      EXPECT_EQ("Does administrator confirm your right to record the conference?", q->title());
      EXPECT_TRUE(q->message().isEmpty());
      EXPECT_TRUE(q->checkBoxText().isEmpty());
      EXPECT_EQ(getCentralRect(250, 190), q->geometry());
      // While the question is open the scene is disabled, so the plan cannot be sent before the
      // answer. The box is already checked and is cleared only if the answer is not a yes.
      EXPECT_FALSE(root->isEnabled());
      EXPECT_TRUE(item("recCheckBox")->property("checked").toBool());
      QPointer<MessageWindow> alive = q;
      if (c.answer == Yes) q->onAccepted();
      if (c.answer == No) q->onCanceled();
      // Hiding the question without a choice counts as a no: the scene is enabled again and the
      // box is cleared.
      if (c.answer == Closed) q->hide();
      if (c.answer == PlanningHidden) {
        // Hiding the planning window must take the question away too, or it would stay on screen
        // with nothing behind it.
        window->view()->hide();
      } else {
        EXPECT_TRUE(root->isEnabled());
        EXPECT_EQ(c.checked, item("recCheckBox")->property("checked").toBool());
      }
      spin(20);
      EXPECT_FALSE(alive);  // gone once answered or hidden
    } else {
      EXPECT_TRUE(root->isEnabled());
      EXPECT_TRUE(item("recCheckBox")->property("checked").toBool());
    }
    // The hidden window is not asked to create anything. In the other cases the record flag sent
    // must agree with the box.
    if (c.answer != PlanningHidden) {
      QMetaObject::invokeMethod(window->view()->rootObject(), "create");
      ASSERT_EQ(1, conferenceAgent()->created.size());
      EXPECT_EQ(c.checked, conferenceAgent()->created.first().record);
    }
    EXPECT_TRUE(questionsShown().isEmpty());
    // Emptied so that the next case can again expect exactly one creation.
    conferenceAgent()->created.clear();
    delete window;
    // Set to null so that TearDown does not delete the window a second time if a later ASSERT ends
    // the test.
    window = nullptr;
    spin(20);
  }
  // The options are a singleton and would carry the last value into other tests.
  AgentOptions::instance()->updateOption("custom_set", QVariant());
}

// Page 1's choices as the plan sent to the agent carries them; each case
// goes through "Invite participants" and page 2's "Create conference".
TEST_F(PlanningTest, PageOneChoicesAsTheSentPlanCarriesThem) {
  enum Server { Neither, BuiltIn, Outside };
  // Which password the plan should carry: the planned conference's own while not broadcasting, the
  // one standing in the field while broadcasting, or the one the case types there.
  enum Password { OwnPassword, FieldPassword, Typed4321 };
  struct Case {
    const char* what;
    // Null leaves the radios as they are, which sends mode 0, the same as the discussion radio.
    // Role-based sends 1, seminar 2 and webinar 3.
    const char* modeRadio;
    // The plan carries the index plus one, so 0 becomes 1 and 4 becomes 5. With -1 nothing is
    // chosen and the plan falls back to 4.
    int qualityIndex;
    // sip is the box, selfSip whether the agent's option offers the built-in server, and
    // sipBuiltIn whether its radio is chosen. Mode 2 needs all three; chosen but not offered gives
    // mode 1, as for an outside server, and an unchecked box gives 0.
    bool sip, selfSip, sipBuiltIn;
    const char* sipText;
    const char* sipProxy;
    bool broadcast;
    Server server;
    const char* rtmp;
    const char* users;  // typed into the count field, not yet finished
    // Unchecks broadcasting after its fields are filled in. Server, URL and user count must then
    // go back to what an untouched plan sends.
    bool broadcastOffAfter;
    bool bitrateOn;
    int bitrate;
    bool mail;
    // expected
    int mode, quality, sipMode;
    // An address left at the lone "@" is sent as empty. A typed one is sent as it stands, letter
    // case kept, even with SIP off.
    const char* sentSip;
    // sentSelf is true except while broadcasting without the built-in server chosen, so it is also
    // true when there is no broadcast.
    bool sentBroadcast, sentSelf;
    Password sentPassword;
    const char* sentRtmp;
    // Users are 1 without a broadcast. A typed 12 is cut to 10, while 3 stays 3. The bit-rate is
    // sent only with its box checked, else 0.
    int sentUsers, sentBitrate;
  } cases[] = {
      {"defaults", nullptr, 3, false, false, false, nullptr, nullptr, false, Neither, nullptr, nullptr, false, false, 0,
       false, 0, 4, 0, "", false, true, OwnPassword, "", 1, 0},
      {"role-based, best, SIP through an outside server as typed", "roleModeRadio", 0, true, false, false,
       "Bob.K@Host-1.ORG", "proxy.example.org:5060", false, Neither, nullptr, nullptr, false, false, 0, false, 1, 1, 1,
       "Bob.K@Host-1.ORG", false, true, OwnPassword, "", 1, 0},
      {"webinar, nothing chosen in the list, SIP left at @", "webinarModeRadio", -1, true, false, false, nullptr,
       nullptr, false, Neither, nullptr, nullptr, false, false, 0, false, 3, 4, 1, "", false, true, OwnPassword, "",
       1, 0},
      {"seminar, low, the built-in SIP server offered and chosen", "seminarModeRadio", 4, true, true, true, nullptr,
       nullptr, false, Neither, nullptr, nullptr, false, false, 0, false, 2, 5, 2, "", false, true, OwnPassword, "", 1,
       0},
      {"the built-in SIP server chosen but not offered", "discussionModeRadio", 1, true, false, true, "a@b", nullptr,
       false, Neither, nullptr, nullptr, false, false, 0, false, 0, 2, 1, "a@b", false, true, OwnPassword, "", 1, 0},
      {"SIP off with an address typed", nullptr, 2, false, false, false, "a@b", nullptr, false, Neither, nullptr,
       nullptr, false, false, 0, false, 0, 3, 0, "a@b", false, true, OwnPassword, "", 1, 0},
      {"broadcast with neither server chosen and no RTMP URL", nullptr, 3, false, false, false, nullptr, nullptr, true,
       Neither, nullptr, nullptr, false, false, 0, false, 0, 4, 0, "", true, false, FieldPassword, "", 1, 0},
      {"broadcast on the built-in server, password typed, 3 users", nullptr, 3, false, false, false, nullptr, nullptr,
       true, BuiltIn, nullptr, "3", false, false, 0, false, 0, 4, 0, "", true, true, Typed4321, "", 3, 0},
      {"broadcast on an outside server, 12 users typed", nullptr, 3, false, false, false, nullptr, nullptr, true,
       Outside, "rtmp://cdn.example.org/live", "12", false, false, 0, false, 0, 4, 0, "", true, false, FieldPassword,
       "rtmp://cdn.example.org/live", 10, 0},
      {"broadcast filled in and turned off again", nullptr, 3, false, false, false, nullptr, nullptr, true, Outside,
       "rtmp://cdn.example.org/live", "5", true, false, 0, false, 0, 4, 0, "", false, true, OwnPassword, "", 1, 0},
      {"bit-rate 500 with the box off", nullptr, 3, false, false, false, nullptr, nullptr, false, Neither, nullptr,
       nullptr, false, false, 500, false, 0, 4, 0, "", false, true, OwnPassword, "", 1, 0},
      {"bit-rate 500 with the box on, mail after creation", nullptr, 3, false, false, false, nullptr, nullptr, false,
       Neither, nullptr, nullptr, false, true, 500, true, 0, 4, 0, "", false, true, OwnPassword, "", 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reports the option, false included, so no case inherits it from the one before.
    conferenceAgent()->reportOption("adm_sip_builtin_allow", c.selfSip);
    window = new ConferencePlanningWindow;
    window->show();
    Conference* planned = window->planned();
    // Both passwords are read before anything is changed, so they are the values the window
    // started with.
    const QString ownPassword = planned->getBroadcastPassword();
    const QString fieldPassword = item("broadcastPasswordField")->property("text").toString();
    if (c.modeRadio) item(c.modeRadio)->setProperty("checked", true);
    // Values are set on the controls themselves, hidden ones too, so a case can fill a field whose
    // panel is not showing.
    item("qualityBox")->setProperty("currentIndex", c.qualityIndex);
    item("sipCheckBox")->setProperty("checked", c.sip);
    if (c.sipBuiltIn) item("sipBuiltInRadio")->setProperty("checked", true);
    if (c.sipText) item("sipField")->setProperty("text", c.sipText);
    if (c.sipProxy) item("sipProxyField")->setProperty("text", c.sipProxy);
    item("broadcastCheckBox")->setProperty("checked", c.broadcast);
    if (c.server == BuiltIn) item("selfBroadcastRadio")->setProperty("checked", true);
    if (c.server == Outside) item("externalBroadcastRadio")->setProperty("checked", true);
    if (c.rtmp) item("rtmpUrlField")->setProperty("text", c.rtmp);
    if (c.sentPassword == Typed4321) item("broadcastPasswordField")->setProperty("text", "4321");
    // The text goes into the spin box's inner field and editing is not ended, so the plan must
    // pick up a count that was typed but not yet confirmed.
    if (c.users) item("broadcastUsersSpin")->property("field").value<QObject*>()->setProperty("text", c.users);
    // This comes after all the broadcast fields, because the case is about values left behind by a
    // broadcast that was turned off.
    if (c.broadcastOffAfter) item("broadcastCheckBox")->setProperty("checked", false);
    item("bitrateSpin")->setProperty("value", c.bitrate);
    item("bitrateCheckBox")->setProperty("checked", c.bitrateOn);
    item("sendMailCheckBox")->setProperty("checked", c.mail);

    QMetaObject::invokeMethod(item("inviteButton"), "clicked");
    ASSERT_TRUE(shown(item("participantsPage")));
    // No case may raise a warning on the way to page 2; the ones with an outside server all bring
    // a URL.
    EXPECT_EQ(0, PopUpController::instance()->getWarningCount());
    QMetaObject::invokeMethod(item("createButton"), "clicked");
    ASSERT_EQ(1, conferenceAgent()->created.size());
    const gui::ConferenceInfo sent = conferenceAgent()->created.first();
    EXPECT_EQ(c.mode, sent.mode);
    EXPECT_EQ(c.quality, sent.videoQualityMode);
    EXPECT_EQ(c.sipMode, sent.sipMode);
    EXPECT_EQ(c.sentSip, sent.sipAddress);
    // A null proxy means none was typed and is compared as an empty string.
    EXPECT_EQ(c.sipProxy ? c.sipProxy : "", sent.sipProxy);
    EXPECT_EQ(c.sentBroadcast, sent.broadcast);
    EXPECT_EQ(c.sentSelf, sent.selfBroadcast);
    const QString password =
        c.sentPassword == OwnPassword ? ownPassword : c.sentPassword == FieldPassword ? fieldPassword : "4321";
    EXPECT_EQ(password, sent.broadcastPassword);
    EXPECT_EQ(c.sentRtmp, sent.broadcastRtmpUrl);
    EXPECT_EQ(c.sentUsers, sent.broadcastUserCount);
    EXPECT_EQ(c.sentBitrate, sent.bitrateLimit);
    // The mail flag is read from the planned conference, not from what was sent. The window has
    // had no answer yet and still holds that conference, so the pointer is valid until the delete
    // below.
    EXPECT_EQ(c.mail, planned->getSendMailAfterCreateFlag());
    conferenceAgent()->created.clear();
    delete window;
    window = nullptr;
    spin(20);
  }
  // Put back to false, since the window is not what keeps this option.
  conferenceAgent()->reportOption("adm_sip_builtin_allow", false);
  expectNoQmlWarnings();
}

TEST_F(PlanningTest, AnOutsideBroadcastServerWithoutRtmpUrlKeepsPageOne) {
  window = new ConferencePlanningWindow;
  window->show();
  // The outside server is chosen without a URL, but the broadcast box is still off, so page 2
  // opens.
  item("externalBroadcastRadio")->setProperty("checked", true);
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");  // not broadcasting: no check
  ASSERT_TRUE(shown(item("participantsPage")));
  QMetaObject::invokeMethod(item("parametersButton"), "clicked");

  item("broadcastCheckBox")->setProperty("checked", true);
  // Now the same choice counts: page 1 stays and one warning appears.
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  EXPECT_TRUE(shown(item("planningPage")));
  EXPECT_FALSE(shown(item("participantsPage")));
  ASSERT_EQ(1, PopUpController::instance()->getWarningCount());
  EXPECT_EQ("Cannot use external flash broadcasting server without RTMP URL",
            PopUpController::instance()->infoDeck().last()->message());

  item("rtmpUrlField")->setProperty("text", "rtmp://cdn.example.org/live");
  QMetaObject::invokeMethod(item("inviteButton"), "clicked");
  EXPECT_TRUE(shown(item("participantsPage")));
  // Still one: going on with a URL adds no second warning. Moving between pages has sent nothing
  // to the agent either.
  EXPECT_EQ(1, PopUpController::instance()->getWarningCount());
  EXPECT_TRUE(conferenceAgent()->created.isEmpty());
  expectNoQmlWarnings();
}

// Which panels and fields each state shows, and what it draws.
TEST_F(PlanningTest, ThePanelsFollowTheirBoxesAndChoices) {
  struct SipCase {
    bool sip, selfSip, builtIn;
    // The server panel needs SIP on and the built-in server offered. The address panel needs SIP
    // on and the built-in server not in use, so with both offered and chosen only the server panel
    // shows.
    bool servers, address;
  } sipCases[] = {
      {false, true, false, false, false},
      {true, false, false, false, true},
      {true, true, false, true, true},  // the outside server chosen at first
      {true, true, true, true, false},
  };
  // One window serves all the cases, so the panels have to follow a change of the option while the
  // window is open.
  window = new ConferencePlanningWindow;
  window->show();
  for (const SipCase& c : sipCases) {
    SCOPED_TRACE(testing::Message() << "SIP " << c.sip << ", built-in offered " << c.selfSip << ", chosen "
                                    << c.builtIn);
    conferenceAgent()->reportOption("adm_sip_builtin_allow", c.selfSip);
    item("sipCheckBox")->setProperty("checked", c.sip);
    item(c.builtIn ? "sipBuiltInRadio" : "sipExternalRadio")->setProperty("checked", true);
    // Setting one radio by its property must clear the other, just as a click would.
    EXPECT_FALSE(item(c.builtIn ? "sipExternalRadio" : "sipBuiltInRadio")->property("checked").toBool());
    EXPECT_EQ(c.servers, shown(item("sipServerPanel")));
    EXPECT_EQ(c.address, shown(item("sipAddressPanel")));
  }
  conferenceAgent()->reportOption("adm_sip_builtin_allow", false);

  EXPECT_FALSE(shown(item("broadcastPanel")));
  EXPECT_FALSE(shown(item("bitrateSpin")));
  item("broadcastCheckBox")->setProperty("checked", true);
  ASSERT_TRUE(shown(item("broadcastPanel")));
  // Neither server is chosen at first; the panel then shows the URL field, as for an outside
  // server.
  EXPECT_FALSE(item("selfBroadcastRadio")->property("checked").toBool());
  EXPECT_FALSE(item("externalBroadcastRadio")->property("checked").toBool());
  struct BroadcastCase {
    // Null keeps the first state. The built-in server comes twice, once from the first state and
    // once after the outside one, so the switch is tried in both directions.
    const char* choose;
    const char* label;
    bool password;
  } broadcastCases[] = {
      {nullptr, "RTMP URL", false},
      {"selfBroadcastRadio", "Password broadcast", true},
      {"externalBroadcastRadio", "RTMP URL", false},
      {"selfBroadcastRadio", "Password broadcast", true},
  };
  for (const BroadcastCase& c : broadcastCases) {
    SCOPED_TRACE(c.choose ? c.choose : "neither");
    if (c.choose) click(window->view(), item(c.choose));
    EXPECT_EQ(c.label, item("broadcastFieldLabel")->property("text").toString());
    EXPECT_EQ(c.password, shown(item("broadcastPasswordField")));
    EXPECT_EQ(!c.password, shown(item("rtmpUrlField")));
    if (c.choose) {
      // The two values must differ, which means that exactly one radio is checked.
      EXPECT_NE(item("selfBroadcastRadio")->property("checked"), item("externalBroadcastRadio")->property("checked"));
    }
  }
  const int password = item("broadcastPasswordField")->property("text").toString().toInt();
  // The field starts with a generated password, so a broadcast has one even if the user types
  // nothing.
  EXPECT_GE(password, 1000);
  EXPECT_LE(password, 9999);

  // The four modes exclude each other, clicked on screen.
  const char* modes[] = {"roleModeRadio", "seminarModeRadio", "webinarModeRadio", "discussionModeRadio"};
  for (const char* picked : modes) {
    click(window->view(), item(picked));
    // All four radios are read after each click, so both a missing check and a leftover one are
    // caught.
    for (const char* other : modes) EXPECT_EQ(other == picked, item(other)->property("checked").toBool()) << picked;
  }
  // The loop ends on the discussion mode; another is picked so the drawn dot is known to follow
  // the choice.
  click(window->view(), item("seminarModeRadio"));

  // Drawn: the bit-rate field only while its box is checked, the dot of
  // the chosen mode and server only.
  const QColor white("#ffffff"), dot("#2f7bd0");
  const QImage off = grab(window->view(), "conference_planning_bitrate_off");
  click(window->view(), item("bitrateCheckBox"));
  ASSERT_TRUE(shown(item("bitrateSpin")));
  const QImage shot = grab(window->view(), "conference_planning_panels");
  // The edges are trimmed, by 4 pixels at three sides and 20 at the right, so that mainly the
  // field's white face is measured. The place is taken once and used on both shots, so the
  // difference comes from the box alone.
  const QRect spinArea = picture_checks::regionOf(item("bitrateSpin"), shot).adjusted(4, 4, -20, -4);
  EXPECT_LT(picture_checks::shareOf(off, spinArea, white, 3), 0.05);
  EXPECT_GT(picture_checks::shareOf(shot, spinArea, white, 3), 0.6);
  auto ringShare = [&](const char* radio) {
    QRect ring = picture_checks::regionOf(item(radio), shot);
    // The region is cut to a square at its left end, where the ring is, which leaves out the
    // label: 200 x 20 becomes 20 x 20.
    ring.setWidth(ring.height());
    return picture_checks::shareOf(shot, ring, dot);
  };
  EXPECT_GT(ringShare("seminarModeRadio"), 0.1);
  EXPECT_GT(ringShare("selfBroadcastRadio"), 0.1);
  for (const char* other : {"roleModeRadio", "webinarModeRadio", "discussionModeRadio", "externalBroadcastRadio"})
    EXPECT_LT(ringShare(other), 0.01) << other;
  // More than three colours in the field mean that something is drawn on its plain face and
  // border.
  EXPECT_GT(picture_checks::distinctColours(shot, picture_checks::regionOf(item("broadcastPasswordField"), shot)), 3);
  expectNoQmlWarnings();
}

// The SIP address pattern ignores letter case; the count and bit-rate
// fields take their whole ranges.
TEST_F(PlanningTest, TheFieldsAcceptWhatTheirPatternsAndRangesAllow) {
  window = new ConferencePlanningWindow;
  window->show();
  // The validator sits on the inner input, so that object is reached through the field's property.
  QObject* sip = item("sipField")->property("input").value<QObject*>();
  EXPECT_EQ("@", sip->property("text").toString());
  const struct {
    const char* text;
    bool acceptable;
  } sipCases[] = {
      {"bob@host.org", true},   {"Bob.K@Host-1.ORG", true}, {"a_b*c:d-e@h:5060", true},
      {"@", false},             {"bob@", false},             {"bob@host/x", false},
      {"bob@host_x", false},    {"b b@host", false},         {"bob", false},
  };
  // Text set by property is not held back by the validator, so acceptableInput gives the verdict.
  // An underscore passes before the @ but not in the host, and a port may follow the host. A
  // slash, a space or a missing part fails.
  for (const auto& c : sipCases) {
    sip->setProperty("text", c.text);
    EXPECT_EQ(c.acceptable, sip->property("acceptableInput").toBool()) << c.text;
  }
  // Hours and minutes take only a time of day, typed on screen.
  const struct {
    // Keys the validator refuses leave no mark: in "24" the 2 stays and the 4 is refused, since no
    // hour starts that way; "60" keeps only the 6, and "x1" only the 1.
    const char* field;
    const char* typed;
    const char* kept;
  } timeCases[] = {{"hoursField", "23", "23"}, {"hoursField", "24", "2"}, {"hoursField", "7", "7"},
                   {"hoursField", "x1", "1"},  {"minsField", "59", "59"}, {"minsField", "60", "6"}};
  for (const auto& c : timeCases) {
    QObject* input = item(c.field)->property("input").value<QObject*>();
    // The field holds a time from the start, so it is emptied and focused before the keys are
    // sent.
    input->setProperty("text", "");
    QMetaObject::invokeMethod(item(c.field), "forceInputFocus");
    for (const char* k = c.typed; *k; ++k) QTest::keyClick(window->view(), *k);
    EXPECT_EQ(c.kept, input->property("text").toString()) << c.field << " " << c.typed;
  }
  QObject* bitrate = item("bitrateSpin")->property("field").value<QObject*>();
  bitrate->setProperty("text", "1000000");
  EXPECT_TRUE(bitrate->property("acceptableInput").toBool());
  // The step gives 50 although the inner field reads 1000000, so text put there without ending the
  // edit is not what a step counts from.
  QMetaObject::invokeMethod(item("bitrateSpin"), "step", Q_ARG(QVariant, 1));
  EXPECT_EQ(50, item("bitrateSpin")->property("value").toInt());
  item("bitrateSpin")->setProperty("value", 1000000);
  // At the top of the range a step up changes nothing. The users field does the same at its lowest
  // value, 1.
  QMetaObject::invokeMethod(item("bitrateSpin"), "step", Q_ARG(QVariant, 1));
  EXPECT_EQ(1000000, item("bitrateSpin")->property("value").toInt());
  QMetaObject::invokeMethod(item("broadcastUsersSpin"), "step", Q_ARG(QVariant, -1));
  EXPECT_EQ(1, item("broadcastUsersSpin")->property("value").toInt());

  // Broadcast passwords: four digits from the whole range.
  QSet<int> seen;
  // 2000 even draws from 9000 values give about 1790 different ones, so 1500 leaves ample room for
  // chance. Not one draw among the lowest hundred, or above 9900, would have odds of far less than
  // one in a million.
  for (int i = 0; i < 2000; ++i) {
    const QString p = window->newBroadcastPassword();
    ASSERT_EQ(4, p.size()) << p.toStdString();
    seen << p.toInt();
  }
  EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 1000);
  EXPECT_LT(*std::min_element(seen.begin(), seen.end()), 1100);
  EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 9900);
  EXPECT_GT(seen.size(), 1500);
}

TEST_F(PlanningTest, TheToolBarEndsMinimisesAndTogglesFullScreen) {
  window = new ConferencePlanningWindow;
  QSignalSpy ended(window, &ConferencePlanningWindow::closeAndDelete);
  window->show();
  QQuickItem* bar = item("planningToolBar");
  ASSERT_TRUE(shown(bar));
  // This window uses the shared tool bar without its menu button.
  EXPECT_FALSE(shown(find(bar, "toolBarMenu")));
  BaseDeclarativeView* view = window->view();
  click(view, find(bar, "toolBarExpand"));
  // Expanding means full screen, not maximised, and the same button leads back.
  EXPECT_TRUE(view->isFullScreen());
  EXPECT_FALSE(view->isMaximized());
  click(view, find(bar, "toolBarExpand"));
  EXPECT_FALSE(view->isFullScreen());
  click(view, find(bar, "toolBarHide"));
  EXPECT_TRUE(view->windowState() & Qt::WindowMinimized);
  // Expanding and minimising must not end the window; only the close button may.
  EXPECT_EQ(0, ended.count());
  // The window is minimised at this point and has to be back on screen before the close button can
  // be clicked.
  view->showActivate();
  click(view, find(bar, "toolBarClose"));
  EXPECT_GE(ended.count(), 1);
  EXPECT_FALSE(view->isVisible());
  // Closing ends the plan at once and sends nothing to the agent.
  EXPECT_EQ(nullptr, window->planned());
  EXPECT_TRUE(conferenceAgent()->created.isEmpty());
}

}  // namespace
