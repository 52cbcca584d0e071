#pragma once
// The real contact list and conference list with one conference listed
// (tomorrow, our own), the conference windows installed and the contact
// fakes of the contact tests.

#include <QPointer>

#include "client/app/agent/password_scrambling.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/conference_windows.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/contacts/roster_window.h"
#include "tests/client/contacts/contacts_test_support.h"

class ListedConferenceTest : public ContactsTest {
 protected:
  static inline const QString kJid = "123456789@example.org";
  static inline const QString kPassword = "12345678";

  void SetUp() override {
    ContactsTest::SetUp();
    static const bool installed = [] {
      installConferenceWindows();
      return true;
    }();
    ASSERT_TRUE(installed);
    window = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
    ASSERT_NE(window, nullptr);
    emit agent->notifyRoster("me@example.org", {});
    listAgain();
  }
  void TearDown() override {
    ConferenceListModel::instance()->clearAll();
    ContactsTest::TearDown();
  }
  // The list with the one conference, nothing asked or sent yet.
  void listAgain() {
    gui::ConferenceInfo info;
    info.jid = kJid;
    info.password = encodePassword(kPassword, info.jid);
    info.topic = "Weekly";
    info.creatorJid = "me@example.org";
    info.start = QDateTime::currentDateTime().addDays(1);
    info.stop = info.start.addSecs(1800);
    ConferenceListModel::instance()->update({info});
    listed = ConferenceListModel::instance()->getConference(kJid);
    ASSERT_NE(listed, nullptr);
    agent->clearLog();
    question.asked.clear();
    notices.texts.clear();
    communications.events.clear();
  }

  RosterWindow* window = nullptr;
  QPointer<Conference> listed;
};
