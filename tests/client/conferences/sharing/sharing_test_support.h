#pragma once
// The sharing tests' fixture: the running-conference fixture (signed in,
// the communication window, an agent that keeps its arguments) with the
// sharing side put in as the program does and the real shared-screen window.

#include "client/conferences/participants/conference_users_list_model.h"
#include "tests/client/communication/windows/running_conference_test_support.h"

class SharingWindow;

class SharingTest : public RunningConferenceTest {
 protected:
  // A conference's jid holds this text.
  static inline const QString kSuffix = "conf";
  static inline const QString kConfJid = "4471conf@example.org";

  void SetUp() override;
  void TearDown() override;

  // The window's participants model; presenter sets the user's right.
  ConferenceUsersListModel* participants(bool presenter);
  SharingWindow* sharing();
};
