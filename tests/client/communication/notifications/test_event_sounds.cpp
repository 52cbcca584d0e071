// Event sounds: each event asks the agent for its own sound key while the
// master switch and the event's switch are on, and for nothing otherwise.
#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/communication/windows/communication_window.h"
#include "client/contacts/contact_hooks.h"
#include "tests/client/communication/windows_test_support.h"

namespace {

// Fires agent signals at the notification code and reads back the sound keys that the test agent
// collects in its sounds list. A table of ten events is crossed with three switch states, and each
// run compares the whole list, so an extra sound fails as surely as a missing one. The second
// fixture covers sequences instead: a quiet sign-in, repeated file reports, a chat already open
// and a ringing call. In both fixtures the options are set before signing in, and the table test
// clears the list just before its trigger, because reaching the event may itself make a sound.
gui::FileSharingInfo file(int id, qint64 size, qint64 done) {
  gui::FileSharingInfo f;
  f.id = id;
  f.size = size;
  f.done = done;
  f.jid = "anna@x";
  f.extraText2 = "Anna Berg";
  f.fileName = "plan.pdf";
  f.time = QDateTime::currentDateTime();
  return f;
}

// Declared ahead because the two types need each other: SoundCase takes the fixture in its
// function pointers, and the fixture has SoundCase in its parameter type.
class EventSoundsTest;

// One row of the event table. The event text is also the tail of the option keys: "new-chat" gives
// the sound key "options.ui.notifications.sounds.new-chat" and, with "-enable" added, its switch.
// The steps are plain function pointers, so the lambdas in the table can't capture anything and
// get the fixture as an argument.
struct SoundCase {
  const char* event;
  // Brings the fixture to the event, then makes it happen.
  void (*prepare)(EventSoundsTest&);
  // Called without a null check, so each row must supply it; prepare may be null.
  void (*trigger)(EventSoundsTest&);
};

// Each "off" state turns off one switch and leaves the other on. A silent run therefore shows that
// either switch is enough by itself to stop the sound.
enum class Switches { On, EventOff, AllOff };

// GoogleTest finds these overloads by argument type and prints a failing parameter by name instead
// of as raw bytes.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.event; }
void PrintTo(Switches s, std::ostream* os) {
  *os << (s == Switches::On ? "on" : s == Switches::EventOff ? "event off" : "all off");
}

class EventSoundsTest : public WindowsTest,
                        public ::testing::WithParamInterface<std::tuple<SoundCase, Switches>> {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // With this on, a message from a contact without a chat opens one and sounds "new-chat". It
    // stays off here so that the "incoming-message" row gets its own key; the "new-chat" row turns
    // it on again.
    setOption("options.ui.message.auto-popup", false);
    setOption("options.ui.notifications.passive-popups.enabled", false);
    setOption("options.ui.incoming-call.auto-popup", false);
    setOption("options.messages.ignore-non-roster-contacts", false);
    setOption("options.ui.notifications.sounds.enable", true);
    signIn();
    // Past the quiet time after signing in.
    NotificationController::instance()->setStatusNotification(true);
  }
  void TearDown() override {
    // The controller is shared, not owned by the fixture, so an invitation from the
    // "incoming-call" row has to be closed here, before the base class takes its windows down.
    EntryCallController::instance()->closeAll();
    WindowsTest::TearDown();
  }

 public:
  // Public because the table's lambdas are not members. Status 0 is offline and 1 is online, so
  // the "contact-online" row sends 0 while preparing and 1 as its trigger.
  void roster(const QString& jid, int status) {
    emit testAgent()->notifyUpdateRoster("me@example.org",
                                         {contactRecord(jid, "Anna Berg", "Work", status)});
  }
};

