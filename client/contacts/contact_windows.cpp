/*
 * Ties each contact window to its registry key by a factory, so a window object comes into being
 * when its factory runs, and each run yields a new one.
 */
#include "client/contacts/contact_windows.h"

#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/add_contact_to_group_window.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_window.h"
#include "client/contacts/search_contact_result_window.h"
#include "client/contacts/search_contact_window.h"
#include "client/contacts/user_profile_window.h"

void registerContactWindows() {
  // The first call creates the account record and hands it to BaseDeclarativeView, so it comes
  // before any factory is registered.
  MetaInformation::instance();
  WindowsController::setFactory(WindowsController::Roster, [] { return new RosterWindow; });
  WindowsController::setFactory(WindowsController::SearchContact, [] { return new SearchContactWindow; });
  WindowsController::setFactory(WindowsController::SearchContactResult,
                                [] { return new SearchContactResultWindow; });
  WindowsController::setFactory(WindowsController::AddContactToGroup,
                                [] { return new AddContactToGroupWindow; });
  WindowsController::setFactory(WindowsController::UserProfile, [] { return new UserProfileWindow; });
}
