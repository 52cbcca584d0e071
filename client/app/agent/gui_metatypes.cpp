/*
 * Supplies the runtime names of the gui types to Qt's meta-type system and turns search contact
 * type numbers into display text. The two functions share no state.
 */
#include "client/app/agent/gui_metatypes.h"

#include <QCoreApplication>
#include <qwindowdefs.h>

#include "client/app/agent/gui_records.h"

namespace gui {

// These numbers are not gui::ContactType: 1 is ContactSip there but falls to "Unknown" here, as do
// 2 and negative values. The text is looked up on each call, so it follows the translator
// installed at that moment.
QString searchContactTypeName(int contactType) {
  switch (contactType) {
    case 0: return QCoreApplication::translate("QObject", "Jabber");
    case 3: return QCoreApplication::translate("QObject", "SoftPhone");
    case 4: return QCoreApplication::translate("QObject", "Parlavo");
    case 5: return QCoreApplication::translate("QObject", "VKontakte");
    case 6: return QCoreApplication::translate("QObject", "ZUV");
    case 7: return QCoreApplication::translate("QObject", "GTalk");
    default: return QCoreApplication::translate("QObject", "Unknown");
  }
}

// Each string must match the type name as the AgentApi signals spell it, since the lookup for
// queued arguments can go by name. Registering a type again under the same name returns the same
// id.
void registerMetaTypes() {
  qRegisterMetaType<gui::AccountStatus>("gui::AccountStatus");
  qRegisterMetaType<gui::ContactType>("gui::ContactType");
  qRegisterMetaType<gui::ChatStatus>("gui::ChatStatus");
  qRegisterMetaType<gui::CallStatus>("gui::CallStatus");
  qRegisterMetaType<gui::CallCloseStatus>("gui::CallCloseStatus");
  qRegisterMetaType<gui::LoginResult>("gui::LoginResult");
  qRegisterMetaType<gui::AdvanceStatus>("gui::AdvanceStatus");
  qRegisterMetaType<gui::SharingStatus>("gui::SharingStatus");
  // A typedef of int, so this adds another name for int's meta-type and creates no new type.
  qRegisterMetaType<gui::tFileSharingId>("gui::tFileSharingId");

  qRegisterMetaType<gui::ContactInfo>("gui::ContactInfo");
  qRegisterMetaType<gui::MaterialInfo>("gui::MaterialInfo");
  qRegisterMetaType<gui::ConferenceInfo>("gui::ConferenceInfo");
  qRegisterMetaType<gui::CallInfo>("gui::CallInfo");
  qRegisterMetaType<gui::ChatMessageInfo>("gui::ChatMessageInfo");
  qRegisterMetaType<gui::FileSharingInfo>("gui::FileSharingInfo");
  qRegisterMetaType<gui::UserInfo>("gui::UserInfo");
  qRegisterMetaType<gui::SearchContactInfo>("gui::SearchContactInfo");
  qRegisterMetaType<gui::LoginInfo>("gui::LoginInfo");
  qRegisterMetaType<gui::ConnectionSettingsInfo>("gui::ConnectionSettingsInfo");
  qRegisterMetaType<gui::UpdateInfo>("gui::UpdateInfo");
  qRegisterMetaType<gui::WindowInfo>("gui::WindowInfo");
  qRegisterMetaType<gui::LayoutInfo>("gui::LayoutInfo");
  qRegisterMetaType<gui::StatusPreset>("gui::StatusPreset");
  qRegisterMetaType<gui::CallEvent>("gui::CallEvent");

  // These are typedefs of Qt containers. The signals use the short names, so those are the names
  // registered.
  qRegisterMetaType<gui::RosterStruct>("gui::RosterStruct");
  qRegisterMetaType<gui::CallInfoList>("gui::CallInfoList");
  qRegisterMetaType<gui::ConferenceInfoList>("gui::ConferenceInfoList");
  qRegisterMetaType<gui::SearchContactList>("gui::SearchContactList");
  qRegisterMetaType<gui::LoginList>("gui::LoginList");
  qRegisterMetaType<gui::WindowList>("gui::WindowList");
  qRegisterMetaType<gui::MaterialList>("gui::MaterialList");
  qRegisterMetaType<gui::ModerationMap>("gui::ModerationMap");
  qRegisterMetaType<gui::OptionsHash>("gui::OptionsHash");
  qRegisterMetaType<gui::SkinPreviewHash>("gui::SkinPreviewHash");
  qRegisterMetaType<gui::Layouts>("gui::Layouts");

  // notifyHistory() and the device list signals spell out the container type, so it is registered
  // in that form.
  qRegisterMetaType<QList<gui::ChatMessageInfo>>("QList<gui::ChatMessageInfo>");
  qRegisterMetaType<QList<QByteArray>>("QList<QByteArray>");
  qRegisterMetaType<QList<WId>>("QList<WId>");
}

}  // namespace gui
