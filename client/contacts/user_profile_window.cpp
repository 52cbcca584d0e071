/*
 * Shows profile cards filled from the agent's answers and sends the edits of the own profile back.
 * showJid() creates a view on first use and requests the data; the answer returns through
 * notifyGetUserInfoResult() and infoUpdated to the views, and the one with the same jid fills
 * itself and opens. The own profile keeps two records, the confirmed one and an edited copy.
 * apply() sends the copy, and the agent's result either makes it the confirmed record or resets it
 * from that record.
 */
#include "client/contacts/user_profile_window.h"

#include <QAction>
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"

namespace {

// Shared by all views. While it is empty, addPicture() opens the file dialog.
std::function<QString()> g_chooser;

// Null while there is no contact list window, so callers have to test the result.
BaseDeclarativeView* rosterView() {
  auto* r = qobject_cast<RosterWindow*>(WindowsController::instance()->window(WindowsController::Roster));
  return r ? r->view() : nullptr;
}

RosterWindow* roster() {
  return qobject_cast<RosterWindow*>(WindowsController::instance()->window(WindowsController::Roster));
}

}  // namespace

// ---- UserProfileInfo -----------------------------------------------------------

UserProfileInfo::UserProfileInfo(const QString& jid) : jid_(jid) {
  // The full name can be built from these three parts, so a change of one must also announce
  // fullName, and with it name and status, which use the same signal.
  connect(this, &UserProfileInfo::givenNameChanged, this, &UserProfileInfo::fullNameChanged);
  connect(this, &UserProfileInfo::middleNameChanged, this, &UserProfileInfo::fullNameChanged);
  connect(this, &UserProfileInfo::familyNameChanged, this, &UserProfileInfo::fullNameChanged);
}

// The whole record is replaced before the first signal, so a binding that reads back during an
// emit sees the new data in every field.
void UserProfileInfo::setUserInfo(const gui::UserInfo& info) {
  info_ = info;
  emit nickChanged();
  emit givenNameChanged();
  emit middleNameChanged();
  emit familyNameChanged();
  emit emailChanged();
  emit homepageChanged();
  emit phoneChanged();
  emit streetChanged();
  emit extaddrChanged();
  emit cityChanged();
  emit stateChanged();
  emit pcodeChanged();
  emit countryChanged();
  emit orgNameChanged();
  emit orgUnitChanged();
  emit titleChanged();
  emit roleChanged();
  emit descriptionChanged();
  // An empty photo is not passed on, so it does not replace a picture inserted earlier under this
  // jid.
  if (!info.photo.isEmpty()) AvatarProvider::insertImage(jid_, info.photo);
}

// Falls back in steps: the stored full name, the joined name parts, then the jid up to its first
// @, so "user@host" gives "user".
QString UserProfileInfo::getFullName() const {
  if (!info_.fullName.isEmpty()) return info_.fullName;
  const QString joined = MetaInformation::joinNames(info_);
  if (!joined.isEmpty()) return joined;
  return QString(jid_).remove(QRegularExpression("@.*"));
}

// The name kept in the contact list wins over the profile's own. A contact with an empty name
// there falls through to getFullName().
QString UserProfileInfo::getName() const {
  RosterModel* m = RosterModel::instance();
  if (m->containJid(jid_)) {
    const QString name = m->getContactInfo(jid_).name;
    if (!name.isEmpty()) return name;
  }
  return getFullName();
}

// Someone outside the contact list gets status 0.
int UserProfileInfo::getStatus() const {
  RosterModel* m = RosterModel::instance();
  return m->containJid(jid_) ? m->getContactInfo(jid_).status : 0;
}

// A null birthday reads as "0" in all three getters, not as empty text.
QString UserProfileInfo::bday() const { return QString::number(info_.birthday.isNull() ? 0 : info_.birthday.day()); }
QString UserProfileInfo::bdayMonth() const {
  return QString::number(info_.birthday.isNull() ? 0 : info_.birthday.month());
}
QString UserProfileInfo::bdayYear() const {
  return QString::number(info_.birthday.isNull() ? 0 : info_.birthday.year());
}

// part is 0 for the day, 1 for the month and 2 for the year; the other two come from the stored
// date. With 14 May 1990 stored, part 1 and "6" give 14 June 1990. Text that is no number becomes
// 0, which is not valid in any part, so the birthday turns null.
void UserProfileInfo::setDatePart(int part, const QString& text) {
  const int n = text.toInt();
  const QDate base = info_.birthday;
  int y = base.isValid() ? base.year() : 0, m = base.isValid() ? base.month() : 0,
      d = base.isValid() ? base.day() : 0;
  if (part == 0) d = n;
  if (part == 1) m = n;
  if (part == 2) y = n;
  const QDate date(y, m, d);
  info_.birthday = date.isValid() ? date : QDate();
}

void UserProfileInfo::setBday(const QString& v) {
  setDatePart(0, v);
  emit bdayChanged();
}
void UserProfileInfo::setBdayMonth(const QString& v) {
  setDatePart(1, v);
  emit bdayMonthChanged();
}
void UserProfileInfo::setBdayYear(const QString& v) {
  setDatePart(2, v);
  emit bdayYearChanged();
}

