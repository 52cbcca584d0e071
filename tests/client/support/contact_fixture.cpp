/*
 * Resets process-wide instances and hooks, which outlive a single test; without this, the next
 * case in the same process would start with the old contacts and with pointers to the previous
 * case's presenters.
 */
#include "tests/client/support/contact_fixture.h"

#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/windows/question_presenter.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"

void resetContactState() {
  RosterModel::instance()->reset();
  MetaInformation::instance()->setAccount(QString());
  MetaInformation::instance()->setUserInfo(gui::UserInfo());
  NoticePresenter::install(nullptr);
  QuestionPresenter::install(nullptr);
  ContactNotifications::install(nullptr);
  ContactCommunications::install(nullptr);
}
