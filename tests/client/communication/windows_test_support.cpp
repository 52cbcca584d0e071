#include "windows_test_support.h"

#include <QGuiApplication>

#include "client/app/shell/windows/windows_controller.h"
#include "client/app/singletons.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/communication_windows.h"
#include "client/communication/notifications/message_window.h"
#include "client/communication/calls/p2p_window.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/roster_window.h"
#include "tests/client/support/contact_fixture.h"

void WindowsTest::SetUp() {
  CommunicationTest::SetUp();
  registerContactWindows();
  registerCommunicationWindows();
  // After the pop-up controller, which presents notices in the program.
  NoticePresenter::install(&notices);
  // The router is a start-up window; the program builds it first.
  router();
}

void WindowsTest::TearDown() {
  closeWindows({WindowsController::Communication, WindowsController::P2P, WindowsController::History,
                WindowsController::EventDispatcher, WindowsController::Roster, WindowsController::Login});
  for (MessageWindow* w : messageWindows()) delete w;
  settleDeletions();
  resetContactState();
  dropSingletons();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CommunicationTest::TearDown();
}

void WindowsTest::signIn() {
  // The contact list shows itself 2 s after its roster and takes the focus
  // from whatever window a test has activated by then: it waits past the test.
  qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster))
      ->setShowDelayMs(60000);
  gui::ContactInfo anna = contactRecord("anna@x", "Anna Berg", "Work", 1);
  anna.avatar = pngBytes(100, 100, QColor("#4a7fb5"), 4);
  emit testAgent()->notifyRoster("me@example.org", {anna, contactRecord("ben@x", "Ben Ott", "Work", 2),
                                                    contactRecord("me@example.org", "Mia Sol", "Work", 1)});
  emit testAgent()->notifyStatusChanged("me@example.org", gui::StatusOnline);
  testAgent()->log.clear();
}

CommunicationWindow* WindowsTest::communicationWindow() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

P2PWindow* WindowsTest::router() {
  return qobject_cast<P2PWindow*>(WindowsController::instance()->getWindow(WindowsController::P2P));
}

QList<MessageWindow*> WindowsTest::messageWindows() {
  QList<MessageWindow*> out;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w)) out << m;
  return out;
}