const SoundCase kCases[] = {
    {"incoming-message", nullptr,
     [](EventSoundsTest&) {
       emit testAgent()->notifyMessage("anna@x", chatMessage("anna@x", "Anna Berg", "Hi"));
     }},
    {"new-chat", [](EventSoundsTest&) { setOption("options.ui.message.auto-popup", true); },
     [](EventSoundsTest&) {
       emit testAgent()->notifyMessage("anna@x", chatMessage("anna@x", "Anna Berg", "Hi"));
     }},
    {"chat-message",
     [](EventSoundsTest& t) {
       // The same message gives "incoming-message" when no chat is open. Only a chat whose window
       // is visible and active gives "chat-message", so both states are waited for before the
       // trigger runs.
       ContactCommunications::current()->openChat("me@example.org",
                                                  contactRecord("anna@x", "Anna Berg", "Work", 1));
       CommunicationWindow* w = t.communicationWindow();
       // A failed ASSERT leaves only this lambda, not the test; the test body has to check for it
       // afterwards.
       ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
       w->view()->requestActivate();
       ASSERT_TRUE(spin(5000, [&] { return w->view()->isActive(); }));
     },
     [](EventSoundsTest&) {
       emit testAgent()->notifyMessage("anna@x", chatMessage("anna@x", "Anna Berg", "Hi"));
     }},
    {"outgoing-chat", nullptr,
     [](EventSoundsTest&) {
       // The chat is still Anna's but the sender is the signed-in account, which is what makes the
       // message an outgoing one.
       emit testAgent()->notifyMessage("anna@x", chatMessage("me@example.org", "Mia Sol", "On my way"));
     }},
    {"system-message", nullptr,
     [](EventSoundsTest&) { emit testAgent()->notifyCallClosed("ben@x", gui::CallCancelled); }},
    {"contact-online", [](EventSoundsTest& t) { t.roster("anna@x", 0); },
     [](EventSoundsTest& t) { t.roster("anna@x", 1); }},
    {"contact-offline", nullptr, [](EventSoundsTest& t) { t.roster("anna@x", 0); }},
    {"incoming-file-transfer", nullptr,
     [](EventSoundsTest&) { emit testAgent()->notifyFile("anna@x", file(7, 100, 0)); }},
    {"completed-file-transfer",
     [](EventSoundsTest&) { emit testAgent()->notifyFile("anna@x", file(8, 100, 0)); },
     [](EventSoundsTest&) { emit testAgent()->notifyFile("anna@x", file(8, 100, 100)); }},
    {"incoming-call", nullptr,
     [](EventSoundsTest&) {
       emit testAgent()->notifyIncomingCall("anna@x",
                                            contactRecord("anna@x", "Anna Berg", "Work", 1));
     }},
};

TEST_P(EventSoundsTest, TheEventPlaysItsOwnSoundWhereItsSwitchesAreOn) {
  const SoundCase& c = std::get<0>(GetParam());
  const Switches switches = std::get<1>(GetParam());
  const QString key = QStringLiteral("options.ui.notifications.sounds.") + c.event;
  if (c.prepare) c.prepare(*this);
  // Stops here if preparation failed, since the trigger would then test a different event.
  if (HasFatalFailure()) return;
  // The switches are set after preparation, and the list is cleared after both. For
  // "completed-file-transfer" the preparation offers file 8 at 0 of 100, which sounds the offer;
  // without the clear that key would be counted with the result.
  setOption(key + "-enable", switches != Switches::EventOff);
  setOption("options.ui.notifications.sounds.enable", switches != Switches::AllOff);
  testAgent()->sounds.clear();
  c.trigger(*this);
  // Gives late or surplus sounds time to show up. The incoming call must be heard exactly once
  // here, so the ringer's usual interval has to be longer than this wait.
  spin(100);
  const QStringList expected = switches == Switches::On ? QStringList{key} : QStringList{};
  EXPECT_EQ(testAgent()->sounds, expected) << testAgent()->sounds.join(", ").toStdString();
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the hyphens are
// replaced: "incoming-call" with AllOff becomes "incoming_call_all_off".
std::string caseName(const ::testing::TestParamInfo<std::tuple<SoundCase, Switches>>& info) {
  std::string name = std::get<0>(info.param).event;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  const Switches s = std::get<1>(info.param);
  return name + (s == Switches::On ? "_on" : s == Switches::EventOff ? "_event_off" : "_all_off");
}

INSTANTIATE_TEST_SUITE_P(Events, EventSoundsTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Switches::On, Switches::EventOff,
                                                              Switches::AllOff)),
                         caseName);

