/*
 * Prepares a signed-in running conference with the sharing windows registered and the extended
 * view off. Base setup comes first and base teardown last, so the sharing steps run while that
 * fixture is in place.
 */
#include "tests/client/conferences/sharing/sharing_test_support.h"

#include "client/app/agent_options.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/conferences/sharing/sharing_window.h"
#include "client/conferences/sharing/sharing_windows.h"
#include "client/skin/skin.h"
#include "tests/client/support/qt_test_support.h"

void SharingTest::SetUp() {
  RunningConferenceTest::SetUp();
  registerSharingWindows();
  AgentOptions::instance()->updateOption("options.conference.jid_suffix", kSuffix);
  Skin::instance()->setExtendedViewFlag(false);
  signIn();
}

void SharingTest::TearDown() {
  Skin::instance()->setExtendedViewFlag(false);
  RunningConferenceTest::TearDown();
}

// Null when the window's model is of another type. Works on the model the window hands out, so a
// menu already following it sees the right change too.
ConferenceUsersListModel* SharingTest::participants(bool presenter) {
  auto* model = qobject_cast<ConferenceUsersListModel*>(window()->participants());
  if (!model) return nullptr;
  model->addParty("me@example.org", contactRecord("me@example.org", "Mia Sol", "", 1));
  model->updateAttributes({{"me@example.org", {{"presenter", presenter ? "1" : "0"}}}});
  return model;
}

SharingWindow* SharingTest::sharing() {
  return qobject_cast<SharingWindow*>(WindowsController::instance()->getWindow(WindowsController::Sharing));
}
