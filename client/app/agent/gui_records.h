#pragma once
// Plain records, enumerations and containers carried by the agent object's
// operations and signals. Value types only: no behaviour beyond defaults.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector>

namespace gui {

enum AccountStatus {
  StatusOffline = 0,
  StatusOnline = 1,
  StatusAway = 2,
  StatusXa = 3,
  StatusDnd = 4,
  StatusInvisible = 5,
  StatusChatty = 6,
  StatusAsk = 7,
  StatusInactive = 8,
  StatusInactiveError = 9,
};

enum ContactType {
  ContactXmpp = 0,
  ContactSip = 1,
};

enum ChatStatus {
  ChatComposing = 2,
  ChatNotComposing = 3,
};

enum CallStatus {
  CallCalling = 1,
  CallTalking = 3,
  CallOnHold = 4,
};

enum CallCloseStatus {
  CallClosedByPeer = 0,
  CallTerminated = 1,
  CallUnknownError = 2,
  CallRejected = 3,
  CallCancelled = 4,
  CallBanned = 5,
};

enum LoginResult {
  LoginSuccess = 0,
  LoginConnectionFailed = 1,
  LoginSuccessAlt = 2,
  LoginWrongCredentials = 3,
  LoginNoServerConnection = 4,
};

enum AdvanceStatus {
  AdvanceNone = 10,
  AdvanceUnreadMessage = 11,
};

enum SharingStatus {
  SharingStarted = 0,
  SharingOther1 = 1,
  SharingFinished = 2,
  SharingOther3 = 3,
};

typedef int tFileSharingId;

struct ContactInfo {
  QString jid;
  QString sip;
  QString name;
  QString group;
  int status = StatusOffline;
  int advanceStatus = AdvanceNone;
  int itemState = 0;
  QByteArray avatar;
  QString extraText;
  QHash<QString, QString> extraValues;
  QVariantList extraList;
  int contactType = ContactXmpp;
  bool inList = true;
};

struct MaterialInfo {
  QString name;
  QString fileLink;
  int size = 0;
  bool record = false;
  int recordStatus = 0;