// Quiet while signing in: presence arriving then plays nothing; a file's
// progress reports sound its offer once and its end once.
class EventSoundsOnceTest : public WindowsTest {
 protected:
  // Unlike the table's fixture, this one leaves the quiet time running; a test that needs status
  // sounds has to end it itself.
  void SetUp() override {
    WindowsTest::SetUp();
    setOption("options.ui.message.auto-popup", false);
    setOption("options.ui.notifications.passive-popups.enabled", false);
    setOption("options.ui.notifications.sounds.enable", true);
    signIn();
  }
};

TEST_F(EventSoundsOnceTest, SigningInIsQuietAndAFileSoundsItsOfferAndEndOnce) {
  // Signed out and in again: the quiet time starts over.
  emit testAgent()->notifyStatusChanged("me@example.org", gui::StatusOffline);
  emit testAgent()->notifyStatusChanged("me@example.org", gui::StatusOnline);
  // The silence expected below proves something only if the quiet time has really begun again.
  ASSERT_FALSE(NotificationController::instance()->statusNotification());
  testAgent()->sounds.clear();
  emit testAgent()->notifyUpdateRoster("me@example.org",
                                       {contactRecord("ben@x", "Ben Ott", "Work", 0)});
  EXPECT_TRUE(testAgent()->sounds.isEmpty()) << testAgent()->sounds.join(", ").toStdString();
  NotificationController::instance()->setStatusNotification(true);
  // All five reports carry id 9. The first 0 sounds the offer, the second 0 and the 40 add
  // nothing, the first 100 of 100 sounds the end, and the repeated 100 is silent.
  for (qint64 done : {0, 0, 40, 100, 100})
    emit testAgent()->notifyFile("anna@x", file(9, 100, done));
  EXPECT_EQ(testAgent()->sounds,
            (QStringList{"options.ui.notifications.sounds.incoming-file-transfer",
                         "options.ui.notifications.sounds.completed-file-transfer"}));
}

// A message that opens its chat by itself sounds "new-chat" only when that
// chat was not open yet.
TEST_F(EventSoundsOnceTest, AChatAlreadyOpenSoundsAnIncomingMessageNotANewChat) {
  setOption("options.ui.message.auto-popup", true);
  ContactCommunications::current()->openChat("me@example.org",
                                             contactRecord("anna@x", "Anna Berg", "Work", 1));
  CommunicationWindow* w = communicationWindow();
  ASSERT_TRUE(spin(5000, [&] { return w->view()->isVisible(); }));
  // Hiding the window keeps the chat open but no longer in view, so the message can't count as
  // "chat-message" and the choice is between the other two keys.
  w->view()->hide();
  testAgent()->sounds.clear();
  emit testAgent()->notifyMessage("anna@x", chatMessage("anna@x", "Anna Berg", "Hi again"));
  EXPECT_EQ(testAgent()->sounds, QStringList{"options.ui.notifications.sounds.incoming-message"});
  testAgent()->sounds.clear();
  // Ben has no chat yet, so under the same option his message opens one and gets the other key.
  emit testAgent()->notifyMessage("ben@x", chatMessage("ben@x", "Ben Ott", "Hi"));
  EXPECT_EQ(testAgent()->sounds, QStringList{"options.ui.notifications.sounds.new-chat"});
}

// The incoming call rings until its window goes.
TEST_F(EventSoundsOnceTest, AnIncomingCallRingsUntilItsWindowCloses) {
  setOption("options.ui.incoming-call.auto-popup", false);
  Ringer* ringer = EntryCallController::instance()->ringer();
  // Shortened so that several rings fit well inside the wait below.
  ringer->setIntervalMs(50);
  emit testAgent()->notifyIncomingCall("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
  // Checked without spinning: ringing has to start while the signal is being delivered.
  EXPECT_TRUE(ringer->isRinging());
  // One key would only show that the call was announced; three show that the ringer repeats it.
  EXPECT_TRUE(spin(5000, [] {
    return testAgent()->sounds.count("options.ui.notifications.sounds.incoming-call") >= 3;
  }));
  EntryCallController::instance()->closeInvitation("anna@x");
  EXPECT_FALSE(ringer->isRinging());
  // The ringer belongs to the shared controller and outlives this test. The checks above are all
  // EXPECT, so this line is reached even when one of them fails.
  ringer->setIntervalMs(Ringer::kIntervalMs);
}

}  // namespace
