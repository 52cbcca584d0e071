// "Auto accept incoming call": with it on an incoming call is answered by
// itself within 2 s, as the Answer button answers; with it off it rings
// and waits.
#include <QElapsedTimer>

#include "client/communication/calls/entry_call_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/contacts/contact_hooks.h"
#include "tests/client/communication/windows_test_support.h"

namespace {

// Both tests begin signed in and with passive popups switched off. The incoming-call windows are
// closed before the base class tears down, so closeAll() still runs in the signed-in surroundings
// in which they were opened.
class AutoAnswerTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    setOption("options.ui.notifications.passive-popups.enabled", false);
    signIn();
  }
  void TearDown() override {
    EntryCallController::instance()->closeAll();
    WindowsTest::TearDown();
  }
};

TEST_F(AutoAnswerTest, AnIncomingCallIsAnsweredByItselfExactlyWhenTheOptionIsOn) {
  const struct {
    bool on;
    const char* jid;
  } cases[] = {{true, "anna@x"}, {false, "ben@x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on ? "on" : "off");
    setOption("options.ui.incoming-call.auto-popup", c.on);
    // The log is emptied before each report, so an answer found later belongs to this case.
    testAgent()->log.clear();
    // The 3 is the same argument that a click on the Answer button sends, so automatic and manual
    // answers reach the agent alike.
    const QString answered = QString("answerCall:%1:3").arg(c.jid);
    QElapsedTimer clock;
    clock.start();
    emit testAgent()->notifyIncomingCall(c.jid, contactRecord(c.jid, "Caller", "Work", 1));
    // With the option off the wait is 2500 ms, longer than the 2 s limit, so a late automatic
    // answer would still be seen.
    const bool didAnswer =
        spin(c.on ? 2000 : 2500, [&] { return testAgent()->log.contains(answered); });
    EXPECT_EQ(didAnswer, c.on) << testAgent()->log.join(", ").toStdString();
    if (c.on) {
      EXPECT_LT(clock.elapsed(), 2000);
      EXPECT_TRUE(spin(2000, [&] {
        return EntryCallController::instance()->window(c.jid) == nullptr;
      })) << "the incoming-call window has done its work";
      EXPECT_FALSE(EntryCallController::instance()->ringer()->isRinging());
    } else {
      ASSERT_NE(EntryCallController::instance()->window(c.jid), nullptr);
      EXPECT_TRUE(EntryCallController::instance()->window(c.jid)->view()->isVisible());
      EXPECT_TRUE(EntryCallController::instance()->ringer()->isRinging());
      // The whole log is searched for the bare command name, which also catches an answer with
      // another jid or argument.
      EXPECT_FALSE(testAgent()->log.join(",").contains("answerCall"));
    }
  }
}

// While another call runs, auto accept neither ends it nor asks: the new
// call rings for the user.
TEST_F(AutoAnswerTest, AnIncomingCallDuringAnotherRingsInstead) {
  setOption("options.ui.incoming-call.auto-popup", true);
  emit testAgent()->notifyCallStatus("ben@x", gui::CallTalking);
  ASSERT_TRUE(ContactCommunications::current()->hasCall());
  testAgent()->log.clear();
  emit testAgent()->notifyIncomingCall("anna@x", contactRecord("anna@x", "Anna Berg", "Work", 1));
  // That nothing was sent can only be judged after waiting, so a second of events passes before
  // the log is read.
  spin(1000);
  EXPECT_FALSE(testAgent()->log.join(",").contains("answerCall"))
      << testAgent()->log.join(", ").toStdString();
  EXPECT_FALSE(testAgent()->log.join(",").contains("closeCall")) << "the running call stays";
  ASSERT_NE(EntryCallController::instance()->window("anna@x"), nullptr);
  EXPECT_TRUE(EntryCallController::instance()->ringer()->isRinging());
}

}  // namespace
