/*
 * Declares the QML face of one profile record, the view that shows it and the window object that
 * keeps one view per jid. Agent answers enter through the window object's slots and leave as
 * signals to the views, each of which drops answers for another jid. The view of the own profile
 * holds a second record for edits, which apply() and save() send and cancel() leaves unsent.
 */
#pragma once
// Profile cards: the own profile with its picture ("My profile") and other
// people's read-only cards, one view per account, filled from the agent.

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/scene/base_declarative_view.h"

class AvatarProvider;

// Exposes a gui::UserInfo to QML field by field. The name and status properties have no stored
// field here: they are worked out on each read and share the notify signal of fullName. The
// birthday is one date in the record but three text properties, so it is written out apart from
// the macro.
class UserProfileInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString jid READ jid CONSTANT)
  Q_PROPERTY(QString name READ getName NOTIFY fullNameChanged)
  Q_PROPERTY(int status READ getStatus NOTIFY fullNameChanged)
  Q_PROPERTY(QString fullName READ getFullName NOTIFY fullNameChanged)
#define LC_PROFILE_FIELD(name, Cap) \
  Q_PROPERTY(QString name READ name WRITE set##Cap NOTIFY name##Changed)
  LC_PROFILE_FIELD(nick, Nick)
  LC_PROFILE_FIELD(givenName, GivenName)
  LC_PROFILE_FIELD(middleName, MiddleName)
  LC_PROFILE_FIELD(familyName, FamilyName)
  Q_PROPERTY(QString bday READ bday WRITE setBday NOTIFY bdayChanged)
  Q_PROPERTY(QString bdayMonth READ bdayMonth WRITE setBdayMonth NOTIFY bdayMonthChanged)
  Q_PROPERTY(QString bdayYear READ bdayYear WRITE setBdayYear NOTIFY bdayYearChanged)
  LC_PROFILE_FIELD(email, Email)
  LC_PROFILE_FIELD(homepage, Homepage)
  LC_PROFILE_FIELD(phone, Phone)
  LC_PROFILE_FIELD(street, Street)
  LC_PROFILE_FIELD(extaddr, Extaddr)
  LC_PROFILE_FIELD(city, City)
  LC_PROFILE_FIELD(state, State)
  LC_PROFILE_FIELD(pcode, Pcode)
  LC_PROFILE_FIELD(country, Country)
  LC_PROFILE_FIELD(orgName, OrgName)
  LC_PROFILE_FIELD(orgUnit, OrgUnit)
  LC_PROFILE_FIELD(title, Title)
  LC_PROFILE_FIELD(role, Role)
  LC_PROFILE_FIELD(description, Description)
#undef LC_PROFILE_FIELD

 public:
  explicit UserProfileInfo(const QString& jid);

  // Replaces the whole record, including edits made through the setters.
  void setUserInfo(const gui::UserInfo& info);
  gui::UserInfo info() const { return info_; }
  // Emits nothing, as no property covers the photo. Pictures reach QML through an AvatarProvider
  // id instead.
  void setPhoto(const QByteArray& photo) { info_.photo = photo; }
  QString jid() const { return jid_; }
  QString getName() const;
  int getStatus() const;
  QString getFullName() const;
  QString bday() const;
  QString bdayMonth() const;
  QString bdayYear() const;
  void setBday(const QString& v);
  void setBdayMonth(const QString& v);
  void setBdayYear(const QString& v);

// The first argument is pasted into the getter, the record field and the signal, so all three must
// carry the same name. The setter emits even when v equals the stored text.
#define LC_PROFILE_ACCESS(name, Cap)               \
  QString name() const { return info_.name; }      \
  void set##Cap(const QString& v) {                \
    info_.name = v;                                \
    emit name##Changed();                          \
  }
  LC_PROFILE_ACCESS(nick, Nick)
  LC_PROFILE_ACCESS(givenName, GivenName)
  LC_PROFILE_ACCESS(middleName, MiddleName)
  LC_PROFILE_ACCESS(familyName, FamilyName)
  LC_PROFILE_ACCESS(email, Email)
  LC_PROFILE_ACCESS(homepage, Homepage)
  LC_PROFILE_ACCESS(phone, Phone)
  LC_PROFILE_ACCESS(street, Street)
  LC_PROFILE_ACCESS(extaddr, Extaddr)
  LC_PROFILE_ACCESS(city, City)
  LC_PROFILE_ACCESS(state, State)
  LC_PROFILE_ACCESS(pcode, Pcode)
  LC_PROFILE_ACCESS(country, Country)
  LC_PROFILE_ACCESS(orgName, OrgName)
  LC_PROFILE_ACCESS(orgUnit, OrgUnit)
  LC_PROFILE_ACCESS(title, Title)
  LC_PROFILE_ACCESS(role, Role)
  LC_PROFILE_ACCESS(description, Description)