// ---- UserProfileView -------------------------------------------------------------

void UserProfileView::setPictureChooser(std::function<QString()> chooser) { g_chooser = std::move(chooser); }

// The jid is compared with the user's account once, here. The second record must exist before
// onLanguageChanged() runs, because isOwnProfile() tests for it when the title is chosen.
UserProfileView::UserProfileView(const QString& jid) : user_info_(new UserProfileInfo(jid)) {
  user_info_->setParent(this);
  if (jid == MetaInformation::instance()->getAccount()) {
    new_user_info_ = new UserProfileInfo(jid);
    new_user_info_->setParent(this);
    // The engine takes ownership of an image provider, so each id gets an instance of its own.
    engine()->addImageProvider(QStringLiteral("loaded_images"), new AvatarProvider);
    scene_path_ = QStringLiteral("/contacts/UserProfile.qml");
  } else {
    scene_path_ = QStringLiteral("/contacts/PersonProfile.qml");
  }
  onLanguageChanged();
  engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  connect(this, &BaseDeclarativeView::isShown, this, &UserProfileView::onShow);
  connect(this, &UserProfileView::imageChanged, this, &UserProfileView::onImageChanged);
  connect(this, &BaseDeclarativeView::languageChanged, this, &UserProfileView::onLanguageChanged);
  if (RosterWindow* r = roster()) {
    edited_status_text_ = r->statusText();
    // A status change in the contact list replaces the text being edited. Passing this as context
    // ends the connection together with the view.
    connect(r, &RosterWindow::statusTextChanged, this, [this] {
      edited_status_text_ = statusText();
      emit statusTextChanged();
    });
  }
}

UserProfileView::~UserProfileView() = default;

void UserProfileView::onLanguageChanged() {
  setWindowTitle(isOwnProfile() ? tr("My profile - Parlavo Desk") : tr("Personal information - Parlavo Desk"));
}

void UserProfileView::onInfoUpdate(const QString& jid, const gui::UserInfo& info) {
  if (jid != this->jid()) return;
  if (BaseDeclarativeView* r = rosterView()) r->setWaiting(false);
  user_info_->setUserInfo(info);
  if (new_user_info_) new_user_info_->setUserInfo(info);
  // The scene is rebuilt on each answer, after the records are filled, so the QML loads with the
  // current values.
  createView();
  showActivate();
}

void UserProfileView::createView() {
  // Context properties are set before the source, so that the scene's bindings find them while it
  // loads.
  rootContext()->setContextProperty("widget", this);
  rootContext()->setContextProperty("userInfo", user_info_);
  if (isOwnProfile())
    setMinimumSize(600, 300);
  else
    setMinimumSize(350, 250);
  // Unloading the scene and clearing the cache makes the engine read the QML again instead of
  // reusing compiled components.
  setSource(QUrl());
  engine()->clearComponentCache();
  setSource(QUrl(getResourceUrl(scene_path_)));
  setGeometry(getCentralRect(600, 350));
  setResizeMode(QQuickView::SizeRootObjectToView);
}

QString UserProfileView::statusText() const {
  RosterWindow* r = roster();
  return r ? r->statusText() : QString();
}

void UserProfileView::onShow() { setGeometry(getCentralRect(650, 350)); }

void UserProfileView::addPicture() {
  QString path;
  if (g_chooser)
    path = g_chooser();
  else
    path = QFileDialog::getOpenFileName(
        nullptr, tr("Open Image"), QDir::homePath(),
        tr("Image Files (*.png *.jpeg *.jpe *.jpg *.jfif *.bmp *.gif *.tif *.tiff)"));
  // A cancelled dialog gives an empty path and leaves the picture as it was.
  if (!path.isEmpty()) setPreviewPhoto(path);
}

// Decodes the file, shrinks and re-encodes the image into the edited record and publishes it with
// the path as its image id. The agent gets nothing until apply(). A file that cannot be opened or
// decoded changes nothing.
void UserProfileView::setPreviewPhoto(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  file.close();
  QImage image;
  if (!image.loadFromData(bytes)) {
    qDebug() << "GUI: Cant load image from file";
    return;
  }
  // The longer side is brought down to 512 with the proportions kept: 1024 x 768 becomes 512 x
  // 384. Smaller images are not enlarged.
  if (image.width() > 512 || image.height() > 512)
    image = image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // The file suffix names the encoding, "png" giving "PNG"; a name without a suffix is encoded as
  // JPEG.
  QString format = QFileInfo(path).suffix().toUpper();
  if (format.isEmpty()) format = QStringLiteral("JPEG");
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format.toLatin1().constData());
  if (new_user_info_) new_user_info_->setPhoto(encoded);
  // The image is stored before the signal, since a listener may ask the provider for this id at
  // once.
  AvatarProvider::insertImage(path, image);
  emit imageChanged(path);
}

