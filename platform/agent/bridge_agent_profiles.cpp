// Profiles: the vcard-temp cards the server keeps, asked for by the profile
// window and the contact list, and the user's own stored from "My profile".

#include "platform/agent/bridge_agent.h"

#include <QBuffer>
#include <QImage>

namespace {

// A picture as a card can carry it: servers take a stanza of a few hundred
// kilobytes at most (prosody 256 KiB, and closes the stream on a larger
// one), so a larger picture goes as a JPEG made smaller until it fits;
// empty when it is no picture or cannot be made to fit.
QByteArray fittedPhoto(const QByteArray& photo, int bound) {
  if (photo.size() <= bound) return photo;
  QImage image;
  if (!image.loadFromData(photo)) return QByteArray();
  int side = qMax(image.width(), image.height());
  while (side >= 32) {
    const QImage scaled =
        qMax(image.width(), image.height()) > side
            ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    for (int quality = 85; quality >= 40; quality -= 15) {
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      if (scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality) &&
          jpeg.size() <= bound)
        return jpeg;
    }
    side = side * 3 / 4;
  }
  return QByteArray();
}

// gui::UserInfo's texts and their vCard paths.
struct FieldPath {
  QString gui::UserInfo::*member;
  const char* path;
};
const FieldPath kPaths[] = {
    {&gui::UserInfo::fullName, "FN"},         {&gui::UserInfo::givenName, "N/GIVEN"},
    {&gui::UserInfo::middleName, "N/MIDDLE"}, {&gui::UserInfo::familyName, "N/FAMILY"},
    {&gui::UserInfo::nick, "NICKNAME"},       {&gui::UserInfo::email, "EMAIL/USERID"},
    {&gui::UserInfo::homepage, "URL"},        {&gui::UserInfo::phone, "TEL/NUMBER"},
    {&gui::UserInfo::street, "ADR/STREET"},   {&gui::UserInfo::extaddr, "ADR/EXTADD"},
    {&gui::UserInfo::city, "ADR/LOCALITY"},   {&gui::UserInfo::state, "ADR/REGION"},
    {&gui::UserInfo::pcode, "ADR/PCODE"},     {&gui::UserInfo::country, "ADR/CTRY"},
    {&gui::UserInfo::orgName, "ORG/ORGNAME"}, {&gui::UserInfo::orgUnit, "ORG/ORGUNIT"},
    {&gui::UserInfo::title, "TITLE"},         {&gui::UserInfo::role, "ROLE"},
    {&gui::UserInfo::description, "DESC"},
};

gui::UserInfo toUserInfo(const EngineProfile& p) {
  gui::UserInfo info;
  for (const FieldPath& f : kPaths) info.*f.member = p.fields.value(QLatin1String(f.path));
  info.birthday = QDate::fromString(p.fields.value("BDAY").left(10), Qt::ISODate);
  info.photo = p.photo;
  return info;
}

// The picture's type from its first bytes; empty when unknown.
QString photoType(const QByteArray& photo) {
  if (photo.startsWith("\x89PNG")) return "image/png";
  if (photo.startsWith("\xff\xd8")) return "image/jpeg";
  if (photo.startsWith("GIF8")) return "image/gif";
  if (photo.startsWith("BM")) return "image/bmp";
  if (photo.startsWith("II*") || photo.startsWith("MM")) return "image/tiff";
  return QString();
}

EngineProfile toProfile(const gui::UserInfo& info) {
  EngineProfile p;
  for (const FieldPath& f : kPaths)
    if (!(info.*f.member).isEmpty()) p.fields.insert(QLatin1String(f.path), info.*f.member);
  if (info.birthday.isValid()) p.fields.insert("BDAY", info.birthday.toString(Qt::ISODate));
  p.photo = info.photo;
  p.photoType = photoType(info.photo);
  return p;
}

}  // namespace

// What the agent knows without the server: the contact list's name.
gui::UserInfo BridgeAgent::localUserInfo(const QString& jid) const {
  gui::UserInfo info;
  const QString address = bareAddress(jid);
  const gui::ContactInfo c = contactFor(address);
  info.nick = c.name.isEmpty() ? address.section('@', 0, 0) : c.name;
  return info;
}

void BridgeAgent::requestUserInfo(const QString& jid) {
  if (!accountStore_) {
    StandInAgent::requestUserInfo(jid);
    return;
  }
  const QString address = bareAddress(jid);
  const unsigned request = port_ && link_ == Link::Online
                               ? port_->requestProfile(address == account_ ? QString() : address)
                               : 0;
  if (request) {
    profileRequests_.insert(request, jid);
    return;
  }
  const gui::UserInfo info = localUserInfo(jid);
  later([this, jid, info] { emit notifyGetUserInfoResult(jid, info); });
}

void BridgeAgent::onProfile(unsigned request, const QString&, const EngineProfile* profile) {
  const bool found = profile != nullptr;
  const gui::UserInfo received = found ? toUserInfo(*profile) : gui::UserInfo();
  post([this, request, found, received] {
    if (!profileRequests_.contains(request)) return;
    const QString jid = profileRequests_.take(request);
    gui::UserInfo info = received;
    // A card without a nick name shows the contact list's name.
    if (info.nick.isEmpty()) info.nick = localUserInfo(jid).nick;
    if (!found) note(QString("profile of %1: the server refused it").arg(bareAddress(jid)));
    emit notifyGetUserInfoResult(jid, info);
  });
}

// Only the user's own profile is stored; the server keeps it for everyone
// who asks.
void BridgeAgent::setUserInfo(const QString& jid, const gui::UserInfo& info) {
  if (!port_) {
    StandInAgent::setUserInfo(jid, info);
    return;
  }
  auto refuse = [this, jid](const QString& text) {
    later([this, jid, text] {
      emit showPopup(text, "Error");
      emit notifySetUserInfoResult(jid, false);
    });
  };
  if (account_.isEmpty() || link_ != Link::Online) {
    refuse(tr("The profile was not saved: you are not signed in."));
    return;
  }
  if (bareAddress(jid) != account_) {
    refuse(tr("Only your own profile can be saved."));
    return;
  }
  if (info.photo.size() > kMaxProfilePhoto) {
    refuse(tr("The picture is too large to save: at most 10 MB."));
    return;
  }
  gui::UserInfo card = info;
  card.photo = fittedPhoto(info.photo, kServerCardPhoto);
  if (card.photo.isEmpty() != info.photo.isEmpty()) {
    refuse(tr("The picture could not be saved: it is not an image that can be made small enough."));
    return;
  }
  const unsigned request = port_->storeProfile(toProfile(card));
  if (!request) {
    refuse(tr("The profile was not saved: you are not signed in."));
    return;
  }
  profileStores_.insert(request, jid);
}

void BridgeAgent::onProfileStored(unsigned request, bool ok) {
  post([this, request, ok] {
    if (!profileStores_.contains(request)) return;
    const QString jid = profileStores_.take(request);
    if (!ok) emit showPopup(tr("The profile was not saved: the server refused it."), "Error");
    emit notifySetUserInfoResult(jid, ok);
  });
}
