/*
 * Keeps the one record of the signed-in user and derives the names shown for it. userInfoChanged()
 * serves the account and both names, and it fires only when setUserInfo() gets a record that
 * differs by sameInfo(). Names are worked out on each read, so they follow the account without
 * being stored.
 */
#include "client/contacts/meta_information.h"

#include "client/app/shell/scene/base_declarative_view.h"

MetaInformation* MetaInformation::instance() {
  // The static initializer runs once, so the object is registered with the views before any caller
  // gets it. It is never deleted.
  static MetaInformation* object = [] {
    auto* m = new MetaInformation;
    BaseDeclarativeView::setMetaInformation(m);
    return m;
  }();
  return object;
}

// A field added to the record has to be compared here too, or setUserInfo() will drop a change
// that touches only that field.
bool MetaInformation::sameInfo(const gui::UserInfo& a, const gui::UserInfo& b) {
  return a.fullName == b.fullName && a.givenName == b.givenName && a.middleName == b.middleName &&
         a.familyName == b.familyName && a.nick == b.nick && a.birthday == b.birthday &&
         a.email == b.email && a.homepage == b.homepage && a.phone == b.phone &&
         a.street == b.street && a.extaddr == b.extaddr && a.city == b.city &&
         a.state == b.state && a.pcode == b.pcode && a.country == b.country &&
         a.orgName == b.orgName && a.orgUnit == b.orgUnit && a.title == b.title &&
         a.role == b.role && a.description == b.description && a.photo == b.photo;
}

QString MetaInformation::joinNames(const gui::UserInfo& info) {
  QStringList parts;
  // "Ann", "" and "Lee" give "Ann Lee", without a double blank for the missing middle name.
  for (const QString& p : {info.givenName, info.middleName, info.familyName})
    if (!p.isEmpty()) parts << p;
  return parts.join(' ');
}

void MetaInformation::setUserInfo(const gui::UserInfo& info) {
  if (sameInfo(info, info_)) return;
  info_ = info;
  emit userInfoChanged();
}

QString MetaInformation::getFullName() const {
  if (!info_.fullName.isEmpty()) return info_.fullName;
  const QString joined = joinNames(info_);
  if (!joined.isEmpty()) return joined;
  // Last resort is the part of the account before the '@': "ann@host" gives "ann". An account
  // without '@' is returned whole.
  const int at = account_.indexOf('@');
  return at < 0 ? account_ : account_.left(at);
}

QString MetaInformation::getNickName() const {
  if (!info_.nick.isEmpty()) return info_.nick;
  const int at = account_.indexOf('@');
  return at < 0 ? account_ : account_.left(at);
}