#undef LC_PROFILE_ACCESS

 signals:
  // No setter emits this directly; it follows the signals of the three name parts.
  void fullNameChanged();
  void nickChanged();
  void givenNameChanged();
  void middleNameChanged();
  void familyNameChanged();
  void bdayChanged();
  void bdayMonthChanged();
  void bdayYearChanged();
  void emailChanged();
  void homepageChanged();
  void phoneChanged();
  void streetChanged();
  void extaddrChanged();
  void cityChanged();
  void stateChanged();
  void pcodeChanged();
  void countryChanged();
  void orgNameChanged();
  void orgUnitChanged();
  void titleChanged();
  void roleChanged();
  void descriptionChanged();

 private:
  // Today's date with one part replaced; the null date when invalid.
  void setDatePart(int part, const QString& text);

  QString jid_;
  // The complete record, with the photo and full name that have no setter in QML, so info()
  // returns them unchanged beside the edited fields.
  gui::UserInfo info_;
};

// One window for one jid. The constructor decides between the own-profile scene and the plain
// card, and that choice stays for the life of the view.
class UserProfileView : public BaseDeclarativeView {
  Q_OBJECT
  // Own profile: the user's status text as the contact list keeps it.
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

 public:
  explicit UserProfileView(const QString& jid);
  ~UserProfileView() override;

  QString jid() const { return user_info_->jid(); }
  // The second record doubles as the mark of the own profile; there is no separate flag.
  bool isOwnProfile() const { return new_user_info_ != nullptr; }
  UserProfileInfo* userInfo() const { return user_info_; }
  // Null on other people's cards.
  UserProfileInfo* newUserInfo() const { return new_user_info_; }
  bool pictureLoaded() const { return picture_loaded_; }
  bool pictureRemoved() const { return picture_removed_; }
  QString loadedPicturePath() const { return loaded_picture_path_; }
  QString scenePath() const { return scene_path_; }

  void setPreviewPhoto(const QString& path);
  QString statusText() const;
  // The edited status text, published by the next apply().
  Q_INVOKABLE void setEditedStatusText(QString text) { edited_status_text_ = text; }
  // Loads the scene anew on each call; onInfoUpdate() calls it once the records are filled.
  void createView();

  // Chooses the picture file; tests replace it (null restores the dialog).
  static void setPictureChooser(std::function<QString()> chooser);

 public slots:
  void save();
  void cancel();
  void apply();
  void addPicture();
  void removePicture();
  void onInfoUpdate(const QString& jid, const gui::UserInfo& userInfo);
  void onSetInfoResult(const QString& jid, bool ok);

 signals:
  void imageChanged(QString path);
  void statusTextChanged();

 private slots:
  void onImageChanged(QString path);
  void onShow();
  void onLanguageChanged();

 private:
  // The confirmed data, which the scene sees as "userInfo". Both records are children of the view
  // and are deleted with it.
  UserProfileInfo* user_info_;
  // The edited copy that apply() sends.
  UserProfileInfo* new_user_info_ = nullptr;
  QString scene_path_;
  // Picture changes still to be passed to the contact list by the next apply(), which then clears
  // both flags.
  bool picture_removed_ = false;
  bool picture_loaded_ = false;
  // An AvatarProvider id: the path of the chosen file, or "default_avatar" after a removal.
  QString loaded_picture_path_;
  // Starts as the contact list's status text and is overwritten whenever that changes.
  QString edited_status_text_;
};

// Stands between the agent and the views. It owns the views and relays both kinds of answer to all
// of them.
class UserProfileWindow : public AgentWindow {
  Q_OBJECT

 public:
  UserProfileWindow();
  ~UserProfileWindow() override;
  // The first view created, or null before a profile has been asked for.
  QWindow* getWidget() override;
  bool isWidgetCreated() override { return getWidget() != nullptr; }
  const QList<UserProfileView*>& views() const { return views_; }
  UserProfileView* viewFor(const QString& jid) const;
  // Connects the profile actions; the constructor does so when the
  // contact list window exists already.
  void connectActions();

 public slots:
  // Takes the jid from the triggering action; code that knows the jid calls showJid().
  void show();
  void showJid(const QString& jid);
  void notifyGetUserInfoResult(const QString& jid, const gui::UserInfo& info);
  void notifySetUserInfoResult(const QString& jid, bool ok);

 signals:
  void infoUpdated(const QString& jid, const gui::UserInfo& info);
  void setInfoResulted(const QString& jid, bool ok);

 private:
  // A view joins on the first request for its jid and stays, even when closed, until the
  // destructor.
  QList<UserProfileView*> views_;
  // Guards against double connections, with which one trigger would request the profile twice.
  bool actions_connected_ = false;
};