  // Materials are identified by name alone.
  bool operator==(const MaterialInfo& other) const { return name == other.name; }
  bool operator!=(const MaterialInfo& other) const { return !(*this == other); }
};

struct ConferenceInfo {
  QString jid;
  QString topic;
  QString target;
  QString extraText;
  QString creatorJid;
  QString creatorName;
  QDateTime start;
  QDateTime stop;
  bool waitOwner = false;
  QStringList participants;
  QList<MaterialInfo> materials;
  QString password;  // scrambled with encodePassword, keyed with jid
  bool record = false;
  int mode = 0;
  int videoQualityMode = 2;
  int sipMode = 0;
  QString sipAddress;
  QString sipProxy;
  bool broadcast = false;
  bool selfBroadcast = true;
  QString broadcastPassword;
  QString broadcastRtmpUrl;
  int broadcastUserCount = 1;
  int bitrateLimit = 0;
  int extraValue = 0;
};

// One call-history entry. This agent files callType as "in", "out" or
// "missed", time as the call's start and extraText as the time spent
// talking, in whole seconds.
struct CallInfo {
  QString id;
  QString name;
  QDateTime time;
  QString callType;
  QString money;
  int contactType = ContactXmpp;
  QString extraText;
};

struct ChatMessageInfo {
  QString from;
  QString senderName;
  QString text;
  QDateTime time;
  int flags = 0;
  int chatStatus = 0;
};

struct FileSharingInfo {
  tFileSharingId id = 0;
  int status = 0;  // 0 accept, 2 cancel when answered by the client
  qint64 size = 0;
  qint64 done = 0;
  QString extraText1;
  QString extraText2;
  QString jid;
  QDateTime time;
  QString fileName;
};

struct UserInfo {
  QString fullName;
  QString givenName;
  QString middleName;
  QString familyName;
  QString nick;
  QDate birthday;
  QString email;
  QString homepage;
  QString phone;
  QString street;
  QString extaddr;
  QString city;
  QString state;
  QString pcode;
  QString country;
  QString orgName;
  QString orgUnit;
  QString title;
  QString role;
  QString description;
  QByteArray photo;
};

// Search contact types: 0 Jabber, 3 SoftPhone, 4 Parlavo, 5 VKontakte, 6 ZUV, 7 GTalk.
struct SearchContactInfo {
  int contactType = 0;
  QString account;
  QString phone;
  QString email;
  QString fullName;
  QString country;
  QString city;
  QString nickName;
  QByteArray avatar;
  bool inList = false;
  bool online = false;
  // True in queries of the contact search form and echoed in every hit.
  bool fromSearchWindow = false;
};

struct LoginInfo {
  QString login;
  QString password;  // scrambled with encodePassword, keyed with login
};

struct ConnectionSettingsInfo {
  QString server;
  int serverPort = 80;
  QString proxy;
  int proxyPort = 3128;
  QString proxyLogin;
  QString proxyPassword;  // scrambled with the proxy password key
  bool compress = true;
  bool reconnect = true;
  bool encrypt = true;
  bool cookies = true;
};

struct UpdateInfo {
  QString info;
  QString version;
  QStringList infoList;
};

struct WindowInfo {
  QString name;  // "Desktop" names the whole screen
  quint64 windowId = 0;
};

struct LayoutInfo {
  QString id;
  QString name;
};

struct StatusPreset {
  QString name;
  QString status;
  QString message;
};

struct CallEvent {
  QDateTime time;
  QString name;
  QString text;
};

typedef QList<ContactInfo> RosterStruct;
typedef QList<CallInfo> CallInfoList;
typedef QList<ConferenceInfo> ConferenceInfoList;
typedef QList<SearchContactInfo> SearchContactList;
typedef QList<LoginInfo> LoginList;
typedef QList<WindowInfo> WindowList;
typedef QList<MaterialInfo> MaterialList;
typedef QMap<QString, QMap<QString, QString>> ModerationMap;
typedef QHash<QString, QVariant> OptionsHash;
typedef QHash<QString, QUrl> SkinPreviewHash;
typedef QVector<LayoutInfo> Layouts;

// Text shown for a search contact type (translated in context "QObject").
QString searchContactTypeName(int contactType);

}  // namespace gui

Q_DECLARE_METATYPE(gui::AccountStatus)
Q_DECLARE_METATYPE(gui::ContactType)
Q_DECLARE_METATYPE(gui::ChatStatus)
Q_DECLARE_METATYPE(gui::CallStatus)
Q_DECLARE_METATYPE(gui::CallCloseStatus)
Q_DECLARE_METATYPE(gui::LoginResult)
Q_DECLARE_METATYPE(gui::AdvanceStatus)
Q_DECLARE_METATYPE(gui::SharingStatus)
Q_DECLARE_METATYPE(gui::ContactInfo)
Q_DECLARE_METATYPE(gui::MaterialInfo)
Q_DECLARE_METATYPE(gui::ConferenceInfo)
Q_DECLARE_METATYPE(gui::CallInfo)
Q_DECLARE_METATYPE(gui::ChatMessageInfo)
Q_DECLARE_METATYPE(gui::FileSharingInfo)
Q_DECLARE_METATYPE(gui::UserInfo)
Q_DECLARE_METATYPE(gui::SearchContactInfo)
Q_DECLARE_METATYPE(gui::LoginInfo)
Q_DECLARE_METATYPE(gui::ConnectionSettingsInfo)
Q_DECLARE_METATYPE(gui::UpdateInfo)
Q_DECLARE_METATYPE(gui::WindowInfo)
Q_DECLARE_METATYPE(gui::LayoutInfo)
Q_DECLARE_METATYPE(gui::StatusPreset)
Q_DECLARE_METATYPE(gui::CallEvent)