// The signal also reaches onImageChanged(), so after a removal picture_loaded_ is set along with
// picture_removed_ and the loaded path is "default_avatar".
void UserProfileView::removePicture() {
  if (new_user_info_) new_user_info_->setPhoto(QByteArray());
  AvatarProvider::insertImage(QStringLiteral("default_avatar"), AvatarProvider::getDefaultAvatar());
  picture_removed_ = true;
  emit imageChanged(QStringLiteral("default_avatar"));
}

void UserProfileView::onImageChanged(QString path) {
  loaded_picture_path_ = path;
  picture_loaded_ = true;
}

// Sends the edited record and leaves the view open. The contact list gets the picture and status
// text at once, without waiting for the agent; the waiting state lasts until onSetInfoResult().
// Clearing both flags keeps a second apply() from repeating the picture change.
void UserProfileView::apply() {
  setWaiting(true);
  if (new_user_info_) {
    if (picture_removed_) AvatarProvider::removeImageForId(jid());
    agentApi()->setUserInfo(jid(), new_user_info_->info());
  }
  if (jid() == MetaInformation::instance()->getAccount() && isOwnProfile()) {
    if (RosterWindow* r = roster()) {
      if (picture_loaded_) r->imageChanged(AvatarProvider::getImage(loaded_picture_path_));
      if (picture_removed_) r->imageChanged(AvatarProvider::getDefaultAvatar());
      r->setStatusText(edited_status_text_);
    }
  }
  picture_loaded_ = false;
  picture_removed_ = false;
}

void UserProfileView::save() {
  apply();
  close();
}

void UserProfileView::cancel() {
  picture_removed_ = false;
  close();
}

// Ends the waiting state begun by apply(). A refusal drops the edits by copying the confirmed
// record back over them.
void UserProfileView::onSetInfoResult(const QString& jid, bool ok) {
  if (jid != this->jid() || !new_user_info_) return;
  setWaiting(false);
  if (ok)
    user_info_->setUserInfo(new_user_info_->info());
  else
    new_user_info_->setUserInfo(user_info_->info());
}

// ---- UserProfileWindow -------------------------------------------------------------

UserProfileWindow::UserProfileWindow() {
  AgentApi* agent = agentApi();
  connect(agent, &AgentApi::notifySetUserInfoResult, this, &UserProfileWindow::notifySetUserInfoResult);
  connect(agent, &AgentApi::notifyGetUserInfoResult, this, &UserProfileWindow::notifyGetUserInfoResult);
  if (WindowsController::instance()->window(WindowsController::Roster)) connectActions();
}

// The views are created without a parent, so they have to be deleted here.
UserProfileWindow::~UserProfileWindow() {
  qDeleteAll(views_);
}

// The flag is set only once the contact list is found, so a call made too early can be repeated,
// and a call after success does nothing.
void UserProfileWindow::connectActions() {
  if (actions_connected_) return;
  auto* r = qobject_cast<RosterWindow*>(WindowsController::instance()->window(WindowsController::Roster));
  if (!r) return;
  actions_connected_ = true;
  for (const char* id : {"myProfileID", "userInfoID"})
    if (QObject* a = r->getActionType(QLatin1String(id)))
      connect(a, SIGNAL(triggered()), this, SLOT(show()));
}

QWindow* UserProfileWindow::getWidget() { return views_.isEmpty() ? nullptr : views_.first(); }

UserProfileView* UserProfileWindow::viewFor(const QString& jid) const {
  for (UserProfileView* v : views_)
    if (v->jid() == jid) return v;
  return nullptr;
}

// Works as the slot of a QAction whose data holds the jid. Called directly it has no such sender
// and returns.
void UserProfileWindow::show() {
  auto* a = qobject_cast<QAction*>(sender());
  if (!a) return;
  showJid(a->data().toString());
}

// The view is made once per jid and reused, but the data is requested on every call. The card
// itself opens when the answer arrives.
void UserProfileWindow::showJid(const QString& jid) {
  if (jid.isEmpty()) {
    qDebug() << "GUI: profile asked without an address";
    return;
  }
  if (!viewFor(jid)) {
    auto* v = new UserProfileView(jid);
    views_.append(v);
    connect(this, &UserProfileWindow::infoUpdated, v, &UserProfileView::onInfoUpdate);
    connect(this, &UserProfileWindow::setInfoResulted, v, &UserProfileView::onSetInfoResult);
  }
  if (BaseDeclarativeView* r = rosterView()) r->setWaiting(true);
  agentApi()->requestUserInfo(jid);
}

void UserProfileWindow::notifyGetUserInfoResult(const QString& jid, const gui::UserInfo& info) {
  // Stored before the signal, so MetaInformation already holds the new record when the views
  // react.
  if (jid == MetaInformation::instance()->getAccount()) MetaInformation::instance()->setUserInfo(info);
  emit infoUpdated(jid, info);
}

void UserProfileWindow::notifySetUserInfoResult(const QString& jid, bool ok) { emit setInfoResulted(jid, ok); }
