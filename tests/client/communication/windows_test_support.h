#pragma once
// Fixture of the window tests: a signed-in contact list, the call router
// and the communication window as the program registers them.

#include "communication_test_support.h"
#include "tests/client/support/shell_fixture.h"

class CommunicationWindow;
class MessageWindow;
class P2PWindow;
class RosterWindow;

class WindowsTest : public CommunicationTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The contact list of me@example.org with anna@x (online) and ben@x (away).
  void signIn();
  CommunicationWindow* communicationWindow();
  P2PWindow* router();
  // Every shown message window, newest last.
  static QList<MessageWindow*> messageWindows();

  RecordingNotices notices;
};
